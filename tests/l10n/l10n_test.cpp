/*
 * Tests how L10n picks the app language: matching a list of preferred system locales against the
 * supported ones, reading a stored setting, and switching the active catalogue. The switching test
 * checks that the first switch sends no LanguageChange, that a switch to the same language is
 * ignored, and that a later switch reaches each widget on a later turn of the event loop.
 */
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "l10n/l10n.h"

namespace pelnor {
namespace {

// Taken before any test runs, so before anything could have called L10n::use.
const QString kLanguageAtStart = L10n::current().localeName();

QList<QLocale> locales(std::initializer_list<const char *> names)
{
    QList<QLocale> result;
    for (const char *name : names)
        result.append(QLocale(QString::fromLatin1(name)));
    return result;
}

TEST(L10n, ResolveByLanguageCodeAlone)
{
    struct Case {
        std::initializer_list<const char *> preferred;
        QLocale::Language expected;
    };
    // Only the language part is matched, and the first supported entry wins: fr_FR is skipped for
    // de_DE, and ru_UA beats de. No match, or an empty list, falls back to English.
    const Case cases[] = {
        {{"fr_FR", "de_DE"}, QLocale::German},
        {{"fr"}, QLocale::English},
        {{"pt_BR", "zh_TW"}, QLocale::Chinese},
        {{}, QLocale::English},
        {{"ru_UA", "de"}, QLocale::Russian},
    };
    for (const Case &c : cases)
        EXPECT_EQ(L10n::resolve(locales(c.preferred), L10n::supportedLocales()).language(), c.expected);

    // Without English among the supported ones, the first supported one.
    EXPECT_EQ(L10n::resolve(locales({"fr"}), locales({"ru", "de"})).language(), QLocale::Russian);
    QStringList codes;
    for (const QLocale &locale : L10n::supportedLocales())
        codes.append(QLocale::languageToCode(locale.language()));
    // supportedLocales gives the four languages ordered by code.
    EXPECT_EQ(codes, (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("ru"),
                                  QStringLiteral("zh")}));
}

TEST(L10n, StoredSettingAndTheLanguageItGives)
{
    // Only a bare, supported language code is accepted; an empty value, fr and the
    // region-qualified de_DE all give no language.
    EXPECT_FALSE(L10n::fromSetting(QString()).has_value());
    EXPECT_FALSE(L10n::fromSetting(QStringLiteral("fr")).has_value());
    EXPECT_FALSE(L10n::fromSetting(QStringLiteral("de_DE")).has_value());
    EXPECT_EQ(L10n::fromSetting(QStringLiteral("zh"))->language(), QLocale::Chinese);

    const QList<QLocale> system = locales({"de_DE", "en_US"});
    // A supported stored choice beats the system list. An unsupported one (French) gives English,
    // not the system's German, and with no stored choice the system list decides.
    EXPECT_EQ(L10n::appLanguage(QLocale(QLocale::Russian), system).language(), QLocale::Russian);
    EXPECT_EQ(L10n::appLanguage(QLocale(QLocale::French), system).language(), QLocale::English);
    EXPECT_EQ(L10n::appLanguage(std::nullopt, system).language(), QLocale::German);
}

// Counts LanguageChange events so the test can see when, and how often, a switch retranslates.
struct LanguageChangeCounter : QWidget {
    int changes = 0;
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(event);
    }
};

TEST(L10n, CurrentIsRussianUntilTheFirstUseAndLaterSwitchesRetranslate)
{
    EXPECT_EQ(kLanguageAtStart, QStringLiteral("ru"));
    CatalogueSwitch languages;
    EXPECT_EQ(languages.current().localeName(), QStringLiteral("ru"));
    LanguageChangeCounter widget;
    // The child is owned by widget through setParent, so both parent and child can be checked for
    // the event.
    auto *child = new LanguageChangeCounter;
    child->setParent(&widget);

    languages.use(QLocale(QLocale::German)); // first call: nothing has been drawn yet
    QApplication::processEvents();
    EXPECT_EQ(languages.current().localeName(), QStringLiteral("de"));
    EXPECT_EQ(child->changes, 0);

    languages.use(QLocale(QStringLiteral("de_AT"))); // same language: nothing happens
    QApplication::processEvents();
    EXPECT_EQ(child->changes, 0);

    languages.use(QLocale(QLocale::Chinese));
    EXPECT_EQ(languages.current().localeName(), QStringLiteral("zh"));
    EXPECT_EQ(child->changes, 0); // on a later turn of the event loop
    QApplication::processEvents();
    QApplication::processEvents();
    // Exactly one LanguageChange reaches each widget, child and parent alike.
    EXPECT_EQ(child->changes, 1);
    EXPECT_EQ(widget.changes, 1);

    // The process-wide switch follows the same rules.
    L10n::use(QLocale(QLocale::English));
    // This changes the process-wide language, and any test run after this one sees English.
    EXPECT_EQ(L10n::current().localeName(), QStringLiteral("en"));
}

} // namespace
} // namespace pelnor
