/*
 * Turns provider presets and catalogue rows into what the add-account page shows: a localized
 * provider name, step lists split from one catalogue text, and a label whose bare page addresses
 * become clickable. findLinks locates the addresses, and LinkText::rebuild escapes the text around
 * them and wraps each one in an anchor whose href holds only its index. A click maps that index
 * back to the stored target and passes it to openExternal. openExternal opens it through one
 * process-wide UrlOpener, which setUrlOpener can swap.
 */
#include "ui/accounts/provider_instructions.h"

#include "common/detach.h"
#include "l10n/account_texts.h"
#include "ui/common/status_tone.h"
#include "ui/theme/app_theme.h"

#include <QDesktopServices>
#include <QRegularExpression>

#include <string_view>

namespace pelnor {

namespace {

UrlOpener &currentOpener()
{
    // A function-local static is made on first use and shared by setUrlOpener and openExternal for
    // the rest of the process.
    static UrlOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

// Looks for the row keyed "account.steps.<textKey>", so "gmail" looks for "account.steps.gmail".
// If there is none, it returns the "account.steps.other" row, or null when that row is missing
// too.
const CatalogueText *stepsRow(const QString &textKey)
{
    const QByteArray key = "account.steps." + textKey.toUtf8();
    const CatalogueText *other = nullptr;
    for (const CatalogueText &row : texts::kAccountTexts) {
        const std::string_view name(row.key);
        if (name == key.constData())
            return &row;
        // The fallback is remembered during the same single pass. An exact match returns as soon
        // as it is reached, wherever the fallback row sits.
        if (name == "account.steps.other")
            other = &row;
    }
    return other;
}

// Opening brackets and opening quotes such as "(", "«" or "“", which rebuild keeps attached to the
// link that follows them.
bool isOpening(QChar c)
{
    return c.category() == QChar::Punctuation_Open || c.category() == QChar::Punctuation_InitialQuote;
}

} // namespace

QString providerName(const AppLocalizations &l10n, const ProviderPreset &preset)
{
    // Yandex and Rambler always take their catalogue names, and Mail.ru does so only in Russian or
    // Chinese. Every other case uses the preset's own name.
    if (preset.id == QLatin1String("yandex"))
        return l10n.text(texts::accountProviderYandex);
    if (preset.id == QLatin1String("rambler"))
        return l10n.text(texts::accountProviderRambler);
    if (preset.id == QLatin1String("mailru")
        && (l10n.language() == AppLanguage::Russian || l10n.language() == AppLanguage::Chinese))
        return l10n.text(texts::accountProviderMailru);
    return preset.name;
}

QStringList instructionSteps(const AppLocalizations &l10n, const QString &textKey)
{
    const CatalogueText *row = stepsRow(textKey);
    // With no row at all, the result is an empty list.
    return row ? splitInstructionSteps(l10n.text(*row)) : QStringList();
}

QStringList splitInstructionSteps(const QString &text)
{
    QStringList steps;
    // Only line feeds split. A carriage return left by CRLF text is removed by trimmed().
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString step = line.trimmed();
        if (!step.isEmpty())
            steps.append(step);
    }
    return steps;
}

UrlOpener setUrlOpener(UrlOpener opener)
{
    // std::exchange installs the new opener and hands back the old one, so a test can put it back
    // afterwards.
    return std::exchange(currentOpener(), std::move(opener));
}

QCoro::Task<void> openExternal(QString address)
{
    // StrictMode rejects malformed input instead of repairing it. A string without a scheme also
    // returns without opening anything.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return;
    try {
        // Working on a copy means a setUrlOpener during the call cannot destroy the function that
        // is running. The opener's bool result is ignored, and an empty opener or any exception
        // both end quietly.
        const UrlOpener opener = currentOpener();
        if (opener)
            opener(url);
    } catch (...) {
    }
    co_return;
}

QList<TextLink> findLinks(const QString &text)
{
    // A match needs dot-separated host labels, a final label of two or more letters, and then a
    // slash. The path runs until whitespace, a bracket, a quote or CJK punctuation. So "see
    // id.yandex.ru/security now" yields "id.yandex.ru/security".
    static const QRegularExpression pattern(
        QStringLiteral("(?:https?://)?(?:[a-z0-9-]+\\.)+[a-z]{2,}/"
                       "[^\\s()«»“”„\"'，。；：（）、]*"),
        QRegularExpression::CaseInsensitiveOption
            | QRegularExpression::UseUnicodePropertiesOption);
    QList<TextLink> links;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        TextLink link;
        link.start = match.capturedStart();
        link.length = match.capturedLength();
        link.text = match.captured();
        link.target = link.text.toLower().startsWith(QLatin1String("http"))
                          ? link.text
                          : QStringLiteral("https://") + link.text;
        links.append(link);
    }
    return links;
}

LinkText::LinkText(const QString &text, TextStyle style, QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The slot below handles clicks, because the hrefs are index tokens rather than addresses.
    setOpenExternalLinks(false);
    AppTheme::light().applyStyle(this, style);
    connect(this, &QLabel::linkActivated, this, [this](const QString &href) {
        bool ok = false;
        // Hrefs look like "link:N", and mid(5) skips the prefix. The prefix, parse and range
        // checks drop any href that does not point into the current m_links.
        const int index = href.mid(5).toInt(&ok);
        if (!href.startsWith(QLatin1String("link:")) || !ok || index < 0
            || index >= m_links.size())
            return;
        detach(openExternal(m_links.at(index).target));
    });
    setPlainText(text);
}

void LinkText::setPlainText(const QString &text)
{
    m_text = text;
    rebuild();
}

void LinkText::rebuild()
{
    // Links are recomputed from the stored plain text on every rebuild, so links() always matches
    // what is shown.
    m_links = findLinks(m_text);
    const QString colour = PnStatusTone::success().foregroundColor().name();
    QString html;
    qsizetype at = 0;
    for (qsizetype i = 0; i < m_links.size(); ++i) {
        const TextLink &link = m_links.at(i);
        // A link with the brackets that open before it ("”（id.yandex.ru/…") would otherwise
        // make one word with the text before them, too wide for a narrow window: a line may
        // break before the brackets.
        qsizetype opening = link.start;
        // Walks back over the opening brackets directly before the link. It never goes past the
        // end of the previous link.
        while (opening > at && isOpening(m_text.at(opening - 1)))
            --opening;
        html += m_text.mid(at, opening - at).toHtmlEscaped();
        // A zero-width space allows a line break before the brackets when they follow a non-space
        // character. At the start of the text or after a space, none is needed.
        if (opening > 0 && !m_text.at(opening - 1).isSpace())
            html += QChar(0x200B);
        html += m_text.mid(opening, link.start - opening).toHtmlEscaped();
        // The href carries the link's index into m_links, which the linkActivated slot turns back
        // into a target.
        html += QStringLiteral("<a href=\"link:%1\" style=\"color:%2; text-decoration:underline;\">")
                    .arg(i)
                    .arg(colour);
        html += link.text.toHtmlEscaped();
        html += QStringLiteral("</a>");
        at = link.start + link.length;
    }
    html += m_text.mid(at).toHtmlEscaped();
    setText(html);
    // The accessible name is the plain text, free of markup and zero-width spaces.
    setAccessibleName(m_text);
}

} // namespace pelnor
