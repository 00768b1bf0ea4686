#include "compose/address_parse.h"

#include "compose_test_print.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

struct ParseCase {
    const char *field;
    QList<Address> expected;
};

TEST(AddressParse, SplitsFieldsAsTyped)
{
    const ParseCase cases[] = {
        {"", {}},
        {" ,;\n ;, \n", {}},
        {"a@x.org", {{"", "a@x.org"}}},
        {"a@x.org, b@y.org; c@z.org\nd@w.org",
         {{"", "a@x.org"}, {"", "b@y.org"}, {"", "c@z.org"}, {"", "d@w.org"}}},
        // A quoted name keeps its comma and semicolon; one pair of quotes goes.
        {"\"Doe, John; Jr\" <john@x.org>, b@y.org", {{"Doe, John; Jr", "john@x.org"}, {"", "b@y.org"}}},
        {"  Ann Smith   <  ann@x.org >  ", {{"Ann Smith", "ann@x.org"}}},
        {"<only@x.org>", {{"", "only@x.org"}}},
        // A comma inside angle brackets does not split.
        {"Odd <a,b@x.org>", {{"Odd", "a,b@x.org"}}},
        // No brackets: the whole piece is the address, blanks included.
        {"John Doe john@x.org", {{"", "John Doe john@x.org"}}},
        // Text after ">" spoils the pattern, so the piece stays whole.
        {"Ann <ann@x.org> extra", {{"", "Ann <ann@x.org> extra"}}},
        // A missing ">" keeps the rest of the field in one piece.
        {"Ann <ann@x.org, b@y.org", {{"", "Ann <ann@x.org, b@y.org"}}},
        // An unmatched quote keeps the rest of the field in one piece.
        {"\"Ann <ann@x.org>, b@y.org", {{"", "\"Ann <ann@x.org>, b@y.org"}}},
        // Encoded words are not decoded; duplicates and invalid addresses stay.
        {"=?UTF-8?B?w4Zsw7hm?= <ae@x.org>, x, x",
         {{"=?UTF-8?B?w4Zsw7hm?=", "ae@x.org"}, {"", "x"}, {"", "x"}}},
        // Only one quote is removed at each end.
        {"\"\"Q\"\" <q@x.org>", {{"\"Q\"", "q@x.org"}}},
        // A line break inside quotes keeps the name from matching.
        {"\"Two\nLines\" <t@x.org>", {{"", "\"Two\nLines\" <t@x.org>"}}},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(parseAddresses(QString::fromUtf8(c.field)), c.expected) << c.field;
}

TEST(AddressParse, FormatsForTheField)
{
    EXPECT_EQ(formatAddresses({}), QString());
    EXPECT_EQ(formatAddresses({{"", "a@x.org"}}), QStringLiteral("a@x.org"));
    EXPECT_EQ(formatAddresses({{"Ann", "ann@x.org"}, {"", "b@y.org"}}),
              QStringLiteral("Ann <ann@x.org>, b@y.org"));
    EXPECT_EQ(formatAddresses({{"Doe; John", "j@x.org"}}), QStringLiteral("\"Doe; John\" <j@x.org>"));
    EXPECT_EQ(formatAddresses({{"Doe, John", "j@x.org"}}), QStringLiteral("\"Doe, John\" <j@x.org>"));
    // Without a comma or semicolon the cleaned display name is written.
    EXPECT_EQ(formatAddresses({{"\"Ann\"", "ann@x.org"}}), QStringLiteral("Ann <ann@x.org>"));
}

TEST(AddressParse, FormattedListReadsBack)
{
    const QList<Address> addresses = {
        {"Doe, John", "j@x.org"}, {"A; B", "ab@x.org"}, {"", "bare@x.org"}, {"Ann Smith", "ann@x.org"},
        {"Ünïcødé 名前", "u@x.org"}, {"", "b@y.org"},
    };
    EXPECT_EQ(parseAddresses(formatAddresses(addresses)), addresses);
}

TEST(AddressParse, OneRuleForRecipients)
{
    const std::pair<const char *, bool> cases[] = {
        {"ann@example.org", true},
        {"  ann@example.org  ", true},
        // A domain without a dot, as on a local server.
        {"alice@localhost", true},
        {"jürgen@bücher.de", true},
        {"John Smith", false},
        {"john", false},
        {"@example.org", false},
        {"ann@", false},
        {"ann@@example.org", false},
        {"a@b@example.org", false},
        {"ann smith@example.org", false},
        {"ann@exa\xc2\xa0mple.org", false}, // no-break space
        {"ann,b@example.org", false},
        {"ann<b@example.org", false},
        {"\"ann\"@example.org", false},
        {"", false},
    };
    for (const auto &[address, valid] : cases)
        EXPECT_EQ(isValidAddress(QString::fromUtf8(address)), valid) << address;
}

} // namespace
} // namespace pelnor
