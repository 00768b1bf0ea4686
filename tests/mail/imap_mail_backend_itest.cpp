// ImapMailBackend against the loopback Dovecot servers (tests/servers/start).
#include "mail/imap_mail_backend.h"
#include "mail/mail_errors.h"
#include "mail/mime/mime_message.h"

#include "support/event_loop.h"
#include "support/sync_wait.h"
#include "support/test_servers.h"


#include <gtest/gtest.h>

#include <functional>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// A PNG of one pixel and a small PDF-like payload, both with bytes that base64 must carry.
const QByteArray kPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
// Without its closing NUL the literal is 27 bytes: nine for the first line, five escaped bytes and
// thirteen for the tail. That count is the size=27 the attachment header declares and the size
// FetchesTheBody expects.
constexpr char kDocumentBytes[] = "%PDF-1.4\n\x00\x01\x02\xff\xfe binary tail\n";
// sizeof counts the terminating NUL, so one is subtracted. The pointer-and-length constructor
// keeps the embedded zero byte, where a conversion from a C string would stop.
const QByteArray kDocument(kDocumentBytes, sizeof kDocumentBytes - 1);

// Encodes the bytes as base64 and breaks the text into lines of at most 76 characters, each ended
// by CRLF, which is the MIME line limit for base64 bodies. For 100 encoded characters this gives
// one line of 76 and one of 24. Empty input gives an empty result with no CRLF at all.
QByteArray base64Lines(const QByteArray &bytes)
{
    QByteArray out;
    const QByteArray encoded = bytes.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// Text, HTML with an inline picture, and an attachment: parts 1.1, 1.2.1, 1.2.2 and 2.
QByteArray richMessage()
{
    // Built by hand rather than by buildMimeMessage, so the boundaries fix the part numbers. Outer
    // part 1 is the alternative group, and its second part 1.2 is the related group that holds the
    // HTML as 1.2.1 and the picture as 1.2.2.
    QByteArray m;
    m += "From: \"Ann Example\" <ann@example.org>\r\n"
         "To: Bob <bob@example.org>, carol@example.org\r\n"
         "Cc: =?utf-8?B?0JTQtdC0?= <ded@example.org>\r\n"
         "Subject: =?utf-8?B?0J7RgtGH0ZHRgiDQt9CwINC80LDRgNGC?=\r\n"
         "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\n"
         "Message-ID: <itest-rich@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
         "--outer\r\n"
         "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
         "--alt\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // The text goes out as 8bit UTF-8 without any encoding, so the fetched body must be decoded as
    // UTF-8 to contain the phrase FetchesTheBody looks for.
    m += QString::fromUtf8("Привет, отчёт во вложении.\r\n").toUtf8();
    m += "--alt\r\n"
         "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
         "--rel\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // The cid: reference names the Content-ID given to the picture below. FetchesTheBody expects
    // the reference in the HTML and the id, without angle brackets, on the inline part.
    m += QString::fromUtf8("<p>Привет <img src=\"cid:pic1@example.org\"></p>\r\n").toUtf8();
    m += "--rel\r\n"
         "Content-Type: image/png; name=\"pic.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-ID: <pic1@example.org>\r\n"
         "Content-Disposition: inline; filename=\"pic.png\"\r\n\r\n";
    // Each encoded line already ends in CRLF, so the next boundary line can follow directly.
    m += base64Lines(kPicture);
    m += "--rel--\r\n"
         "--alt--\r\n"
         "--outer\r\n"
         "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"; size=27\r\n\r\n";
    m += base64Lines(kDocument);
    m += "--outer--\r\n";
    return m;
}

// Builds a single-part plain message. The subject goes into an RFC 2047 base64 encoded word, so a
// non-ASCII subject stays ASCII in the header, while the body is appended as raw 8bit UTF-8
// followed by CRLF.
QByteArray simpleMessage(const QString &subject, const QString &body)
{
    return "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: =?utf-8?B?"
           + subject.toUtf8().toBase64() + "?=\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" + body.toUtf8() + "\r\n";
}

// Fixture for tests against the running servers. Each test takes an account from TestServers and
// builds backends that trust the test authority. failure() turns an expected error into a value
// the test can inspect.
class DovecotImapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        // The account is taken per test, so credentials() and the per-user server helpers
        // (addMessage, uids, resetMailbox, mailboxes) all refer to this user.
        account = servers->newAccount();
    }

    // The roots decide which TLS authorities the backend accepts. The servers' CA certificates let
    // TLS succeed, while the empty list in RefusedLoginsAndUnknownAuthorities makes connecting
    // fail with MailErrorKind::tls.
    std::unique_ptr<ImapMailBackend> makeBackend(QList<QSslCertificate> roots)
    {
        return std::make_unique<ImapMailBackend>(10s, ImapBackendOptions{std::move(roots), 25min});
    }

    // A connected backend; `basic` picks the server without IDLE, MOVE, UIDPLUS and CONDSTORE.
    std::unique_ptr<ImapMailBackend> connected(bool basic = false, Security security = Security::ssl)
    {
        // A connection error leaves syncWait as an exception, as failure() relies on, so a test
        // using this helper stops here rather than working on an unconnected backend.
        auto backend = makeBackend(servers->caCertificates());
        syncWait(backend->connect(config(basic, security), credentials()));
        return backend;
    }

    ServerConfig config(bool basic, Security security, QString host = QString()) const
    {
        // Picks one of four ports from security and basic. For example, starttls with basic set
        // gives imapBasicStartTlsPort, and ssl without basic gives imapTlsPort.
        const quint16 port = security == Security::ssl
                                 ? (basic ? servers->imapBasicTlsPort() : servers->imapTlsPort())
                                 : (basic ? servers->imapBasicStartTlsPort()
                                          : servers->imapStartTlsPort());
        // An empty host falls back to servers->host(). ConnectsWithSslAndStartTls passes altHost()
        // for its case where LOGIN is refused before TLS.
        return {host.isEmpty() ? servers->host() : host, port, security};
    }

    Credentials credentials() const { return {account.user, account.password}; }

    // Runs the task to its end and returns the MailException it threw, so tests can check kind()
    // and detail(). If the task succeeds, the test is marked failed and a server-kind exception is
    // returned so the caller's checks still get a value. Exceptions of other types are not caught
    // here.
    template<typename T>
    MailException failure(QCoro::Task<T> task)
    {
        try {
            syncWait(std::move(task));
        } catch (const MailException &e) {
            return e;
        }
        ADD_FAILURE() << "no MailException";
        return MailException(MailErrorKind::server);
    }

    // Set in SetUp to the shared instance and not owned by the fixture.
    const TestServers *servers = nullptr;
    TestAccount account;
};

} // namespace

TEST_F(DovecotImapTest, ConnectsWithSslAndStartTls)
{
    const struct {
        const char *name;
        bool basic;
        Security security;
        QString host;
    } cases[] = {
        {"ssl", false, Security::ssl, {}},
        {"starttls", false, Security::starttls, {}},
        // On 127.0.0.2 Dovecot refuses LOGIN until TLS is up.
        {"starttls, login disabled before TLS", false, Security::starttls, servers->altHost()},
        {"basic ssl", true, Security::ssl, {}},
        {"basic starttls", true, Security::starttls, {}},
    };
    // Each case gets a new backend that is disconnected at the end of its iteration, so no session
    // carries over between cases. The case name is streamed into every assertion to tell failures
    // apart.
    for (const auto &c : cases) {
        auto backend = makeBackend(servers->caCertificates());
        syncWait(backend->connect(config(c.basic, c.security, c.host), credentials()));
        ASSERT_TRUE(backend->client()) << c.name;
        EXPECT_TRUE(backend->client()->isEncrypted()) << c.name;
        // Dovecot lists its extensions only after login.
        EXPECT_EQ(backend->client()->hasCapability("MOVE"), !c.basic) << c.name;
        // A non-empty folder list shows that login succeeded and commands work after both direct
        // TLS and the STARTTLS upgrade.
        EXPECT_FALSE(syncWait(backend->listFolders()).isEmpty()) << c.name;
        syncWait(backend->disconnect());
    }
}

TEST_F(DovecotImapTest, RefusedLoginsAndUnknownAuthorities)
{
    // Only the system roots: the test authority is unknown.
    auto stranger = makeBackend({});
    // Both the direct TLS port and the STARTTLS upgrade must report tls when the authority is
    // unknown. disconnect is still called after each failed connect.
    const MailException tls = failure(stranger->connect(config(false, Security::ssl), credentials()));
    EXPECT_EQ(tls.kind(), MailErrorKind::tls);
    syncWait(stranger->disconnect());
    auto starttls = makeBackend({});
    EXPECT_EQ(failure(starttls->connect(config(false, Security::starttls), credentials())).kind(),
              MailErrorKind::tls);
    syncWait(starttls->disconnect());

    auto backend = makeBackend(servers->caCertificates());
    // Prefixing the real password makes the wrong one certainly different from it and easy to spot
    // if it leaks into the detail.
    const QString wrong = QStringLiteral("wrong-") + account.password;
    const MailException refused =
        failure(backend->connect(config(false, Security::ssl), {account.user, wrong}));
    EXPECT_EQ(refused.kind(), MailErrorKind::authFailed);
    // value_or(QString()) treats a missing detail as not leaking.
    EXPECT_FALSE(refused.detail().value_or(QString()).contains(wrong));
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, ListsFoldersWithRoles)
{
    auto backend = connected();
    for (const char *name : {"Sent", "Drafts", "Trash", "Junk", "Archive"})
        syncWait(backend->createFolder(QString::fromLatin1(name)));
    // Creating the nested path also makes its parent appear in the listing. That is why the roles
    // table expects both Проекты and Проекты/2024, each with no role.
    syncWait(backend->createFolder(QString::fromUtf8("Проекты/2024")));
    QHash<QString, RemoteFolder> byPath;
    for (const RemoteFolder &f : syncWait(backend->listFolders()))
        byPath.insert(f.path, f);
    const QHash<QString, FolderRole> roles = {
        {QStringLiteral("INBOX"), FolderRole::inbox},   {QStringLiteral("Sent"), FolderRole::sent},
        {QStringLiteral("Drafts"), FolderRole::drafts}, {QStringLiteral("Trash"), FolderRole::trash},
        {QStringLiteral("Junk"), FolderRole::junk},     {QStringLiteral("Archive"), FolderRole::archive},
        {QString::fromUtf8("Проекты"), FolderRole::none},
        {QString::fromUtf8("Проекты/2024"), FolderRole::none}};
    // The ASSERT comes before indexing because byPath[] on a missing key would insert a default
    // RemoteFolder and hide the absence behind a role mismatch.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        ASSERT_TRUE(byPath.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(byPath[it.key()].role, it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(byPath[QStringLiteral("Sent")].attributes.contains(QStringLiteral("\\Sent")));
    // The server reports "/" as its delimiter, and the parent of Проекты/2024 is the part before
    // it.
    const RemoteFolder &year = byPath[QString::fromUtf8("Проекты/2024")];
    EXPECT_EQ(year.delimiter, QStringLiteral("/"));
    EXPECT_EQ(year.parentPath(), QString::fromUtf8("Проекты"));
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, AppendsAndFetchesBack)
{
    auto backend = connected();
    // seen and flagged are set at append time. The returned UID is optional, and the ASSERT below
    // stops the test when it is empty.
    const auto uid = syncWait(backend->append(QStringLiteral("INBOX"), richMessage(),
                                              {MailFlag::seen, MailFlag::flagged}));
    ASSERT_TRUE(uid.has_value());
    const FolderStatus status = syncWait(backend->selectFolder(QStringLiteral("INBOX")));
    EXPECT_GT(status.uidValidity, 0);
    // The appended message is the newest in INBOX, so the next UID the server would assign is one
    // above it.
    EXPECT_EQ(status.uidNext, *uid + 1);
    EXPECT_TRUE(status.highestModSeq.has_value());

    const QList<MessageHeader> headers =
        syncWait(backend->fetchHeaders(QStringLiteral("INBOX"), *uid, std::nullopt));
    ASSERT_EQ(headers.size(), 1);
    const MessageHeader &h = headers.first();
    EXPECT_EQ(h.uid, *uid);
    EXPECT_EQ(h.from, (Address{QStringLiteral("Ann Example"), QStringLiteral("ann@example.org")}));
    EXPECT_EQ(h.to, (QList<Address>{{QStringLiteral("Bob"), QStringLiteral("bob@example.org")},
                                    {QString(), QStringLiteral("carol@example.org")}}));
    EXPECT_EQ(h.cc, (QList<Address>{{QString::fromUtf8("Дед"), QStringLiteral("ded@example.org")}}));
    EXPECT_EQ(h.subject, QString::fromUtf8("Отчёт за март"));
    // The Date header says 10:00 at +0100, which is 09:00 UTC. The value is compared as
    // milliseconds since the epoch.
    EXPECT_EQ(h.date, QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(h.flags, (MailFlags{MailFlag::seen, MailFlag::flagged}));
    EXPECT_TRUE(h.hasAttachments);
    // size is compared with the exact byte count of the appended text.
    EXPECT_EQ(h.size, richMessage().size());
    EXPECT_EQ(h.messageId, QStringLiteral("<itest-rich@example.org>"));

    // fetchAttachment returns decoded bytes, so part 2 must equal the PDF and part 1.2.2 the
    // picture as they were before base64.
    EXPECT_EQ(syncWait(backend->fetchAttachment(QStringLiteral("INBOX"), *uid, QStringLiteral("2"))),
              kDocument);
    EXPECT_EQ(syncWait(backend->fetchAttachment(QStringLiteral("INBOX"), *uid, QStringLiteral("1.2.2"))),
              kPicture);
    // A part number the message lacks and a UID far above any in the folder both surface as
    // notFound, not as an empty result.
    EXPECT_EQ(failure(backend->fetchAttachment(QStringLiteral("INBOX"), *uid, QStringLiteral("7"))).kind(),
              MailErrorKind::notFound);
    EXPECT_EQ(failure(backend->fetchBody(QStringLiteral("INBOX"), *uid + 50)).kind(),
              MailErrorKind::notFound);
    // Fetching the body did not mark anything read on the server.
    syncWait(backend->setFlags(QStringLiteral("INBOX"), {*uid}, {}, {MailFlag::seen}));
    // \Seen was cleared just before, so only \Flagged should remain after this fetch. A fetch that
    // marked the message read would bring \Seen back.
    syncWait(backend->fetchAttachment(QStringLiteral("INBOX"), *uid, QStringLiteral("2")));
    EXPECT_EQ(syncWait(backend->fetchFlags(QStringLiteral("INBOX"), {*uid})).value(*uid),
              MailFlags{MailFlag::flagged});
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, FetchesTheBody)
{
    auto backend = connected();
    const auto uid = syncWait(backend->append(QStringLiteral("INBOX"), richMessage(), {}));
    ASSERT_TRUE(uid.has_value());
    // The message was appended with no flags, so the empty flag set checked at the end shows that
    // fetchBody did not set \Seen.
    const MessageContent content = syncWait(backend->fetchBody(QStringLiteral("INBOX"), *uid));
    ASSERT_TRUE(content.text.has_value());
    EXPECT_TRUE(content.text->contains(QString::fromUtf8("отчёт во вложении")));
    ASSERT_TRUE(content.html.has_value());
    EXPECT_TRUE(content.html->contains(QStringLiteral("cid:pic1@example.org")));
    // Only part 2 counts as an attachment. Its size 27 comes from the size parameter in
    // Content-Disposition, and its content id is empty. The picture, marked inline and carrying a
    // Content-ID, goes to inlineParts instead.
    EXPECT_EQ(content.attachments,
              (QList<AttachmentMeta>{{QStringLiteral("2"), QStringLiteral("report.pdf"),
                                      QStringLiteral("application/pdf"), 27, std::nullopt}}));
    // No size parameter: three quarters of the picture's 96 base64 octets (70 bytes decoded).
    EXPECT_EQ(content.inlineParts,
              (QList<AttachmentMeta>{{QStringLiteral("1.2.2"), QStringLiteral("pic.png"),
                                      QStringLiteral("image/png"), 72,
                                      QStringLiteral("pic1@example.org")}}));
    // The body fetch leaves the message unread.
    EXPECT_EQ(syncWait(backend->fetchFlags(QStringLiteral("INBOX"), {*uid})).value(*uid), MailFlags{});
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, PagesOfHeaders)
{
    QList<quint32> uids;
    // Messages are added through the server helper rather than the backend, so the UIDs are
    // assigned by the server and rise with i.
    for (int i = 1; i <= 6; ++i) {
        uids.append(servers->addMessage(account.user, QStringLiteral("INBOX"),
                                        simpleMessage(QStringLiteral("Message %1").arg(i),
                                                      QStringLiteral("body"))));
    }
    auto backend = connected();
    auto uidList = [](const QList<MessageHeader> &headers) {
        QList<qint64> out;
        for (const auto &h : headers)
            out.append(h.uid);
        return out;
    };
    // The latest three come back as the last three UIDs in ascending order.
    EXPECT_EQ(uidList(syncWait(backend->fetchLatest(QStringLiteral("INBOX"), 3))),
              (QList<qint64>{uids[3], uids[4], uids[5]}));
    // fetchOlder leaves out the UID it is given: the two below uids[3] are uids[1] and uids[2].
    EXPECT_EQ(uidList(syncWait(backend->fetchOlder(QStringLiteral("INBOX"), uids[3], 2))),
              (QList<qint64>{uids[1], uids[2]}));
    // Dovecot answers "n:*" beyond the last UID with the last UID; that is not a new message.
    EXPECT_TRUE(syncWait(backend->fetchHeaders(QStringLiteral("INBOX"), uids[5] + 1, std::nullopt)).isEmpty());
    // With both bounds given, both ends are included.
    EXPECT_EQ(uidList(syncWait(backend->fetchHeaders(QStringLiteral("INBOX"), uids[1], uids[2]))),
              (QList<qint64>{uids[1], uids[2]}));
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, FlagsMovesAndDeletionsWithAndWithoutExtensions)
{
    // The same steps run against the extended server and the basic one, so the extension paths and
    // their fallbacks must give the same result, apart from the expunge difference described
    // below.
    for (bool basic : {false, true}) {
        // Clears what the first pass left in the mailbox before the second pass starts.
        servers->resetMailbox(account.user);
        servers->createMailbox(account.user, QStringLiteral("Trash"));
        QList<qint64> uids;
        for (int i = 0; i < 4; ++i) {
            uids.append(servers->addMessage(account.user, QStringLiteral("INBOX"),
                                            simpleMessage(QStringLiteral("m%1").arg(i), QStringLiteral("b"))));
        }
        // Marked \Deleted by another client: the fallback EXPUNGE removes it too, the UID
        // EXPUNGE of the extended server does not.
        const qint64 other = servers->addMessage(account.user, QStringLiteral("INBOX"),
                                                 simpleMessage(QStringLiteral("other"), QStringLiteral("b")),
                                                 {QStringLiteral("\\Deleted")});
        auto backend = connected(basic);
        syncWait(backend->setFlags(QStringLiteral("INBOX"), {uids[0], uids[1]},
                                   {MailFlag::seen, MailFlag::answered}, {}));
        // uids[1] gained seen and answered in the previous call. Removing answered leaves only
        // seen, while uids[0] keeps both flags and uids[2] has none.
        syncWait(backend->setFlags(QStringLiteral("INBOX"), {uids[1]}, {}, {MailFlag::answered}));
        const auto flags = syncWait(backend->fetchFlags(QStringLiteral("INBOX"), uids));
        EXPECT_EQ(flags.value(uids[0]), (MailFlags{MailFlag::seen, MailFlag::answered})) << basic;
        EXPECT_EQ(flags.value(uids[1]), MailFlags{MailFlag::seen}) << basic;
        EXPECT_EQ(flags.value(uids[2]), MailFlags{}) << basic;

        // The same move call must also work on the server without MOVE.
        syncWait(backend->move(QStringLiteral("INBOX"), {uids[0], uids[1]}, QStringLiteral("Trash")));
        syncWait(backend->deletePermanently(QStringLiteral("INBOX"), {uids[2]}));
        syncWait(backend->disconnect());
        // Read through the server helper after disconnecting, so this reflects what the server
        // kept. uids[0] and uids[1] were moved and uids[2] was deleted, leaving uids[3], plus
        // other on the extended server.
        QList<quint32> left = servers->uids(account.user, QStringLiteral("INBOX"));
        QList<quint32> expected{quint32(uids[3])};
        if (!basic)
            expected.append(quint32(other));
        EXPECT_EQ(left, expected) << basic;
        // Trash holds exactly the two moved messages in both passes.
        EXPECT_EQ(servers->uids(account.user, QStringLiteral("Trash")).size(), 2) << basic;
    }
}

TEST_F(DovecotImapTest, SearchesWithNonAsciiText)
{
    const quint32 report = servers->addMessage(
        account.user, QStringLiteral("INBOX"),
        simpleMessage(QString::fromUtf8("Квартальный отчёт"), QString::fromUtf8("Цифры внутри")));
    const quint32 plain = servers->addMessage(
        account.user, QStringLiteral("INBOX"),
        simpleMessage(QStringLiteral("Lunch"), QStringLiteral("say \"hi\" at noon")),
        {QStringLiteral("\\Seen")});
    auto backend = connected();
    EXPECT_EQ(syncWait(backend->search(QStringLiteral("INBOX"), {QString::fromUtf8("отчёт"), false})),
              QList<qint64>{report});
    // Lower-case "цифры" finds "Цифры" in the body, so the search covers the body and ignores
    // case.
    EXPECT_EQ(syncWait(backend->search(QStringLiteral("INBOX"), {QString::fromUtf8("цифры"), false})),
              QList<qint64>{report});
    // The quotes belong to the search text itself and must reach the server intact to match the
    // quoted word in the body.
    EXPECT_EQ(syncWait(backend->search(QStringLiteral("INBOX"), {QStringLiteral("\"hi\""), false})),
              QList<qint64>{plain});
    // Empty text with the second field set returns only report, the message that was stored
    // without \Seen.
    EXPECT_EQ(syncWait(backend->search(QStringLiteral("INBOX"), {QString(), true})),
              QList<qint64>{report});
    // A default query matches both messages, in ascending UID order.
    EXPECT_EQ(syncWait(backend->search(QStringLiteral("INBOX"), {})), (QList<qint64>{report, plain}));
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, CreatesRenamesAndDeletesNonAsciiFolders)
{
    auto backend = connected();
    syncWait(backend->createFolder(QString::fromUtf8("Папка")));
    // Creating a folder that already exists fails with server, not notFound.
    EXPECT_EQ(failure(backend->createFolder(QString::fromUtf8("Папка"))).kind(), MailErrorKind::server);
    servers->addMessage(account.user, QString::fromUtf8("Папка"),
                        simpleMessage(QStringLiteral("kept"), QStringLiteral("b")),
                        {QStringLiteral("\\Deleted")});
    // Renaming the selected folder leaves it without expunging what is marked \Deleted.
    syncWait(backend->selectFolder(QString::fromUtf8("Папка")));
    // The folder is selected before the rename, and the message marked \Deleted is then counted
    // under the new name.
    syncWait(backend->renameFolder(QString::fromUtf8("Папка"), QString::fromUtf8("Архив 2024")));
    EXPECT_TRUE(servers->mailboxes(account.user).contains(QString::fromUtf8("Архив 2024")));
    EXPECT_FALSE(servers->mailboxes(account.user).contains(QString::fromUtf8("Папка")));
    EXPECT_EQ(servers->uids(account.user, QString::fromUtf8("Архив 2024")).size(), 1);
    EXPECT_EQ(failure(backend->renameFolder(QString::fromUtf8("Папка"), QStringLiteral("x"))).kind(),
              MailErrorKind::notFound);
    syncWait(backend->selectFolder(QString::fromUtf8("Архив 2024")));
    syncWait(backend->deleteFolder(QString::fromUtf8("Архив 2024")));
    EXPECT_FALSE(servers->mailboxes(account.user).contains(QString::fromUtf8("Архив 2024")));
    EXPECT_EQ(failure(backend->deleteFolder(QString::fromUtf8("Архив 2024"))).kind(),
              MailErrorKind::notFound);
    syncWait(backend->disconnect());
}

TEST_F(DovecotImapTest, IdleReportsMailFromAnotherConnection)
{
    auto watcher = connected();
    auto stream = watcher->idle(QStringLiteral("INBOX"));
    QList<IdleEvent> events;
    QList<MailException> errors;
    // The handlers are connected before listen(), so no event or error can be emitted before they
    // are in place.
    QObject::connect(stream.get(), &IdleStream::eventReceived, stream.get(),
                     [&](const IdleEvent &e) { events.append(e); });
    QObject::connect(stream.get(), &IdleStream::errorOccurred, stream.get(),
                     [&](const MailException &e) { errors.append(e); });
    stream->listen();
    // Waits until the client is actually idling before the other connection appends, so the new
    // mail arrives during IDLE and not before it.
    ASSERT_TRUE(eventually([&] { return watcher->client() && watcher->client()->isIdling(); }));

    auto sender = connected();
    syncWait(sender->append(QStringLiteral("INBOX"), simpleMessage(QStringLiteral("ping"), QStringLiteral("b")), {}));
    syncWait(sender->disconnect());
    EXPECT_TRUE(eventually([&] { return !events.isEmpty(); }));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), (IdleEvent{IdleEventKind::newMessages, 1}));
    EXPECT_TRUE(errors.isEmpty());
    // After cancel, a uidNext of 2 means the one appended message holds UID 1.
    syncWait(stream->cancel());
    // After DONE the connection takes ordinary commands again.
    EXPECT_EQ(syncWait(watcher->selectFolder(QStringLiteral("INBOX"))).uidNext, 2);
    syncWait(watcher->disconnect());

    // The server without IDLE: the stream ends at once.
    auto basic = connected(true);
    auto none = basic->idle(QStringLiteral("INBOX"));
    bool ended = false;
    // The basic server lacks IDLE, so the stream emits ended instead of events. The handler is
    // connected before listen() so that signal is not missed.
    QObject::connect(none.get(), &IdleStream::ended, none.get(), [&] { ended = true; });
    none->listen();
    EXPECT_TRUE(eventually([&] { return ended; }));
    syncWait(basic->disconnect());
}

TEST_F(DovecotImapTest, AppendsABuiltMessageAndReadsItBack)
{
    OutgoingMessage out;
    out.from = {QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
    out.to = {{QString::fromUtf8("Jürgen"), QStringLiteral("j@example.org")}};
    out.subject = QString::fromUtf8("Entwurf: Bericht");
    out.text = QString::fromUtf8("Hallo Jürgen,\nanbei der Bericht.");
    out.html = QStringLiteral("<p>Hallo <img src=\"cid:logo@pelnor\"></p>");
    out.inlineParts = {{QStringLiteral("logo.png"), QStringLiteral("image/png"), kPicture,
                        QStringLiteral("logo@pelnor")}};
    out.attachments = {{QStringLiteral("bericht.pdf"), QStringLiteral("application/pdf"), kDocument,
                        std::nullopt}};
    // The message is rendered by buildMimeMessage, so this checks that the builder's output
    // survives a round trip through the server, stored with the draft flag.
    const QByteArray rendered = buildMimeMessage(out).render();

    auto backend = connected();
    const auto uid = syncWait(backend->append(QStringLiteral("INBOX"), rendered, {MailFlag::draft}));
    ASSERT_TRUE(uid.has_value());
    // Both bounds are the same UID, which selects exactly one message.
    const QList<MessageHeader> headers =
        syncWait(backend->fetchHeaders(QStringLiteral("INBOX"), *uid, *uid));
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0].subject, out.subject);
    EXPECT_EQ(headers[0].to, out.to);
    EXPECT_EQ(headers[0].flags, MailFlags{MailFlag::draft});
    EXPECT_TRUE(headers[0].hasAttachments);

    const MessageContent content = syncWait(backend->fetchBody(QStringLiteral("INBOX"), *uid));
    ASSERT_TRUE(content.text.has_value());
    EXPECT_TRUE(content.text->contains(QString::fromUtf8("anbei der Bericht.")));
    ASSERT_EQ(content.attachments.size(), 1);
    ASSERT_EQ(content.inlineParts.size(), 1);
    EXPECT_EQ(content.inlineParts[0].contentId, QStringLiteral("logo@pelnor"));
    // The part ids are taken from fetchBody rather than hard-coded, since the builder decides the
    // structure. The decoded bytes must equal kDocument and kPicture.
    EXPECT_EQ(syncWait(backend->fetchAttachment(QStringLiteral("INBOX"), *uid,
                                                content.attachments[0].partId)),
              kDocument);
    EXPECT_EQ(syncWait(backend->fetchAttachment(QStringLiteral("INBOX"), *uid,
                                                content.inlineParts[0].partId)),
              kPicture);
    syncWait(backend->disconnect());
}
