/*
 * Tests the localization catalogue: the completeness check catalogueProblems, plural forms per
 * language, placeholder filling and its argument checks, and lookup by language or locale. The
 * checks run against the real appCatalogue() and against a small hand-built catalogue that holds
 * one fault of each kind.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"
#include "l10n/compose_texts.h"
#include "l10n/frame_texts.h"
#include "l10n/status_texts.h"

namespace pelnor {
namespace {

TEST(Catalogue, EveryRowIsCompleteInAllFourLanguages)
{
    // An empty list means no row was found faulty; otherwise each problem is printed on its own
    // line in the failure message.
    const QStringList problems = catalogueProblems(appCatalogue());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// The check itself: each kind of fault in a small catalogue is reported.
TEST(Catalogue, TheCheckReportsEachKindOfFault)
{
    // Each row but the first carries one fault: an empty German text, a German {y} where English
    // has {x}, and a repeat of the key fine. The fourth row's texts have no fault of their own, so
    // only the duplicate is reported.
    static constexpr CatalogueText texts[] = {
        {.key = "fine", .de = "a {x}", .en = "b {x}", .ru = "c {x}", .zh = "d {x}"},
        {.key = "noGerman", .de = "", .en = "b", .ru = "c", .zh = "d"},
        {.key = "renamed", .de = "a {y}", .en = "b {x}", .ru = "c {x}", .zh = "d {x}"},
        {.key = "fine", .de = "a", .en = "b", .ru = "c", .zh = "d"},
    };
    // Russian fills one and many but leaves out few and other; Chinese fills one. The expected
    // list shows that only the missing Russian few and the Chinese one are faults.
    static constexpr CountedCatalogueText counted[] = {
        {.key = "count",
         .de = {.one = "{n} a", .other = "{n} b"},
         .en = {.one = "{n} a", .other = "{n} b"},
         .ru = {.one = "{n} a", .many = "{n} c"},
         .zh = {.one = "{n} x", .other = "{n} y"}},
    };
    const QStringList problems = catalogueProblems({.texts = {texts}, .counted = {counted}});
    // The problems are compared as an ordered list, so the check must report them in this exact
    // order.
    EXPECT_EQ(problems, (QStringList{
                            QStringLiteral("noGerman (de): no text"),
                            QStringLiteral("renamed (de): placeholders differ from English"),
                            QStringLiteral("fine: the key is used twice"),
                            QStringLiteral("count (ru, few): no text"),
                            QStringLiteral("count (zh, one): form is never used"),
                        }));
}

TEST(Catalogue, RussianCountsTakeTheirCldrForms)
{
    const AppLocalizations &ru = lookupAppLocalizations(AppLanguage::Russian);
    struct Case {
        qint64 n;
        const char *title;
    };
    // The cases cover the CLDR Russian rules: n ending in 1 but not 11 (1, 21, 101) takes one; n
    // ending in 2 to 4 but not 12 to 14 (2, 3, 4, 22) takes few; the rest, including 0, 11, 12, 14
    // and 111, take many.
    const Case cases[] = {
        {1, "1 новое письмо"},     {21, "21 новое письмо"},     {101, "101 новое письмо"},
        {2, "2 новых письма"},     {3, "3 новых письма"},       {4, "4 новых письма"},
        {22, "22 новых письма"},   {5, "5 новых писем"},        {11, "11 новых писем"},
        {12, "12 новых писем"},    {14, "14 новых писем"},      {25, "25 новых писем"},
        {111, "111 новых писем"},  {0, "0 новых писем"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ru.notifyManyTitle(c.n), QString::fromUtf8(c.title)) << c.n;
    // The Russian tooltip puts the count after the word, so one form serves every n; up to 1000000
    // the number is written with no grouping.
    for (qint64 n : {1, 2, 5, 11, 21, 1000000})
        EXPECT_EQ(ru.trayTooltip(n), QStringLiteral("PelnorMail: непрочитанных %1").arg(n));
}

TEST(Catalogue, TellingRowsInTheOtherLanguages)
{
    const AppLocalizations &de = lookupAppLocalizations(AppLanguage::German);
    const AppLocalizations &en = lookupAppLocalizations(AppLanguage::English);
    const AppLocalizations &zh = lookupAppLocalizations(AppLanguage::Chinese);
    EXPECT_EQ(en.notifyManyTitle(1), QStringLiteral("1 new message"));
    EXPECT_EQ(en.notifyManyTitle(5), QStringLiteral("5 new messages"));
    EXPECT_EQ(de.notifyManyTitle(1), QStringLiteral("1 neue Nachricht"));
    EXPECT_EQ(de.notifyManyTitle(12345), QStringLiteral("12345 neue Nachrichten")); // no grouping
    EXPECT_EQ(zh.notifyManyTitle(1), QStringLiteral("1 封新邮件"));
    EXPECT_EQ(en.trayTooltip(1), QStringLiteral("PelnorMail: 1 unread"));
    EXPECT_EQ(de.trayTooltip(7), QStringLiteral("PelnorMail: 7 ungelesen"));
    // The Chinese tooltip uses a full-width colon after the app name, where English and German use
    // an ASCII one.
    EXPECT_EQ(zh.trayTooltip(3), QStringLiteral("PelnorMail：3 封未读"));
}

TEST(Catalogue, QuoteHeadersInEachLanguage)
{
    const QString date = QStringLiteral("2024-03-07 09:05");
    const QString sender = QStringLiteral("Ada");
    const std::pair<AppLanguage, const char *> cases[] = {
        {AppLanguage::English, "On 2024-03-07 09:05, Ada wrote:"},
        {AppLanguage::German, "Am 2024-03-07 09:05 schrieb Ada:"},
        {AppLanguage::Russian, "2024-03-07 09:05, Ada написал(а):"},
        {AppLanguage::Chinese, "2024-03-07 09:05，Ada 写道："},
    };
    // Each language places the date and sender differently, so the test checks the whole header in
    // each language.
    for (const auto &[language, header] : cases)
        EXPECT_EQ(lookupAppLocalizations(language).replyQuoteHeader(date, sender),
                  QString::fromUtf8(header));

    // A sender whose name looks like a placeholder is written as it is.
    EXPECT_EQ(lookupAppLocalizations(AppLanguage::English)
                  .replyQuoteHeader(date, QStringLiteral("{date} {sender}")),
              QStringLiteral("On 2024-03-07 09:05, {date} {sender} wrote:"));
    // text() with no arguments serves a row that has no placeholders.
    EXPECT_EQ(lookupAppLocalizations(AppLanguage::German).text(texts::forwardedMessageHeader),
              QStringLiteral("---------- Weitergeleitete Nachricht ----------"));
}

TEST(Catalogue, ArgumentsMustMatchThePlaceholders)
{
    const AppLocalizations &en = lookupAppLocalizations(AppLanguage::English);
    EXPECT_EQ(en.text(texts::mailErrorTimeout),
              QStringLiteral("The mail server is not answering. Try again in a minute: nothing is lost."));
    // replyQuoteHeader has placeholders, so text() throws without arguments, and also throws when
    // a name is misspelled (sendr). trayOpen has no placeholder, so it throws when given an
    // argument it lacks.
    EXPECT_THROW(en.text(texts::replyQuoteHeader), std::invalid_argument);
    EXPECT_THROW(en.text(texts::replyQuoteHeader, {{QStringLiteral("date"), QStringLiteral("d")},
                                                   {QStringLiteral("sendr"), QStringLiteral("s")}}),
                 std::invalid_argument);
    EXPECT_THROW(en.text(texts::trayOpen, {{QStringLiteral("x"), QStringLiteral("y")}}),
                 std::invalid_argument);
    // Only names that start with a letter and are closed by a brace count, each listed once in the
    // order first seen; {}, {2x} and the unclosed {c are dropped.
    EXPECT_EQ(placeholdersOf(u"{a} {b1} {a} {} {2x} {c"), (QStringList{QStringLiteral("a"), QStringLiteral("b1")}));
}

TEST(Catalogue, LookupByLanguage)
{
    // Only the locale's language counts: de_CH gives de and zh_TW gives zh.
    EXPECT_EQ(lookupAppLocalizations(QLocale(QStringLiteral("de_CH"))).localeName(), QStringLiteral("de"));
    EXPECT_EQ(lookupAppLocalizations(QLocale(QStringLiteral("zh_TW"))).localeName(), QStringLiteral("zh"));
    // Russian is served by its own subclass, AppLocalizationsRu.
    EXPECT_NE(dynamic_cast<const AppLocalizationsRu *>(&lookupAppLocalizations(AppLanguage::Russian)), nullptr);
    // An unsupported language throws instead of falling back to another language.
    EXPECT_THROW(lookupAppLocalizations(QLocale(QLocale::French)), std::invalid_argument);
}

} // namespace
} // namespace pelnor
