// Provider steps in every language, the links found in step texts and what a click opens.

#include "account_pages_fixture.h"

#include "l10n/app_localizations.h"
#include "ui/accounts/provider_instructions.h"

namespace pelnor {
namespace {

// Replaces the URL opener with one that records each requested URL and reports success without
// opening anything. The destructor puts back the previous opener so later tests get it again.
struct Opened {
    Opened()
    {
        previous = setUrlOpener([this](const QUrl &url) {
            urls.append(url.toString());
            return true;
        });
    }
    ~Opened() { setUrlOpener(previous); }
    QStringList urls;
    UrlOpener previous;
};

TEST(ProviderInstructions, EveryKeyHasItsStepsInEveryLanguage)
{
    const struct {
        const char *key;
        int count;
    } keys[] = {{"gmail", 4}, {"yandex", 4}, {"mailru", 6}, {"rambler", 4}, {"icloud", 4},
                {"yahoo", 4}, {"gmx", 4},    {"zoho", 4},   {"outlook", 1}, {"other", 3}};
    // Each key must have its exact number of steps in all four languages, and every step must be
    // non-empty and already trimmed.
    for (const char *language : {"de", "en", "ru", "zh"}) {
        L10n::use(QLocale(QString::fromLatin1(language)));
        const AppLocalizations &l10n = L10n::current();
        for (const auto &k : keys) {
            const QStringList steps = instructionSteps(l10n, QString::fromLatin1(k.key));
            EXPECT_EQ(steps.size(), k.count) << language << " " << k.key;
            for (const QString &step : steps)
                EXPECT_TRUE(!step.isEmpty() && step == step.trimmed()) << language << " " << k.key;
        }
        // A key without steps of its own gives the general ones.
        EXPECT_EQ(instructionSteps(l10n, QStringLiteral("nosuch")),
                  instructionSteps(l10n, QStringLiteral("other")));
    }
    // Each line is trimmed and blank or whitespace-only lines are dropped, so five raw lines give
    // two steps.
    EXPECT_EQ(splitInstructionSteps(QStringLiteral("  one \n\n   \n\ttwo\n")),
              (QStringList{"one", "two"}));
}

TEST(ProviderInstructions, NamesOfTheirOwnInRussianAndChinese)
{
    const BuiltInProviderCatalog catalog;
    auto preset = [&](const char *id) {
        for (const ProviderPreset &p : catalog.presets()) {
            if (p.id == QLatin1String(id))
                return p;
        }
        // An id missing from the catalog gives a default-constructed preset.
        return ProviderPreset{};
    };
    const struct {
        const char *language;
        const char *yandex;
        const char *rambler;
        const char *mailru;
    } names[] = {{"en", "Yandex Mail", "Rambler Mail", "Mail.ru"},
                 {"de", "Yandex Mail", "Rambler Mail", "Mail.ru"},
                 {"ru", "Яндекс Почта", "Рамблер/почта", "Почта Mail.ru"},
                 {"zh", "Yandex 邮箱", "Rambler 邮箱", "Mail.ru 邮箱"}};
    for (const auto &n : names) {
        L10n::use(QLocale(QString::fromLatin1(n.language)));
        const AppLocalizations &l10n = L10n::current();
        EXPECT_EQ(providerName(l10n, preset("yandex")), QString::fromUtf8(n.yandex));
        EXPECT_EQ(providerName(l10n, preset("rambler")), QString::fromUtf8(n.rambler));
        EXPECT_EQ(providerName(l10n, preset("mailru")), QString::fromUtf8(n.mailru));
        // "gmxcom" must read "GMX" in every listed language.
        EXPECT_EQ(providerName(l10n, preset("gmxcom")), "GMX");
    }
}

TEST(ProviderInstructions, LinksEndWhereTheAddressEnds)
{
    // An empty targets list means the targets of that case are not compared.
    const struct {
        const char *text;
        QStringList links;
        QStringList targets;
    } cases[] = {
        {"Open “App passwords” (id.yandex.ru/security/app-passwords) and tap",
         {"id.yandex.ru/security/app-passwords"}, {"https://id.yandex.ru/security/app-passwords"}},
        {"«mail.example.ru/a»и „example.de/b“ “example.com/c” end", {"mail.example.ru/a", "example.de/b", "example.com/c"}, {}},
        {"在 Yandex ID 中打开（id.yandex.ru/app）。然后 example.cn/x，再 example.cn/y：z、",
         {"id.yandex.ru/app", "example.cn/x", "example.cn/y"}, {}},
        {"sign in at appleid.apple.com.", {}, {}},
        {"HTTP://Example.COM/Path?q=1 and https://a.example.org/ and http", {"HTTP://Example.COM/Path?q=1", "https://a.example.org/"},
         {"HTTP://Example.COM/Path?q=1", "https://a.example.org/"}},
        {"Mail.Yandex.RU/#setup/client\tthen", {"Mail.Yandex.RU/#setup/client"},
         {"https://Mail.Yandex.RU/#setup/client"}},
        {"on gmx.net: initials", {}, {}},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList links;
        QStringList targets;
        for (const TextLink &link : findLinks(text)) {
            links.append(link.text);
            targets.append(link.target);
            // start and length must point at exactly the link's text in the original string.
            EXPECT_EQ(text.mid(link.start, link.length), link.text);
        }
        // The cases show that closing brackets and trailing punctuation stay outside a link, that
        // a bare domain with no path is not linked, that a link without a scheme gets https, and
        // that a written scheme and its letter case are kept.
        EXPECT_EQ(links, c.links) << c.text;
        if (!c.targets.isEmpty())
            EXPECT_EQ(targets, c.targets) << c.text;
    }
}

TEST(ProviderInstructions, ALineMayBreakBeforeTheBracketsOpeningALink)
{
    const QString text = QStringLiteral("在 Yandex ID 中打开“App passwords”（id.yandex.ru/security），然后");
    LinkText label(text, TextStyle::bodyMedium);
    // Else "passwords”（id.yandex.ru/" is one word.
    const QFontMetrics metrics(label.font());
    // The label adds a break point before the full-width bracket, so its minimum width is narrower
    // than this run measured as one word.
    EXPECT_LT(label.minimumSizeHint().width(), metrics.horizontalAdvance(QStringLiteral("passwords”（id.yandex.ru/")));
    // The accessible name keeps the text as given, without any added break characters.
    EXPECT_EQ(label.accessibleName(), text);
    ASSERT_EQ(label.links().size(), 1);
    EXPECT_EQ(label.links().first().text, "id.yandex.ru/security");
    // After a space the brackets stay with the link.
    LinkText spaced(QStringLiteral("in Yandex ID (id.yandex.ru/security)"), TextStyle::bodyMedium);
    // After a space no zero-width space (U+200B) is added, so the bracket stays with the link.
    EXPECT_FALSE(spaced.text().contains(QChar(0x200B)));
}

TEST(ProviderInstructions, LinkTextShowsTheTextAsWrittenAndOpensItsLinks)
{
    Opened opened;
    LinkText label(QStringLiteral("Settings → POP3 & IMAP <b>, then mail.example.org/Setup (done)"),
                   TextStyle::bodySmall);
    // Plain text and links alike take the style's font and colour.
    const TypeStyle small = AppTheme::light().style(TextStyle::bodySmall);
    EXPECT_EQ(label.font(), small.font);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), small.color);
    // Escaped before the links go in: the "&" and the angle brackets show as written.
    EXPECT_TRUE(label.text().contains(QStringLiteral("POP3 &amp; IMAP &lt;b&gt;")));
    EXPECT_TRUE(label.text().contains(QStringLiteral("#087266")));
    EXPECT_TRUE(label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    ASSERT_EQ(label.links().size(), 1);
    Q_EMIT label.linkActivated(QStringLiteral("link:0"));
    // "link:7" has no link at that index and opens nothing; only link 0 opens, with https put in
    // front.
    Q_EMIT label.linkActivated(QStringLiteral("link:7"));
    test::settle();
    EXPECT_EQ(opened.urls, QStringList{"https://mail.example.org/Setup"});

    // A rebuild replaces the links.
    label.setPlainText(QStringLiteral("plain text only"));
    EXPECT_TRUE(label.links().isEmpty());
    Q_EMIT label.linkActivated(QStringLiteral("link:0"));
    test::settle();
    EXPECT_EQ(opened.urls.size(), 1);

    // An address that does not parse opens nothing; a failing opener is swallowed.
    test::syncWait(openExternal(QStringLiteral("https://exa mple.org/%%")));
    EXPECT_EQ(opened.urls.size(), 1);
    // An opener that throws must not let the exception out of openExternal.
    setUrlOpener([](const QUrl &) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_NO_THROW(test::syncWait(openExternal(QStringLiteral("https://example.org/"))));
}

} // namespace
} // namespace pelnor
