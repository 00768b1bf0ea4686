/*
 * Checks the plain mail model types: personal-name cleanup, Address JSON and display forms, flag
 * bits and names, folder name and parent splitting, attachment metadata JSON, error and credential
 * text, and recipient order. The tables pin exact outputs, including edge inputs such as a lone
 * quote, an empty delimiter and wrongly typed JSON fields.
 */
#include "mail/models.h"

#include <gtest/gtest.h>

using namespace pelnor;

TEST(CleanPersonalName, RemovesQuotesAndUnescapes)
{
    // Outer quote pairs are stripped repeatedly, with trimming between them, and backslash escapes
    // are undone. A single quote has no partner, so it is kept.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"  Anna  ", "Anna"},
        {"\"\"Anna\"\"", "Anna"},          // two nested pairs of quotes
        {"\" \"Anna\" \"", "Anna"},        // trimmed between the pairs
        {"\\\"Anna\\\"", "Anna"},          // backslash-escaped quotes
        {"\"\"", ""},                      // exactly two quotes
        {"\\\"\\\"", ""},                  // two backslash-quote pairs
        {"Say \\\"hi\\\" now", "Say \"hi\" now"},
        {"back\\\\slash", "back\\slash"},
        {"\"", "\""},                      // a lone quote stays
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanPersonalName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AddressModel, JsonDisplayAndText)
{
    // The JSON keys are "n" for the name and "a" for the address. A missing name reads as empty,
    // and both text forms then fall back to the bare address.
    const Address bare = Address::fromJson(Json::parse(R"({"a":"x@y.org"})"));
    EXPECT_EQ(bare.name, QString());
    EXPECT_EQ(bare.display(), QStringLiteral("x@y.org"));
    EXPECT_EQ(bare.toString(), QStringLiteral("x@y.org"));

    const Address named{QStringLiteral("\"Anna B\""), QStringLiteral("a@b.org")};
    EXPECT_EQ(named.display(), QStringLiteral("Anna B"));
    EXPECT_EQ(named.toString(), QStringLiteral("Anna B <a@b.org>"));
    // JSON keeps the name with its quotes; only display() and toString() strip them.
    EXPECT_EQ(named.toJson().dump(), R"({"n":"\"Anna B\"","a":"a@b.org"})");
    EXPECT_EQ(Address::fromJson(named.toJson()), named);

    // JSON nulls read as empty fields, which equals a default Address.
    EXPECT_EQ(Address::fromJson(Json::parse(R"({"n":null,"a":null})")), Address{});
    // Names compare case-sensitively.
    EXPECT_NE((Address{QStringLiteral("A"), QStringLiteral("x@y")}),
              (Address{QStringLiteral("a"), QStringLiteral("x@y")}));
    // A number where a string belongs throws the JSON library's type_error instead of being
    // converted.
    EXPECT_THROW(Address::fromJson(Json::parse(R"({"a":5})")), Json::type_error);
}

TEST(MailFlagsModel, BitsNamesAndSets)
{
    // The bits follow the order seen, flagged, answered, draft, deleted: 1, 2, 4, 8, 16.
    EXPECT_EQ((MailFlags{MailFlag::seen}).toBits(), 1);
    EXPECT_EQ((MailFlags{MailFlag::flagged}).toBits(), 2);
    EXPECT_EQ((MailFlags{MailFlag::answered}).toBits(), 4);
    EXPECT_EQ((MailFlags{MailFlag::draft}).toBits(), 8);
    EXPECT_EQ((MailFlags{MailFlag::deleted}).toBits(), 16);
    // Bits above the five known flags are dropped, so 0xff becomes 31.
    EXPECT_EQ(MailFlags::fromBits(0xff).toBits(), 31);

    const MailFlags set{MailFlag::deleted, MailFlag::seen};
    // toList follows bit order, not the order of construction.
    EXPECT_EQ(set.toList(), (QList<MailFlag>{MailFlag::seen, MailFlag::deleted}));
    EXPECT_EQ(set.without(MailFlag::seen), MailFlags{MailFlag::deleted});
    EXPECT_EQ(set.size(), 2);

    // IMAP names round-trip and are matched regardless of case. An unknown keyword such as $Junk
    // gives nullopt.
    for (MailFlag flag : kAllMailFlags) {
        EXPECT_EQ(mailFlagFromImap(imapFlagName(flag)), flag);
        EXPECT_EQ(mailFlagFromImap(imapFlagName(flag).toUpper()), flag);
        EXPECT_EQ(mailFlagFromName(mailFlagName(flag)), flag);
    }
    EXPECT_EQ(imapFlagName(MailFlag::seen), QStringLiteral("\\Seen"));
    EXPECT_EQ(mailFlagFromImap(QStringLiteral("$Junk")), std::nullopt);
}

TEST(RemoteFolderModel, NameAndParent)
{
    // The name is the text after the last delimiter, and the parent is the text before it. There
    // is no parent when the delimiter is absent, is empty, or appears only at position 0.
    const struct {
        const char *path;
        const char *delimiter;
        const char *name;
        std::optional<const char *> parent;
    } cases[] = {
        {"INBOX", "/", "INBOX", std::nullopt},
        {"INBOX/Sub/Leaf", "/", "Leaf", "INBOX/Sub"},
        {"A.b", "", "A.b", std::nullopt},          // no delimiter: the whole path
        {"/Top", "/", "Top", std::nullopt},         // delimiter only at position 0
        {"a::b::c", "::", "c", "a::b"},             // long delimiters are skipped whole
    };
    for (const auto &c : cases) {
        RemoteFolder folder{QString::fromUtf8(c.path), QString::fromUtf8(c.delimiter),
                            FolderRole::none, {}};
        EXPECT_EQ(folder.name(), QString::fromUtf8(c.name)) << c.path;
        if (c.parent)
            EXPECT_EQ(folder.parentPath(), QString::fromUtf8(*c.parent)) << c.path;
        else
            EXPECT_EQ(folder.parentPath(), std::nullopt) << c.path;
    }
}

TEST(AttachmentMetaModel, JsonForm)
{
    AttachmentMeta meta{QStringLiteral("1.2"), QStringLiteral("a.pdf"),
                        QStringLiteral("application/pdf"), 12, std::nullopt};
    // The keys are p, f, m and s, with c added only when a content id is set.
    EXPECT_EQ(meta.toJson().dump(), R"({"p":"1.2","f":"a.pdf","m":"application/pdf","s":12})");
    EXPECT_EQ(AttachmentMeta::fromJson(meta.toJson()), meta);

    meta.contentId = QStringLiteral("img1@x");
    EXPECT_EQ(meta.toJson().dump(),
              R"({"p":"1.2","f":"a.pdf","m":"application/pdf","s":12,"c":"img1@x"})");
    EXPECT_EQ(AttachmentMeta::fromJson(meta.toJson()), meta);

    // A fractional size is truncated (12.9 gives 12), missing fields read as empty or 0, and a
    // string size throws.
    const auto read = AttachmentMeta::fromJson(Json::parse(R"({"p":"2","s":12.9})"));
    EXPECT_EQ(read.size, 12);
    EXPECT_EQ(read.fileName, QString()); // no "attachment" default when read back
    EXPECT_EQ(read.contentId, std::nullopt);
    EXPECT_EQ(AttachmentMeta::fromJson(Json::object()).size, 0);
    EXPECT_THROW(AttachmentMeta::fromJson(Json::parse(R"({"s":"big"})")), Json::type_error);
}

TEST(MailModelText, ExceptionAndCredentialsNeverShowSecrets)
{
    // what() and toString() show only the kind, never the detail text. Credentials print only the
    // user.
    const MailException error(MailErrorKind::authFailed, QStringLiteral("secret detail"));
    EXPECT_STREQ(error.what(), "MailException(authFailed)");
    EXPECT_EQ(error.toString(), QStringLiteral("MailException(authFailed)"));
    const Credentials credentials{QStringLiteral("anna"), QStringLiteral("hunter2")};
    EXPECT_EQ(credentials.toString(), QStringLiteral("Credentials(anna)"));

    // notConnected and noPassword fix both the kind and the detail.
    EXPECT_EQ(MailException::notConnected().kind(), MailErrorKind::network);
    EXPECT_EQ(MailException::notConnected().detail(), QStringLiteral("not connected"));
    EXPECT_EQ(MailException::noPassword().kind(), MailErrorKind::authFailed);
    EXPECT_EQ(MailException::noPassword().detail(), QStringLiteral("no password"));
}

TEST(MailModelNames, KindsRolesAndTransience)
{
    // Only network, timeout, tls and authFailed count as transient; every other name, including
    // the empty one, does not. An unknown role name maps to none.
    for (const char *name : {"network", "timeout", "tls", "authFailed"})
        EXPECT_TRUE(isTransientMailErrorName(QString::fromLatin1(name))) << name;
    for (const char *name : {"server", "notFound", "imapDisabled", "unexpected", ""})
        EXPECT_FALSE(isTransientMailErrorName(QString::fromLatin1(name))) << name;
    EXPECT_EQ(folderRoleFromName(folderRoleName(FolderRole::archive)), FolderRole::archive);
    EXPECT_EQ(folderRoleFromName(QStringLiteral("bogus")), FolderRole::none);
}

TEST(OutgoingMessageModel, RecipientsInOrder)
{
    // recipients() joins to, cc and bcc in that order.
    OutgoingMessage message;
    message.to = {Address{{}, QStringLiteral("a@x")}};
    message.cc = {Address{{}, QStringLiteral("b@x")}};
    message.bcc = {Address{{}, QStringLiteral("c@x")}};
    const auto all = message.recipients();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].address, QStringLiteral("a@x"));
    EXPECT_EQ(all[1].address, QStringLiteral("b@x"));
    EXPECT_EQ(all[2].address, QStringLiteral("c@x"));
}
