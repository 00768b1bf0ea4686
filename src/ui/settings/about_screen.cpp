/*
 * Builds the about page: a title above one card that holds the logo, a muted version line and one
 * row for each entry of kStatements, an icon beside a wrapping text. The constructor makes every
 * widget once and keeps the text labels in m_statements in the order of kStatements; retranslate
 * pairs each label with its catalogue text by that index. Every visible string is set only in
 * retranslate, which runs at the end of construction and on each language change.
 */
#include "ui/settings/about_screen.h"

#include "l10n/l10n.h"
#include "l10n/settings_texts.h"
#include "ui/common/asset_picture.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/status_tone.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtMath>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// The logo never grows past 56 pixels high; statement icons are 24 pixels square.
constexpr int kLogoHeight = 56;
constexpr int kIconSize = 24;

// One row of the card. text refers to a catalogue entry; key names the text label and, with
// ".icon" appended, its icon.
struct Statement {
    IconName icon;
    const CatalogueText &text;
    const char *key;
};

const Statement kStatements[] = {
    {IconName::mail, texts::settingsAboutMail, "about.mail"},
    {IconName::openHand, texts::settingsAboutFree, "about.free"},
    {IconName::shield, texts::settingsAboutData, "about.data"},
    {IconName::lock, texts::settingsAboutPasswords, "about.passwords"},
};

// The logo at its full height where the card has room, scaled down to the card's width in a
// narrow window.
class AboutLogo final : public QWidget
{
public:
    explicit AboutLogo(QWidget *parent) : QWidget(parent), m_image(assetImage(QString::fromLatin1(AboutScreen::kLogo)))
    {
        // Expanding width with a fixed height that depends on the width, so the layout asks
        // heightForWidth for the row's height.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {fullWidth(), kLogoHeight}; }
    // A zero least width lets the card shrink the logo to any width; with a loaded image
    // heightForWidth(0) is 0.
    QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }
    bool hasHeightForWidth() const override { return true; }
    // Height for a width at the image's aspect ratio, capped at kLogoHeight. For a 400×100 image:
    // width 120 gives ceil(120·100/400) = 30; width 300 gives 75, capped to 56. A null image keeps
    // 56.
    int heightForWidth(int width) const override
    {
        if (m_image.isNull())
            return kLogoHeight;
        return qMin(kLogoHeight, qCeil(qreal(width) * m_image.height() / m_image.width()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the image inside the widget at its own aspect ratio, drawn at the left edge and
        // centred vertically. A 400×100 image in a 300×56 widget becomes 224×56 at y = 0.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint(0, (height() - fitted.height()) / 2), fitted), m_image);
    }

private:
    // The preferred width is the image's width at the full 56-pixel height: 400×100 gives 224.
    // With no image it asks for no width.
    int fullWidth() const
    {
        return m_image.isNull() ? 0 : qRound(qreal(m_image.width()) * kLogoHeight / m_image.height());
    }

    QImage m_image;
};

} // namespace

AboutScreen::AboutScreen(QWidget *parent) : FullPage(parent)
{
    setObjectName(QStringLiteral("about.page"));
    const AppTheme &theme = AppTheme::light();
    QVBoxLayout *page = column();

    m_title = new QLabel(this);
    theme.applyStyle(m_title, TextStyle::headlineSmall);
    page->addWidget(m_title);

    auto *card = new QFrame(this);
    card->setProperty("card", true);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(12);

    auto *logo = new AboutLogo(card);
    setKey(logo, QStringLiteral("about.logo"));
    // The accessible name stays the same in every language.
    logo->setAccessibleName(QStringLiteral("PelnorMail"));
    inner->addWidget(logo);

    m_version = new QLabel(card);
    setKey(m_version, QStringLiteral("about.version"));
    theme.applyStyle(m_version, TextStyle::bodyMedium);
    QPalette muted = m_version->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(theme::kOnSurfaceVariant));
    m_version->setPalette(muted);
    inner->addWidget(m_version);
    inner->addSpacing(8);

    // Every statement icon is drawn in the success tone's foreground colour.
    const QColor tone = PnStatusTone::success().foregroundColor();
    for (const Statement &statement : kStatements) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        auto *icon = new QLabel(card);
        icon->setObjectName(QString::fromLatin1(statement.key) + QStringLiteral(".icon"));
        icon->setPixmap(iconPixmap(statement.icon, tone, kIconSize, devicePixelRatioF()));
        icon->setFixedSize(kIconSize, kIconSize);
        // Top alignment keeps the icon beside the first line when the text wraps.
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QLabel(card);
        setKey(text, QString::fromLatin1(statement.key));
        text->setWordWrap(true);
        theme.applyStyle(text, TextStyle::bodyLarge);
        row->addWidget(text, 1);
        inner->addLayout(row);
        m_statements.append(text);
    }
    page->addWidget(card);
    page->addStretch(1);
    retranslate();
}

void AboutScreen::changeEvent(QEvent *event)
{
    FullPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void AboutScreen::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_title->setText(l10n.text(texts::settingsAbout));
    m_version->setText(l10n.text(texts::settingsVersion,
                                 {{QStringLiteral("version"), QString::fromLatin1(kVersion)}}));
    // Index i of m_statements matches kStatements[i], since both were filled in the same loop
    // order.
    for (int i = 0; i < m_statements.size(); ++i)
        m_statements[i]->setText(l10n.text(kStatements[i].text));
}

} // namespace pelnor
