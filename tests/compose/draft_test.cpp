/*
 * Checks how a Draft is built and when it counts as blank. The first test reads every field right
 * after construction, once with only the account and body and once with an options struct given in
 * designated-initializer form. The second test runs a table of cases, each with a change to make,
 * a signature and an expected answer. Every case starts from a fresh draft, so no change carries
 * over to the next case.
 */
#include "compose/draft.h"

#include "compose_test_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelnor {
namespace {

TEST(Draft, StartsWithTheDefaults)
{
    // With only the account id and the body given, every list is empty, the mode is newMessage and
    // each optional field is unset.
    const Draft draft(QStringLiteral("acc"), QStringLiteral("body"));
    EXPECT_EQ(draft.accountId, QStringLiteral("acc"));
    EXPECT_EQ(draft.text, QStringLiteral("body"));
    EXPECT_TRUE(draft.to.isEmpty() && draft.cc.isEmpty() && draft.bcc.isEmpty());
    EXPECT_TRUE(draft.subject.isEmpty() && draft.signature.isEmpty() && draft.quoteMarker.isEmpty());
    EXPECT_TRUE(draft.images.isEmpty() && draft.attachments.isEmpty());
    EXPECT_EQ(draft.mode, ComposeMode::newMessage);
    EXPECT_FALSE(draft.html || draft.replyTo || draft.savedUid || draft.savedPath || draft.pendingId
                 || draft.signatureId);

    // Any option left out of the designated initializer, such as bcc here, keeps its default.
    const Draft reply(QStringLiteral("acc"), QString(),
                      {.to = {{"Ann", "ann@x.org"}}, .subject = QStringLiteral("Re: hi"),
                       .mode = ComposeMode::reply, .savedUid = 7, .signatureId = QString()});
    EXPECT_EQ(reply.to, (QList<Address>{{"Ann", "ann@x.org"}}));
    EXPECT_EQ(reply.subject, QStringLiteral("Re: hi"));
    EXPECT_EQ(reply.mode, ComposeMode::reply);
    EXPECT_EQ(reply.savedUid, 7);
    // The signature id is set, but to an empty string. That is not the same as the unset id the
    // default draft has.
    EXPECT_EQ(reply.signatureId, QString());
    EXPECT_TRUE(reply.bcc.isEmpty());
}

// One row of the isBlank table: a label for failure messages, a change to apply to a fresh draft,
// the signature passed to isBlank and the expected answer.
struct BlankCase {
    const char *what;
    std::function<void(Draft &)> change;
    const char *signature;
    bool blank;
};

TEST(Draft, IsBlankOnlyWithNothingWorthSaving)
{
    // Text counts as blank if it is only white space, or only a "-- " block whose body matches the
    // given signature once the surrounding blank lines are trimmed. Any recipient, picture or file
    // makes the draft worth saving, and so does a subject. HTML alone does not.
    const BlankCase cases[] = {
        {"nothing", [](Draft &) {}, "", true},
        {"blank body and subject", [](Draft &d) { d.text = " \n\t "; d.subject = "  "; }, "", true},
        {"only the signature block", [](Draft &d) { d.text = "\n\n-- \nAnn\nACME\n\n"; d.subject = "  "; },
         "Ann\nACME", true},
        {"signature block with a Bcc recipient",
         [](Draft &d) { d.text = "-- \nAnn"; d.bcc = {{"", "b@x.org"}}; }, "Ann", false},
        {"signature block but no signature given", [](Draft &d) { d.text = "-- \nAnn"; }, "", false},
        {"another signature", [](Draft &d) { d.text = "-- \nAnn"; }, "Bob", false},
        {"text above the signature", [](Draft &d) { d.text = "Hi\n-- \nAnn"; }, "Ann", false},
        {"a subject", [](Draft &d) { d.subject = "Hi"; }, "", false},
        {"a To recipient", [](Draft &d) { d.to = {{"", "a@x.org"}}; }, "", false},
        {"a Cc recipient", [](Draft &d) { d.cc = {{"", "a@x.org"}}; }, "", false},
        {"a picture", [](Draft &d) { d.images = {{"c1", "a.png", "image/png", "x"}}; }, "", false},
        {"a file", [](Draft &d) { d.attachments = {{"a.txt", "text/plain", "x"}}; }, "", false},
        {"HTML only", [](Draft &d) { d.html = QStringLiteral("<p>x</p>"); }, "", true},
    };
    for (const BlankCase &c : cases) {
        Draft draft(QStringLiteral("acc"), QString());
        // Each case changes its own new draft, so no earlier change can affect it.
        c.change(draft);
        EXPECT_EQ(draft.isBlank(QString::fromUtf8(c.signature)), c.blank) << c.what;
    }
}

} // namespace
} // namespace pelnor
