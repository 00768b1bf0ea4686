// Opening benchmark against the loopback Dovecot (tests/servers/start, with PELNOR_TEST_SERVERS
// naming its servers.env). An INBOX of 50 read messages is synchronised, so their headers are
// stored; then every message is opened once, one after another (its body fetched and stored),
// through the engine's kept connection. Compared with a plain TLS socket that is already logged in,
// selects INBOX once and does UID FETCH BODY.PEEK[] of the same messages, and with openings that
// each make their own connection (no kept connection).
//
//   bench_open
//
// The plain exchange of each message takes its turn right after the engine's opening of it.
//
// The same again with 250,000 messages more in the store (another folder of the account).
//
// Targets: at most 2 logins and one SELECT for the 50 openings; the median opening at most 1.5
// times the plain exchange (ratio), also with the large store (ratio_250k).
#include "bench_support.h"

#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "store/sqlite_mail_store.h"
#include "sync/kept_connections.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace pelnor;
using pelnor::bench::PlainAuthenticator;
using pelnor::bench::randomHex;
using pelnor::bench::RawSession;
using pelnor::bench::readServers;
using pelnor::bench::run;

namespace {

constexpr int kMessages = 50;

QByteArray message(int i)
{
    const QDateTime date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60LL * i);
    QByteArray text;
    for (int line = 0; line < 40; ++line)
        text += "Line " + QByteArray::number(line) + " of message " + QByteArray::number(i)
                + ", written to give the body a usual size.\r\n";
    return "From: \"Anna Example\" <anna@example.org>\r\nTo: Bob <bob@example.com>\r\n"
           "Subject: Message number " + QByteArray::number(i)
           + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n"
           "Message-ID: <open-bench-" + QByteArray::number(i) + "@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
}

// Counts the logins of the real connections.
class CountingBackend : public ImapMailBackend
{
public:
    CountingBackend(ImapBackendOptions options, int *logins, int *selects)
        : ImapMailBackend(kDefaultMailTimeout, std::move(options)), m_logins(logins), m_selects(selects)
    {
    }
    QCoro::Task<void> disconnect() override
    {
        *m_selects += selectsSent() - m_counted;
        m_counted = selectsSent();
        co_await ImapMailBackend::disconnect();
    }

    QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) override
    {
        ++*m_logins;
        co_await ImapMailBackend::connect(std::move(imap), std::move(credentials));
    }

private:
    int *m_logins;
    int *m_selects;
    int m_counted = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// One store with the INBOX's headers synchronised, and an engine that opens its messages.
class Client
{
public:
    // With `stored` rows more in another folder of the account, as a large store holds them.
    Client(const QList<QSslCertificate> &ca, Account account, const QString &password, bool keep,
           int stored = 0)
        : m_account(std::move(account)), m_authenticator(password)
    {
        m_store.reset(new SqliteMailStore());
        run(m_store->open(m_dir.filePath(QStringLiteral("mail.db"))));
        run(m_store->saveAccount(m_account));
        ImapBackendOptions options{ca};
        int *logins = &m_logins;
        int *selects = &m_selects;
        MailBackendFactory fresh = [options, logins, selects](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
            return std::make_unique<CountingBackend>(options, logins, selects);
        };
        MailBackendFactory opening;
        if (keep) {
            m_kept = std::make_unique<KeptConnections>(fresh);
            opening = m_kept->factory();
        }
        m_engine = std::make_unique<SyncEngine>(*m_store, fresh, m_authenticator,
                                                SyncEngine::BeforeSync(),
                                                SyncEngine::kDefaultPageSize, opening);
        // As the application does: the account from the account list it holds.
        m_engine->useAccounts([held = m_account](const QString &id) -> std::optional<Account> {
            if (id == held.id)
                return held;
            return std::nullopt;
        });
        const SyncResult synced = run(m_engine->syncAccount(m_account, std::nullopt));
        if (!synced.errors.isEmpty())
            throw std::runtime_error("the first sync failed");
        if (stored > 0)
            store(stored);
        // And the folders from the folder list it shows.
        m_engine->useFolders([held = run(m_store->folders(m_account.id))](qint64 id) -> std::optional<LocalFolder> {
            for (const LocalFolder &folder : held) {
                if (folder.id == id)
                    return folder;
            }
            return std::nullopt;
        });
        m_logins = 0;
        m_selects = 0;
    }

    ~Client()
    {
        m_kept.reset();
        run(m_store->close());
    }

    // The INBOX's rows, oldest first.
    QList<MessageRow> rows()
    {
        for (const LocalFolder &folder : run(m_store->folders(m_account.id))) {
            if (folder.role != FolderRole::inbox)
                continue;
            MessageQuery query;
            query.folderId = folder.id;
            QList<MessageRow> all = run(m_store->messages(query));
            std::reverse(all.begin(), all.end());
            return all;
        }
        throw std::runtime_error("no inbox stored");
    }

    // Opens every row one after another; the time of each. after(row) runs after each opening,
    // so that what is compared takes turns with it and meets the machine in the same state.
    QList<double> openAll(const std::function<void(const MessageRow &)> &after = {})
    {
        QList<double> times;
        for (const MessageRow &row : rows()) {
            QElapsedTimer clock;
            clock.start();
            const MessageContent content = run(m_engine->openMessage(row));
            times.append(clock.nsecsElapsed() / 1e6);
            if (!content.text || content.text->isEmpty())
                throw std::runtime_error("an opened message had no text");
            if (after)
                after(row);
        }
        return times;
    }

    // The store's part of an opening, alone: the body looked up, the row's folder read, the
    // fetched body saved (here again, over the stored one).
    QList<double> storeSteps()
    {
        QList<double> times;
        for (const MessageRow &row : rows()) {
            const std::optional<MessageContent> content = run(m_store->body(row.id));
            QElapsedTimer clock;
            clock.start();
            run(m_store->body(row.id));
            run(m_store->folder(row.folderId, FolderCounts::skip));
            run(m_store->saveBody(row.id, content.value_or(MessageContent())));
            times.append(clock.nsecsElapsed() / 1e6);
        }
        return times;
    }

    // The steps of an opening one by one through the kept connection, on rows whose body is
    // dropped first: the median of each, in the order of an opening.
    QList<double> phases(const QList<MessageRow> &rows)
    {
        QList<QList<double>> steps(5);
        for (const MessageRow &row : rows) {
            QElapsedTimer clock;
            clock.start();
            const auto lap = [&clock, &steps](int step) {
                steps[step].append(clock.nsecsElapsed() / 1e6);
                clock.restart();
            };
            run(m_store->body(row.id));
            run(m_store->folder(row.folderId, FolderCounts::skip));
            lap(0);
            std::unique_ptr<MailBackend> backend = m_kept->factory()(kDefaultMailTimeout);
            const Credentials credentials = run(m_authenticator.credentialsFor(m_account));
            run(backend->connect(m_account.imap, credentials));
            lap(1);
            const MessageContent content = run(backend->fetchBody(QStringLiteral("INBOX"), row.uid));
            lap(2);
            run(m_store->saveBody(row.id, content));
            lap(3);
            run(backend->disconnect());
            lap(4);
        }
        QList<double> medians;
        for (const QList<double> &step : steps)
            medians.append(median(step));
        return medians;
    }

    // Rows in an Archive folder of the account, in batches as a sync stores them.
    void store(int count)
    {
        RemoteFolder archive;
        archive.path = QStringLiteral("Archive");
        archive.delimiter = QStringLiteral("/");
        archive.role = FolderRole::archive;
        const qint64 folderId = run(m_store->insertFolder(m_account.id, archive));
        const qint64 start = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (int first = 1; first <= count; first += 2000) {
            QList<MessageHeader> batch;
            for (int uid = first; uid < std::min(count + 1, first + 2000); ++uid) {
                MessageHeader header;
                header.uid = uid;
                header.from = Address{QStringLiteral("Person %1").arg(uid % 500),
                                      QStringLiteral("p%1@example.org").arg(uid % 500)};
                header.subject = QStringLiteral("Archived message %1").arg(uid);
                header.date = start + qint64(uid) * 60000;
                header.flags = uid % 3 == 0 ? MailFlags() : MailFlags{MailFlag::seen};
                header.size = 2000 + uid % 700;
                batch.append(header);
            }
            run(m_store->upsertHeaders(folderId, batch));
        }
    }

    int logins() const { return m_logins; }
    // The SELECTs of the connections closed so far (the kept one counts once it is closed).
    int selects() const { return m_selects; }
    void closeKept() { m_kept->clear(); }

private:
    QTemporaryDir m_dir;
    Account m_account;
    PlainAuthenticator m_authenticator;
    std::unique_ptr<SqliteMailStore> m_store;
    std::unique_ptr<KeptConnections> m_kept;
    std::unique_ptr<SyncEngine> m_engine;
    int m_logins = 0;
    int m_selects = 0;
};

// The plain client's opening of one message on its selected session, timed into `times`.
auto plainOpening(RawSession &plain, QList<double> &times)
{
    return [&plain, &times](const MessageRow &row) {
        QElapsedTimer clock;
        clock.start();
        plain.exchange("F1 UID FETCH " + QByteArray::number(row.uid) + " BODY.PEEK[]\r\n", "F1");
        times.append(clock.nsecsElapsed() / 1e6);
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const auto servers = readServers();
        const QString host = servers.value(QStringLiteral("HOST"));
        const quint16 port = servers.value(QStringLiteral("IMAP_TLS_PORT")).toUShort();
        QFile caFile(servers.value(QStringLiteral("CA_FILE")));
        if (!caFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test authority");
        const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll());

        const QString user = QStringLiteral("openbench-%1").arg(randomHex(3));
        const QString password = randomHex(12);
        QFile accountFile(servers.value(QStringLiteral("ACCOUNTS_DIR")) + QLatin1Char('/') + user);
        if (!accountFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("cannot create the benchmark account");
        accountFile.write(user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "\n");
        accountFile.close();
        const QByteArray login = "A1 LOGIN \"" + user.toUtf8() + "\" \"" + password.toUtf8() + "\"\r\n";

        // Read messages: an opening then sends what the plain socket sends, SELECT and FETCH.
        {
            RawSession filler(host, port, ca);
            filler.exchange(login, "A1");
            QByteArray batch = "F1 APPEND INBOX";
            for (int i = 1; i <= kMessages; ++i) {
                const QByteArray m = message(i);
                batch += " (\\Seen) {" + QByteArray::number(m.size()) + "+}\r\n" + m;
            }
            filler.exchange(batch + "\r\n", "F1");
            // Every body read once before anything is timed: otherwise the first of each pair,
            // the program's opening, meets the message cold on the server and the plain fetch
            // right after it meets it warm.
            filler.exchange("S1 EXAMINE INBOX\r\n", "S1");
            filler.exchange("F2 UID FETCH 1:* BODY.PEEK[]\r\n", "F2");
            filler.exchange("A9 LOGOUT\r\n", "A9");
        }

        Account account;
        account.id = user;
        account.email = user + QStringLiteral("@example.org");
        account.login = user;
        account.imap = ServerConfig{host, port, Security::ssl};

        Client kept(ca, account, password, true);
        RawSession plain(host, port, ca);
        plain.exchange(login, "A1");
        QList<double> plainTimes;
        // A plain client keeps its selection as the kept connection does: one SELECT, then a
        // fetch per message.
        plain.exchange("S1 SELECT INBOX\r\n", "S1");
        const QList<double> keptTimes = kept.openAll(plainOpening(plain, plainTimes));
        plain.exchange("A9 LOGOUT\r\n", "A9");
        const int keptLogins = kept.logins();
        kept.closeKept();
        const int keptSelects = kept.selects();

        const double storeMs = median(kept.storeSteps());
        const QList<double> phase = kept.phases(kept.rows());
        std::printf("  steps of an opening: store reads %.2f, connect %.2f, fetch %.2f, save %.2f, "
                    "disconnect %.2f ms\n", phase[0], phase[1], phase[2], phase[3], phase[4]);

        // The protocol client alone on one connection, handed on between openings as the kept
        // connection is: the body fetch with its MIME reading, one SELECT in all.
        QList<double> backendTimes;
        {
            ImapMailBackend backend(kDefaultMailTimeout, ImapBackendOptions{ca});
            run(backend.connect(account.imap, Credentials{user, password}));
            for (const MessageRow &row : kept.rows()) {
                QElapsedTimer clock;
                clock.start();
                backend.prepareForReuse();
                run(backend.fetchBody(QStringLiteral("INBOX"), row.uid));
                backendTimes.append(clock.nsecsElapsed() / 1e6);
            }
            run(backend.disconnect());
        }
        const double backendMs = median(backendTimes);

        Client fresh(ca, account, password, false);
        const QList<double> freshTimes = fresh.openAll();

        // The same openings in a store that holds 250,000 messages more, each again taking
        // turns with the plain exchange.
        constexpr int kLargeStore = 250000;
        QElapsedTimer storeClock;
        storeClock.start();
        Client large(ca, account, password, true, kLargeStore);
        std::printf("  a store with %d messages more, filled in %.1f s\n", kLargeStore,
                    storeClock.elapsed() / 1000.0);
        QList<double> largePlainTimes;
        RawSession largePlain(host, port, ca);
        largePlain.exchange(login, "A1");
        largePlain.exchange("S1 SELECT INBOX\r\n", "S1");
        const QList<double> largeTimes = large.openAll(plainOpening(largePlain, largePlainTimes));
        largePlain.exchange("A9 LOGOUT\r\n", "A9");
        const double largeOpenMs = median(largeTimes);
        const double largePlainMs = median(largePlainTimes);
        std::printf("  %d openings with %d messages stored: median %.2f ms, plain %.2f ms\n",
                    kMessages, kLargeStore, largeOpenMs, largePlainMs);

        const double openMs = median(keptTimes);
        const double plainMs = median(plainTimes);
        std::printf("  %d openings through the kept connection: %d logins, %d SELECTs, median %.2f ms\n",
                    kMessages, keptLogins, keptSelects, openMs);
        std::printf("  plain socket, logged in and selected, UID FETCH BODY.PEEK[]: median %.2f ms\n",
                    plainMs);
        std::printf("  the store's steps of one opening alone: median %.2f ms\n", storeMs);
        std::printf("  the IMAP backend alone, body fetch: median %.2f ms\n", backendMs);
        std::printf("  %d openings with a connection each: %d logins, median %.2f ms\n", kMessages,
                    fresh.logins(), median(freshTimes));
        std::printf("messages: %d logins: %d selects: %d open_ms: %.2f plain_ms: %.2f ratio: %.2f store_ms: %.2f "
                    "backend_ms: %.2f fresh_logins: %d fresh_open_ms: %.2f open_ms_250k: %.2f "
                    "plain_ms_250k: %.2f ratio_250k: %.2f\n",
                    kMessages, keptLogins, keptSelects, openMs, plainMs, openMs / plainMs, storeMs, backendMs,
                    fresh.logins(), median(freshTimes), largeOpenMs, largePlainMs,
                    largeOpenMs / largePlainMs);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_open: %s\n", e.what());
        return 1;
    }
}
