// Sync benchmark against the loopback Dovecot (tests/servers/start, with PELNOR_TEST_SERVERS
// naming its servers.env). For an INBOX of each size (default 10000 and 100000 messages), in one
// run: the first syncAccount, a syncAccount with nothing changed, and one after 10 new messages
// and 100 flag changes made from another connection; each with its time and the bytes read from
// the server (for unchanged syncs the median of 7 rounds). The unchanged sync is compared with a
// plain TLS socket doing the least exchange that learns the same (LOGIN, ENABLE QRESYNC, SELECT
// with QRESYNC; once more with the LIST that the sync sends too), and with the unchanged sync
// through the Dovecot that offers neither QRESYNC nor CONDSTORE. The sync after changes is compared
// with the plain exchange that learns the same changes. Bytes of a sync are counted up to its
// LOGOUT; those of the plain exchange likewise.
//
//   bench_sync [SIZE...]
//
// Targets: with QRESYNC the unchanged sync costs the same at every size (unchanged_growth at most
// 1.3), and at most twice the plain exchange (vs_plain_SIZE).
#include "bench_support.h"

#include "mail/imap/imap_client.h"
#include "mail/imap_mail_backend.h"
#include "store/sqlite_mail_store.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace pelnor;
using pelnor::bench::PlainAuthenticator;
using pelnor::bench::randomHex;
using pelnor::bench::RawSession;
using pelnor::bench::readServers;
using pelnor::bench::run;

namespace {

// Message i is dated i minutes after the start of 2024, so new mail is the newest.
QByteArray message(int i)
{
    static const char *const names[] = {"Anna", "Boris", "Clara", "Dmitri", "Eva", "Felix"};
    const QByteArray from = names[i % 6];
    const QDateTime date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60LL * i);
    return "From: \"" + from + " Example\" <" + from.toLower() + "@example.org>\r\n"
           "To: Bob <bob@example.com>\r\nSubject: Message number " + QByteArray::number(i)
           + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n"
           "Message-ID: <sync-bench-" + QByteArray::number(i) + "@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "Hello Bob,\r\n\r\nthis is message " + QByteArray::number(i) + ".\r\n";
}

// Adds what each connection read from the server to a running total.
class CountingBackend : public ImapMailBackend
{
public:
    CountingBackend(ImapBackendOptions options, qint64 *total)
        : ImapMailBackend(kDefaultMailTimeout, std::move(options)), m_total(total)
    {
    }

    QCoro::Task<void> disconnect() override
    {
        if (client())
            *m_total += client()->bytesReceived();
        co_await ImapMailBackend::disconnect();
    }

private:
    qint64 *m_total;
};

// Unchanged syncs and plain exchanges are repeated this often; the median counts.
constexpr int kRounds = 7;

struct Measured {
    double ms = 0;
    qint64 bytes = 0;
};

struct Setup {
    QString host;
    quint16 port = 0;
    quint16 basicPort = 0;
    QList<QSslCertificate> ca;
    QString accountsDir;
};

class Mailbox
{
public:
    Mailbox(const Setup &setup, int size) : m_setup(setup), m_size(size)
    {
        m_user = QStringLiteral("syncbench-%1-%2").arg(size).arg(randomHex(3));
        m_password = randomHex(12);
        QFile account(setup.accountsDir + QLatin1Char('/') + m_user);
        if (!account.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("cannot create the benchmark account");
        account.write(m_user.toUtf8() + ":{PLAIN}" + m_password.toUtf8() + "\n");
    }

    QByteArray loginCommand(const QByteArray &tag) const
    {
        return tag + " LOGIN \"" + m_user.toUtf8() + "\" \"" + m_password.toUtf8() + "\"\r\n";
    }

    // MULTIAPPEND of 500 messages at a time, literals sent at once (LITERAL+).
    void fill(int first, int count)
    {
        RawSession filler(m_setup.host, m_setup.port, m_setup.ca);
        filler.exchange(loginCommand("A1"), "A1");
        for (int start = first; start < first + count; start += 500) {
            const QByteArray tag = "F" + QByteArray::number(start);
            QByteArray batch = tag + " APPEND INBOX";
            for (int i = start; i < std::min(first + count, start + 500); ++i) {
                const QByteArray m = message(i);
                batch += " {" + QByteArray::number(m.size()) + "+}\r\n" + m;
            }
            filler.exchange(batch + "\r\n", tag);
        }
        filler.exchange("A9 LOGOUT\r\n", "A9");
    }

    // 100 flag changes spread over the whole folder.
    void changeFlags()
    {
        RawSession other(m_setup.host, m_setup.port, m_setup.ca);
        other.exchange(loginCommand("A1"), "A1");
        other.exchange("A2 SELECT INBOX\r\n", "A2");
        QByteArray set;
        for (int i = 0; i < 100; ++i)
            set += (set.isEmpty() ? "" : ",") + QByteArray::number(1 + i * (m_size / 100));
        other.exchange("A3 UID STORE " + set + " +FLAGS.SILENT (\\Flagged)\r\n", "A3");
        other.exchange("A4 LOGOUT\r\n", "A4");
    }

    // The least exchange that learns what an unchanged sync learns; with the folder list too
    // when withList (Dovecot's SELECT is slower after a LIST in the same session).
    Measured plainExchange(qint64 uidValidity, qint64 modSeq, bool withList = false) const
    {
        QElapsedTimer clock;
        clock.start();
        RawSession raw(m_setup.host, m_setup.port, m_setup.ca);
        raw.exchange(loginCommand("A1"), "A1");
        raw.exchange("A2 ENABLE QRESYNC\r\n", "A2");
        if (withList)
            raw.exchange("L1 LIST \"\" \"*\"\r\n", "L1");
        raw.exchange("A3 SELECT INBOX (QRESYNC (" + QByteArray::number(uidValidity) + " "
                         + QByteArray::number(modSeq) + "))\r\n",
                     "A3");
        Measured measured{clock.nsecsElapsed() / 1e6, raw.bytesRead()};
        raw.exchange("A4 LOGOUT\r\n", "A4");
        return measured;
    }

    Account account(bool basic) const
    {
        Account a;
        a.id = m_user;
        a.email = m_user + QStringLiteral("@example.org");
        a.login = m_user;
        a.imap = ServerConfig{m_setup.host, basic ? m_setup.basicPort : m_setup.port, Security::ssl};
        return a;
    }

    const QString &password() const { return m_password; }

private:
    const Setup &m_setup;
    int m_size;
    QString m_user;
    QString m_password;
};

// One store and engine for one account; every sync is timed and its bytes counted.
class Client
{
public:
    Client(const Setup &setup, Account account, const QString &password)
        : m_account(std::move(account)), m_authenticator(password)
    {
        m_store.reset(new SqliteMailStore());
        run(m_store->open(m_dir.filePath(QStringLiteral("mail.db"))));
        run(m_store->saveAccount(m_account));
        ImapBackendOptions options{setup.ca};
        qint64 *total = &m_bytes;
        m_engine = std::make_unique<SyncEngine>(
            *m_store,
            [options, total](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
                return std::make_unique<CountingBackend>(options, total);
            },
            m_authenticator, SyncEngine::BeforeSync());
    }

    ~Client() { run(m_store->close()); }

    Measured sync(int expectNewRows = -1)
    {
        m_bytes = 0;
        QElapsedTimer clock;
        clock.start();
        const SyncResult result = run(m_engine->syncAccount(m_account, std::nullopt));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!result.errors.isEmpty())
            throw std::runtime_error("the sync failed: error kind "
                                     + mailErrorKindName(result.errors.first()).toStdString());
        if (expectNewRows >= 0 && result.newRows.size() != expectNewRows)
            throw std::runtime_error("the sync reported " + std::to_string(result.newRows.size())
                                     + " new rows");
        return Measured{ms, m_bytes};
    }

    LocalFolder inbox()
    {
        const QList<LocalFolder> folders = run(m_store->folders(m_account.id));
        for (const LocalFolder &folder : folders) {
            if (folder.role == FolderRole::inbox)
                return folder;
        }
        throw std::runtime_error("no inbox stored");
    }

private:
    QTemporaryDir m_dir;
    Account m_account;
    PlainAuthenticator m_authenticator;
    std::unique_ptr<SqliteMailStore> m_store;
    std::unique_ptr<SyncEngine> m_engine;
    qint64 m_bytes = 0;
};

// The round of median time (bytes do not vary between rounds of an unchanged exchange).
Measured median(QList<Measured> rounds)
{
    std::sort(rounds.begin(), rounds.end(),
              [](const Measured &a, const Measured &b) { return a.ms < b.ms; });
    return rounds.at(rounds.size() / 2);
}

void print(const char *what, const Measured &m)
{
    std::printf("  %-34s %9.1f ms %10lld bytes\n", what, m.ms, static_cast<long long>(m.bytes));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    try {
        const auto servers = readServers();
        Setup setup;
        setup.host = servers.value(QStringLiteral("HOST"));
        setup.port = servers.value(QStringLiteral("IMAP_TLS_PORT")).toUShort();
        setup.basicPort = servers.value(QStringLiteral("IMAP_BASIC_TLS_PORT")).toUShort();
        setup.accountsDir = servers.value(QStringLiteral("ACCOUNTS_DIR"));
        QFile caFile(servers.value(QStringLiteral("CA_FILE")));
        if (!caFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test authority");
        setup.ca = QSslCertificate::fromData(caFile.readAll());

        // The first connection reads the system's certificate roots; no sync should pay for it.
        {
            Mailbox warmUp(setup, 1);
            ImapMailBackend backend(kDefaultMailTimeout, ImapBackendOptions{setup.ca});
            const Account a = warmUp.account(false);
            run(backend.connect(a.imap, Credentials{a.login, warmUp.password()}));
            run(backend.disconnect());
        }

        QList<Measured> unchanged;
        QList<Measured> plain;
        QList<Measured> plainWithList;
        QList<Measured> basicUnchanged;
        QList<Measured> changed;
        QList<Measured> plainChanged;
        for (const int size : sizes) {
            Mailbox mailbox(setup, size);
            QElapsedTimer fillClock;
            fillClock.start();
            mailbox.fill(1, size);
            std::printf("INBOX of %d messages (filled in %.1f s)\n", size, fillClock.elapsed() / 1000.0);

            Client client(setup, mailbox.account(false), mailbox.password());
            Client basic(setup, mailbox.account(true), mailbox.password());
            print("first sync", client.sync(0));
            basic.sync(0);
            const LocalFolder inbox = client.inbox();
            if (!inbox.reconciledModSeq || !inbox.uidValidity)
                throw std::runtime_error("the server offered no QRESYNC state");
            // The four unchanged exchanges take turns, so each sees the server in the same state
            // (it is still busy for a while after the first sync of a large folder).
            QList<Measured> sameRounds, leastRounds, listRounds, basicRounds;
            for (int r = 0; r < kRounds; ++r) {
                sameRounds.append(client.sync(0));
                leastRounds.append(mailbox.plainExchange(*inbox.uidValidity, *inbox.reconciledModSeq));
                listRounds.append(
                    mailbox.plainExchange(*inbox.uidValidity, *inbox.reconciledModSeq, true));
                basicRounds.append(basic.sync(0));
            }
            const Measured same = median(sameRounds);
            const Measured least = median(leastRounds);
            const Measured leastWithList = median(listRounds);
            const Measured basicSame = median(basicRounds);
            print("unchanged sync (QRESYNC)", same);
            print("plain LOGIN, ENABLE, SELECT QRESYNC", least);
            print("the same with LIST before SELECT", leastWithList);
            print("unchanged sync (no QRESYNC)", basicSame);

            mailbox.fill(size + 1, 10);
            mailbox.changeFlags();
            const Measured afterChanges = client.sync(10);
            print("after 10 new, 100 flags changed", afterChanges);
            print("the same, no QRESYNC", basic.sync(10));
            // The plain exchange from the state before the changes learns the same changes; the
            // server's answer costs about as much the first time as the second.
            const Measured plainAfterChanges =
                mailbox.plainExchange(*inbox.uidValidity, *inbox.reconciledModSeq);
            print("plain SELECT QRESYNC, the same changes", plainAfterChanges);
            changed.append(afterChanges);
            plainChanged.append(plainAfterChanges);

            unchanged.append(same);
            plain.append(least);
            plainWithList.append(leastWithList);
            basicUnchanged.append(basicSame);
        }

        // Figures of the largest INBOX; size ratios compare it with the smallest.
        const qsizetype last = sizes.size() - 1;
        std::printf("messages: %d unchanged_bytes: %lld unchanged_ms: %.1f plain_bytes: %lld "
                    "plain_ms: %.1f plain_with_list_ms: %.1f bytes_ratio_to_plain: %.2f "
                    "ms_ratio_to_plain: %.2f ms_ratio_to_plain_with_list: %.2f "
                    "bytes_ratio_to_%d: %.2f ms_ratio_to_%d: %.2f no_qresync_unchanged_bytes: %lld",
                    sizes[last], static_cast<long long>(unchanged[last].bytes), unchanged[last].ms,
                    static_cast<long long>(plain[last].bytes), plain[last].ms,
                    plainWithList[last].ms, double(unchanged[last].bytes) / double(plain[last].bytes),
                    unchanged[last].ms / plain[last].ms, unchanged[last].ms / plainWithList[last].ms,
                    sizes[0],
                    double(unchanged[last].bytes) / double(unchanged[0].bytes), sizes[0],
                    unchanged[last].ms / unchanged[0].ms,
                    static_cast<long long>(basicUnchanged[last].bytes));
        // Each size's unchanged sync, its growth from the smallest, and each against the plain
        // exchange of the same size.
        std::string sized;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            char figure[320];
            std::snprintf(figure, sizeof figure,
                          " unchanged_ms_%d: %.1f plain_ms_%d: %.1f vs_plain_%d: %.2f changed_ms_%d: %.1f"
                          " changed_vs_plain_%d: %.2f",
                          sizes[i], unchanged[i].ms, sizes[i], plain[i].ms, sizes[i],
                          unchanged[i].ms / plain[i].ms, sizes[i], changed[i].ms, sizes[i],
                          changed[i].ms / plainChanged[i].ms);
            sized += figure;
        }
        std::printf("%s unchanged_growth: %.2f\n", sized.c_str(), unchanged[last].ms / unchanged[0].ms);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 1;
    }
}
