// Older-messages benchmark against the loopback Dovecot (tests/servers/start, with
// PELNOR_TEST_SERVERS naming its servers.env). An INBOX of SIZE messages (default 100000) is
// filled once; a client syncs it (the newest 200) and then pages it back to its first message
// through MailboxService::loadOlderMail, as scrolling down the list does, on the kept connection
// that openings share. Compared with a plain TLS socket that is logged in, has INBOX selected and
// fetches the same headers (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE) in the same pages of 50
// by UID range. Before either is timed, one untimed pass fetches every header, so that both meet
// the server with its caches filled. Bytes are what each read from the server while paging; the
// headers' own size is what the plain socket read for its fetches.
//
//   bench_older [SIZE]
//
// Targets: older_ratio (the paging's time over the plain socket's) at most 3; older_server_mb at
// most 1.5 times headers_mb. The store must end with every uid from 1 to SIZE, once each.
#include "bench_support.h"

#include "accounts/account_service.h"
#include "mail/imap_mail_backend.h"
#include "mail/mail_sender.h"
#include "store/sqlite_mail_store.h"
#include "sync/kept_connections.h"
#include "sync/mailbox_service.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace pelnor;
using pelnor::bench::PlainAuthenticator;
using pelnor::bench::randomHex;
using pelnor::bench::RawSession;
using pelnor::bench::readServers;
using pelnor::bench::NoCredentials;
using pelnor::bench::NoSender;
using pelnor::bench::run;

namespace {

// Taken from the engine, so the plain socket's UID ranges are as wide as the pages that
// loadOlderMail asks for, and both make the same number of fetches.
constexpr int kPage = SyncEngine::kOlderPageSize;
// The backend's own item list, so the plain fetches ask the server for exactly the headers the
// paging fetches and the byte counts compare like with like.
constexpr const char *kHeaderItems = ImapMailBackend::kHeaderItems;

// Senders, subjects and sizes vary a little, as a real folder's do; dates follow the uids.
QByteArray message(int i)
{
    // The index picks a name with i % 7 and a topic with i % 6, so each modulus must stay equal to
    // its array's length; for example, i = 9 gives "Clara Wu" and "Invoice".
    static const char *const names[] = {"Anna Berg", "Boris Ivanov", "Clara Wu", "Dmitri Orlov",
                                        "Eva Lind", "Felix Brandt", "Grace Okafor"};
    static const char *const topics[] = {"Quarterly report", "Lunch on Friday?", "Re: the contract",
                                         "Invoice", "Photos from the trip", "Meeting notes"};
    const QByteArray name = names[i % 7];
    const QByteArray address = name.left(name.indexOf(' ')).toLower() + "@example.org";
    // Messages are 900 seconds apart from the start of 2020, so date order follows uid order; i =
    // 4 is dated 01:00.
    const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(900LL * i);
    QByteArray text = "Hello,\r\n\r\nthis is message " + QByteArray::number(i) + ".\r\n";
    // Adds from zero to four extra lines (i % 5), so message sizes repeat in a cycle of five.
    for (int line = 0; line < i % 5; ++line)
        text += "Another line of the text, so that the sizes differ.\r\n";
    return "From: \"" + name + "\" <" + address + ">\r\n"
           "To: Bob <bob@example.com>\r\nSubject: " + topics[i % 6] + " " + QByteArray::number(i)
           + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n"
           "Message-ID: <older-bench-" + QByteArray::number(i) + "@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
}

// Where a page's time goes: nanoseconds spent awaiting each step, summed over the pages.
struct Steps {
    // Time in lowestUid, before each page asks for older mail.
    qint64 lowest = 0;
    // Time in the backend's fetchOlder, added only while Counts::steps is set.
    qint64 fetch = 0;
    // Time in all three upsert methods, including upsertHeadersAndReadFolder, whose folder read is
    // therefore counted here and not under folder.
    qint64 upsert = 0;
    // Time in folder reads made on their own.
    qint64 folder = 0;
};

// The store, timing the steps of a page.
class TimedStore : public SqliteMailStore
{
public:
    // The Steps object isn't owned and must outlive the store; main declares it before the store
    // for that reason.
    explicit TimedStore(Steps *steps) : m_steps(steps) {}

    // Each override reads the clock around its co_await, so the figure is wall time from the call
    // to its resume, including anything the event loop runs meanwhile.
    QCoro::Task<void> upsertHeaders(qint64 folderId, QList<MessageHeader> headers) override
    {
        QElapsedTimer clock;
        clock.start();
        co_await SqliteMailStore::upsertHeaders(folderId, std::move(headers));
        m_steps->upsert += clock.nsecsElapsed();
    }
    QCoro::Task<std::optional<LocalFolder>> upsertHeadersAndReadFolder(
        qint64 folderId, QList<MessageHeader> headers) override
    {
        QElapsedTimer clock;
        clock.start();
        const std::optional<LocalFolder> found =
            co_await SqliteMailStore::upsertHeadersAndReadFolder(folderId, std::move(headers));
        m_steps->upsert += clock.nsecsElapsed();
        co_return found;
    }
    QCoro::Task<StoredOlderPage> upsertOlderHeaders(qint64 folderId, OlderPageCheck check,
                                                    QList<MessageHeader> headers) override
    {
        QElapsedTimer clock;
        clock.start();
        const StoredOlderPage stored =
            co_await SqliteMailStore::upsertOlderHeaders(folderId, check, std::move(headers));
        m_steps->upsert += clock.nsecsElapsed();
        co_return stored;
    }
    QCoro::Task<std::optional<qint64>> lowestUid(qint64 folderId) override
    {
        QElapsedTimer clock;
        clock.start();
        const std::optional<qint64> lowest = co_await SqliteMailStore::lowestUid(folderId);
        m_steps->lowest += clock.nsecsElapsed();
        co_return lowest;
    }
    QCoro::Task<std::optional<LocalFolder>> folder(qint64 folderId, FolderCounts counts) override
    {
        QElapsedTimer clock;
        clock.start();
        const std::optional<LocalFolder> found = co_await SqliteMailStore::folder(folderId, counts);
        m_steps->folder += clock.nsecsElapsed();
        co_return found;
    }

private:
    Steps *m_steps;
};

// Counts what the real connections read, their logins and their SELECTs.
class CountingBackend : public ImapMailBackend
{
public:
    // One Counts is shared by every backend made by a factory, so its fields add up over all of
    // that factory's connections.
    struct Counts {
        qint64 bytes = 0;
        int logins = 0;
        int selects = 0;
        // Stays null until the timed paging starts, so fetches made during the first sync and the
        // untimed steps aren't added.
        Steps *steps = nullptr;
    };

    CountingBackend(ImapBackendOptions options, Counts *counts)
        : ImapMailBackend(kDefaultMailTimeout, std::move(options)), m_counts(counts)
    {
    }

    QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) override
    {
        // Counted before the base call, so an attempt that fails still counts as a login.
        ++m_counts->logins;
        co_await ImapMailBackend::connect(std::move(imap), std::move(credentials));
    }

    QCoro::Task<void> disconnect() override
    {
        // Bytes and SELECTs reach Counts only here, so a connection that hasn't been disconnected
        // adds nothing yet.
        if (client())
            m_counts->bytes += client()->bytesReceived();
        // selectsSent() keeps growing over a backend's life, and m_selectsCounted holds how many
        // were already added; a reused backend with 3 at its first disconnect and 5 at its second
        // adds 3 and then 2.
        m_counts->selects += selectsSent() - m_selectsCounted;
        m_selectsCounted = selectsSent();
        co_await ImapMailBackend::disconnect();
    }

    QCoro::Task<QList<MessageHeader>> fetchOlder(QString path, qint64 belowUid, int count) override
    {
        QElapsedTimer clock;
        clock.start();
        const QList<MessageHeader> headers = co_await ImapMailBackend::fetchOlder(path, belowUid, count);
        if (m_counts->steps)
            m_counts->steps->fetch += clock.nsecsElapsed();
        co_return headers;
    }

private:
    Counts *m_counts;
    int m_selectsCounted = 0;
};

struct Setup {
    QString host;
    quint16 port = 0;
    QList<QSslCertificate> ca;
    QString accountsDir;
};

QByteArray loginCommand(const QByteArray &tag, const QString &user, const QString &password)
{
    // Both values are put between double quotes as they stand.
    return tag + " LOGIN \"" + user.toUtf8() + "\" \"" + password.toUtf8() + "\"\r\n";
}

// MULTIAPPEND of 500 messages at a time, literals sent at once (LITERAL+).
void fill(const Setup &setup, const QString &user, const QString &password, int size)
{
    // The messages go in through their own session and don't pass through any of the counting
    // backends.
    RawSession filler(setup.host, setup.port, setup.ca);
    filler.exchange(loginCommand("A1", user, password), "A1");
    // Batches start at 1, 501, 1001 and so on; with size 1200 the last batch holds 1001 to 1200,
    // because of the std::min bound below.
    for (int start = 1; start <= size; start += 500) {
        // Each batch gets its own tag (F1, F501, ...), which exchange waits for before the next
        // batch is sent.
        const QByteArray tag = "F" + QByteArray::number(start);
        QByteArray batch = tag + " APPEND INBOX";
        for (int i = start; i < std::min(size + 1, start + 500); ++i) {
            const QByteArray m = message(i);
            // The {n+} form is a non-synchronising literal, so the whole batch goes out in one
            // exchange without waiting for continuation replies. \Seen stores every message as
            // read.
            batch += " (\\Seen) {" + QByteArray::number(m.size()) + "+}\r\n" + m;
        }
        filler.exchange(batch + "\r\n", tag);
    }
    filler.exchange("A9 LOGOUT\r\n", "A9");
}

struct Plain {
    double seconds = 0;
    qint64 bytes = 0;
    int pages = 0;
};

// Pages of 50 as UID ranges below `below`, newest first, on one logged-in socket with INBOX
// selected.
Plain plainPaging(const Setup &setup, const QString &user, const QString &password, qint64 below)
{
    RawSession raw(setup.host, setup.port, setup.ca);
    raw.exchange(loginCommand("A1", user, password), "A1");
    raw.exchange("A2 SELECT INBOX\r\n", "A2");
    // The counter is read after login and SELECT, so plain.bytes holds only the fetch responses.
    const qint64 before = raw.bytesRead();
    Plain plain;
    QElapsedTimer clock;
    clock.start();
    // Ranges run downward from below - 1. With below = 121, the pages are 71:120, then 21:70, then
    // 1:20. Nothing is fetched when below is 1 or less.
    for (qint64 high = below - 1; high >= 1; high -= kPage) {
        const qint64 low = std::max<qint64>(1, high - kPage + 1);
        // One tag serves every page, because exchange returns only after that tag's reply.
        raw.exchange("P1 UID FETCH " + QByteArray::number(low) + ':' + QByteArray::number(high) + ' '
                         + kHeaderItems + "\r\n",
                     "P1");
        ++plain.pages;
    }
    // The time covers only the fetch loop, not the login, the SELECT or the logout.
    plain.seconds = clock.nsecsElapsed() / 1e9;
    plain.bytes = raw.bytesRead() - before;
    raw.exchange("A9 LOGOUT\r\n", "A9");
    return plain;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QByteArray::toInt gives 0 for a non-numeric argument.
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    try {
        const auto servers = readServers();
        Setup setup;
        setup.host = servers.value(QStringLiteral("HOST"));
        setup.port = servers.value(QStringLiteral("IMAP_TLS_PORT")).toUShort();
        setup.accountsDir = servers.value(QStringLiteral("ACCOUNTS_DIR"));
        QFile caFile(servers.value(QStringLiteral("CA_FILE")));
        if (!caFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test authority");
        setup.ca = QSslCertificate::fromData(caFile.readAll());

        // A fresh random user for each run means the INBOX holds only this run's messages.
        const QString user = QStringLiteral("olderbench-%1").arg(randomHex(3));
        const QString password = randomHex(12);
        {
            QFile account(setup.accountsDir + QLatin1Char('/') + user);
            // NewOnly makes the open fail if the account file already exists, rather than
            // overwriting it.
            if (!account.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw std::runtime_error("cannot create the benchmark account");
            account.write(user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "\n");
        }
        QElapsedTimer fillClock;
        fillClock.start();
        fill(setup, user, password, size);
        std::printf("INBOX of %d messages filled in %.1f s\n", size, fillClock.elapsed() / 1000.0);
        std::fflush(stdout);

        // Every header once, untimed: the server's caches are then as warm for both.
        QElapsedTimer warmClock;
        warmClock.start();
        // Passing size + 1 makes the pages reach every uid from size down to 1.
        plainPaging(setup, user, password, size + 1);
        std::printf("  warm-up pass over every header: %.1f s\n", warmClock.elapsed() / 1000.0);

        Account account;
        account.id = user;
        account.email = user + QStringLiteral("@example.org");
        account.login = user;
        account.imap = ServerConfig{setup.host, setup.port, Security::ssl};

        QTemporaryDir dir;
        Steps steps;
        TimedStore store(&steps);
        run(store.open(dir.filePath(QStringLiteral("mail.db"))));
        run(store.saveAccount(account));
        NoCredentials credentials{std::nullopt};
        NoSender sender;
        PlainAuthenticator authenticator(password);
        ImapBackendOptions options;
        options.extraRootCertificates = setup.ca;
        // Sync and account traffic are counted in syncCounts and the kept connections in
        // keptCounts, so the reported paging figures leave out the first sync.
        CountingBackend::Counts syncCounts;
        CountingBackend::Counts keptCounts;
        const MailBackendFactory syncs = [options, &syncCounts](std::chrono::seconds) {
            return std::unique_ptr<MailBackend>(new CountingBackend(options, &syncCounts));
        };
        const MailBackendFactory fresh = [options, &keptCounts](std::chrono::seconds) {
            return std::unique_ptr<MailBackend>(new CountingBackend(options, &keptCounts));
        };
        KeptConnections kept(fresh);
        AccountService accounts(store, credentials, sender, AccountService::Parts{syncs, {}, {}, {}});
        // The kept connections' factory is the last argument, the one loadOlderMail's pages use.
        SyncEngine engine(store, syncs, authenticator, {}, SyncEngine::kDefaultPageSize, kept.factory());
        // The engine finds accounts through AccountService's list, which accounts.load() fills
        // below, before the sync.
        engine.useAccounts([&accounts](const QString &id) -> std::optional<Account> {
            for (const Account &a : accounts.accounts()) {
                if (a.id == id)
                    return a;
            }
            return std::nullopt;
        });
        MailboxService mailbox(accounts, engine, store, syncs, authenticator);
        run(accounts.load());
        run(mailbox.reloadFolders());
        const SyncResult synced = run(mailbox.syncAccount(account));
        if (!synced.errors.isEmpty())
            throw std::runtime_error("the first sync failed");
        const std::optional<LocalFolder> inbox = mailbox.selectedFolder();
        if (!inbox || inbox->role != FolderRole::inbox)
            throw std::runtime_error("the inbox is not selected after the first sync");
        // The plain socket pages from below this uid, so both clients page the same uids. With
        // 100000 messages and 200 synced, the lowest is 99801, and the plain pages cover 1 to
        // 99800.
        const std::optional<qint64> lowest = run(store.lowestUid(inbox->id));
        if (!lowest)
            throw std::runtime_error("the first sync stored nothing");

        const Plain plain = plainPaging(setup, user, password, *lowest);

        // The first sync already added lowest, upsert and folder time through TimedStore, so the
        // steps are zeroed before the timed paging.
        steps = Steps();
        keptCounts.steps = &steps;
        int pages = 0;
        QElapsedTimer clock;
        clock.start();
        // The loop ends when a page adds nothing, and a failed page ends the run with the count of
        // pages done so far.
        while (true) {
            const OlderMail older = run(mailbox.loadOlderMail());
            if (older.failed)
                throw std::runtime_error("a page failed after " + std::to_string(pages) + " pages");
            if (!older.added)
                break;
            ++pages;
        }
        const double olderSeconds = clock.nsecsElapsed() / 1e9;
        // The kept connection is cleared before its counts are read, since bytes and SELECTs are
        // added in disconnect.
        kept.clear();

        QList<qint64> uids = run(store.storedUids(inbox->id));
        // After sorting, position i must hold uid i + 1, which catches a short count, a gap and a
        // duplicate alike; for example, [1, 2, 2, 4] fails at index 2.
        std::sort(uids.begin(), uids.end());
        bool complete = uids.size() == size;
        for (qsizetype i = 0; complete && i < uids.size(); ++i)
            complete = uids.at(i) == i + 1;
        if (!complete)
            throw std::runtime_error("the store does not hold every uid once: "
                                     + std::to_string(uids.size()) + " rows");
        // Read before the store closes, for the unread count printed below.
        const std::optional<LocalFolder> after = mailbox.selectedFolder();
        run(store.close());

        const double olderMb = keptCounts.bytes / 1e6;
        const double headersMb = plain.bytes / 1e6;
        std::printf("  plain socket, %d pages of UID FETCH: %.2f s, %.2f MB\n", plain.pages,
                    plain.seconds, headersMb);
        std::printf("  loadOlderMail, %d pages: %.2f s, %.2f MB, %d logins, %d SELECTs; folder "
                    "unread %d\n",
                    pages, olderSeconds, olderMb, keptCounts.logins, keptCounts.selects,
                    after ? after->unread : -1);
        // Converts summed nanoseconds into milliseconds per page; std::max keeps a run with no
        // pages from dividing by zero.
        const auto perPage = [pages](qint64 ns) { return ns / 1e6 / std::max(pages, 1); };
        // Whatever the four measured steps don't explain. It can come out negative, because the
        // next page's fetch runs while the store is still working.
        const double rest = olderSeconds * 1e3 / std::max(pages, 1) - perPage(steps.lowest)
                            - perPage(steps.fetch) - perPage(steps.upsert) - perPage(steps.folder);
        std::printf("  a page's steps: lowest uid %.2f, fetch %.2f, store (with the folder read with it) %.2f, "
                    "folder read alone %.2f, "
                    "the rest (connection hand-over, service, less the time the next page's fetch overlaps the "
                    "store) %.2f ms; the plain page %.2f ms\n",
                    perPage(steps.lowest), perPage(steps.fetch), perPage(steps.upsert),
                    perPage(steps.folder), rest, plain.seconds * 1e3 / std::max(plain.pages, 1));
        // One line of key: value pairs carries the figures that the targets are checked against.
        std::printf("messages: %d pages: %d older_logins: %d older_selects: %d plain_s: %.2f "
                    "headers_mb: %.2f older_server_mb: %.2f server_bytes_ratio: %.2f older_s: %.2f "
                    "older_ratio: %.2f\n",
                    size, pages, keptCounts.logins, keptCounts.selects, plain.seconds, headersMb,
                    olderMb, olderMb / headersMb, olderSeconds, olderSeconds / plain.seconds);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_older: %s\n", e.what());
        return 1;
    }
}
