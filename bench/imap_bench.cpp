// IMAP header-fetch benchmark against the loopback Dovecot (tests/servers/start, with
// PELNOR_TEST_SERVERS naming its servers.env). It fills a fresh account's INBOX with N messages
// (default 10000; realistic headers, small bodies, some attachments) and times, in one run,
//   (a) a plain TLS socket that sends UID FETCH 1:* (UID FLAGS RFC822.SIZE ENVELOPE
//       BODYSTRUCTURE) and only reads and discards the answer, and
//   (b) the same fetch through ImapClient into MessageHeader values.
// Each is run several times (7 by default), alternating; the last line holds the key figures
// from the median rounds, `ratio` being (b)/(a); the line before gives the best rounds.
//
//   bench_imap [N] [ROUNDS]
#include "bench_support.h"

#include "mail/imap/imap_client.h"
#include "mail/imap_mail_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

using namespace pelnor;
using pelnor::bench::randomHex;
using pelnor::bench::readServers;
using pelnor::bench::run;

namespace {

// Sender and recipient names; message() indexes them modulo 12, so the array has to keep exactly
// twelve entries.
const char *const kFirstNames[] = {"Anna", "Boris", "Clara", "Dmitri", "Eva", "Felix", "Greta",
                                   "Hans", "Irina", "Jonas", "Katja", "Lukas"};
// Eight subjects, indexed modulo 8; some are RFC 2047 encoded words, so the envelopes in the
// answer carry encoded text, and a "%1" is replaced by the message number.
const char *const kSubjects[] = {"Quarterly report", "Re: Meeting tomorrow", "Invoice 2024-%1",
                                 "Fwd: Photos from the trip", "Your order has shipped",
                                 "=?utf-8?B?0J7RgtGH0ZHRgiDQt9CwINC80LDRgNGC?=",
                                 "=?utf-8?Q?Caf=C3=A9_on_Friday?=", "Weekly newsletter #%1"};

// Builds message i from remainders of i, so the mailbox mixes header shapes; only the Message-ID
// carries random hex. For i = 1 it gives From Boris, To index (7 + 3) % 12 = 10 (Katja), no Cc, an
// In-Reply-To naming bench-0, the subject "Re: Meeting tomorrow" and a plain text body.
QByteArray message(int i)
{
    const char *from = kFirstNames[i % 12];
    const char *to = kFirstNames[(i * 7 + 3) % 12];
    QByteArray m;
    m += "Return-Path: <" + QByteArray(from).toLower() + "@example.org>\r\n";
    m += "From: \"" + QByteArray(from) + " Example\" <" + QByteArray(from).toLower()
         + "@example.org>\r\n";
    m += "To: " + QByteArray(to) + " <" + QByteArray(to).toLower() + "@example.com>\r\n";
    // Every third message gets a Cc with two addresses, one with an encoded display name, which
    // widens the envelope.
    if (i % 3 == 0)
        m += "Cc: team@example.com, =?utf-8?B?0JHQvtCx?= <bob@example.net>\r\n";
    QString subject = QString::fromLatin1(kSubjects[i % 8]);
    if (subject.contains(QLatin1String("%1")))
        subject = subject.arg(i);
    m += "Subject: " + subject.toUtf8() + "\r\n";
    // Day 1 to 28, hour 10 to 21 and minute 10 to 59 are always valid, so every Date header is
    // well formed.
    m += "Date: " + QByteArray("Mon, ") + QByteArray::number(1 + i % 28) + " Jan 2024 "
         + QByteArray::number(10 + i % 12) + ":" + QByteArray::number(10 + i % 50)
         + ":00 +0100\r\n";
    m += "Message-ID: <bench-" + QByteArray::number(i) + "." + randomHex(4).toLatin1()
         + "@example.org>\r\n";
    // Odd messages fill the envelope's In-Reply-To field.
    if (i % 2)
        m += "In-Reply-To: <bench-" + QByteArray::number(i - 1) + "@example.org>\r\n";
    m += "MIME-Version: 1.0\r\n";
    const QByteArray text = "Hello " + QByteArray(to) + ",\r\n\r\nthis is message number "
                            + QByteArray::number(i) + " of the benchmark. Regards,\r\n"
                            + QByteArray(from) + "\r\n";
    // Every tenth message, message 0 included, is multipart/mixed with a text part and a small
    // base64 attachment, so BODYSTRUCTURE answers differ in shape; the boundary carries the
    // number, which keeps it unique.
    if (i % 10 == 0) {
        m += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n";
        m += "--b" + QByteArray::number(i) + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
             + text;
        m += "--b" + QByteArray::number(i)
             + "\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
               "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n";
        m += "--b" + QByteArray::number(i) + "--\r\n";
    } else {
        m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
             + text;
    }
    return m;
}

// A blocking TLS connection that writes raw IMAP and scans each answer for its tagged line without
// keeping the answer; it is the floor the client is measured against.
class RawSession
{
public:
    // Trusts only the given authority and throws if the handshake does not finish within 10 s;
    // reading the greeting here lets every later exchange start at a response boundary.
    RawSession(const QString &host, quint16 port, const QList<QSslCertificate> &ca)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(ca);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(config);
        m_socket.connectToHostEncrypted(host, port);
        if (!m_socket.waitForEncrypted(10000))
            throw std::runtime_error("raw TLS connection failed: "
                                     + m_socket.errorString().toStdString());
        readUntil("\r\n", false); // greeting
    }

    // Sends the bytes and reads until the tagged answer of `tag`, keeping only the last bytes.
    qint64 exchange(const QByteArray &bytes, const QByteArray &tag)
    {
        m_socket.write(bytes);
        // The trailing space keeps a tag from matching a longer tag that begins with it.
        return readUntil("\r\n" + tag + " ", true);
    }

    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // Returns the number of bytes read during this call. With lineAfter it waits until the whole
    // line after the marker has arrived and throws unless that line starts with OK, so NO and BAD
    // answers end the run.
    qint64 readUntil(const QByteArray &marker, bool lineAfter)
    {
        // Every exchange starts at a response boundary.
        QByteArray tail = "\r\n";
        qint64 total = 0;
        while (true) {
            // Blocks only when nothing is buffered; 60 s without data aborts with an exception.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(60000))
                throw std::runtime_error("raw socket: no answer");
            const QByteArray chunk = m_socket.readAll();
            total += chunk.size();
            tail += chunk;
            // Searching the kept tail, not just the new chunk, finds a marker split across two
            // reads.
            const qsizetype at = tail.indexOf(marker);
            // Without the second test, a tagged line cut off right after the tag would be checked
            // for OK before its status word arrived.
            if (at >= 0 && (!lineAfter || tail.indexOf("\r\n", at + marker.size()) >= 0)) {
                const QByteArray rest = tail.mid(at + marker.size());
                if (lineAfter && !rest.startsWith("OK"))
                    throw std::runtime_error("raw socket: command failed: "
                                             + rest.left(200).toStdString());
                return total;
            }
            // Keeps memory bounded for a multi-megabyte answer: past 4096 bytes only the last 256
            // are kept, so a marker begun near the end of earlier data can still be completed.
            if (tail.size() > 4096)
                tail = tail.right(256);
        }
    }

private:
    QSslSocket m_socket;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric N parses as 0, which fills no messages.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    // At least one round, so the minimum and the median below always have an element.
    const int rounds = std::max(1, argc > 2 ? QByteArray(argv[2]).toInt() : 7);
    try {
        const auto servers = readServers();
        const QString host = servers.value(QStringLiteral("HOST"));
        const quint16 port = servers.value(QStringLiteral("IMAP_TLS_PORT")).toUShort();
        QFile caFile(servers.value(QStringLiteral("CA_FILE")));
        if (!caFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test authority");
        // These certificates are the only trust anchors of every raw session and of the client.
        const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll());

        // A fresh account: one passwd-file line, read by Dovecot on the next login.
        const QString user = QStringLiteral("bench-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(randomHex(3));
        const QString password = randomHex(12);
        QFile account(servers.value(QStringLiteral("ACCOUNTS_DIR")) + QLatin1Char('/') + user);
        // NewOnly makes open fail when the file already exists, so an existing account file is
        // never overwritten.
        if (!account.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("cannot create the benchmark account");
        account.write(user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "\n");
        account.close();
        const QByteArray login =
            "A1 LOGIN \"" + user.toUtf8() + "\" \"" + password.toUtf8() + "\"\r\n";

        // Fill the INBOX: one MULTIAPPEND of 500 messages at a time, literals sent at once
        // (LITERAL+), so the server saves each batch in one go.
        QElapsedTimer fillClock;
        fillClock.start();
        {
            RawSession filler(host, port, ca);
            filler.exchange(login, "A1");
            // Batches of 500: for a count of 1200, tags F0, F500 and F1000 append 500, 500 and 200
            // messages.
            for (int start = 0; start < count; start += 500) {
                const QByteArray tag = "F" + QByteArray::number(start);
                QByteArray batch = tag + " APPEND INBOX";
                for (int i = start; i < std::min(count, start + 500); ++i) {
                    const QByteArray m = message(i);
                    // "{size+}" is a non-synchronizing literal: the message bytes follow at once
                    // without waiting for a continuation, so size must be the exact byte count of
                    // m.
                    batch += " {" + QByteArray::number(m.size()) + "+}\r\n" + m;
                }
                // The closing CRLF ends the APPEND command; exchange throws unless the server
                // answers OK.
                filler.exchange(batch + "\r\n", tag);
            }
        }
        std::printf("filled %d messages in %.1f s\n", count, fillClock.elapsed() / 1000.0);

        // Both runs ask for the backend's own item list, so the raw socket and the client receive
        // the same answer.
        const QByteArray fetch =
            QByteArray("A3 UID FETCH 1:* ") + ImapMailBackend::kHeaderItems + "\r\n";
        // Login, SELECT and LOGOUT fall outside the timed span; only the fetch is timed, and the
        // byte count is that fetch's answer alone.
        auto rawRun = [&] {
            RawSession raw(host, port, ca);
            raw.exchange(login, "A1");
            raw.exchange("A2 SELECT INBOX\r\n", "A2");
            QElapsedTimer clock;
            clock.start();
            const qint64 bytes = raw.exchange(fetch, "A3");
            const qint64 ns = clock.nsecsElapsed();
            raw.exchange("A4 LOGOUT\r\n", "A4");
            return std::make_pair(ns, bytes);
        };
        auto clientRun = [&] {
            // The same authority as the raw sessions, with timeouts derived from a 30 s base.
            ImapClient client({ImapTimeouts::fromBase(std::chrono::seconds(30)), ca});
            run(client.connectToServer(host, port, Security::ssl));
            run(client.login(user, password));
            run(client.select("INBOX", client.hasCapability("CONDSTORE")));
            QElapsedTimer clock;
            clock.start();
            // As the backend does it: each response becomes a header as soon as it is read.
            auto headers = std::make_shared<QList<MessageHeader>>();
            headers->reserve(count);
            const auto collect = [headers](ImapFetchResponse &&f) {
                headers->append(messageHeaderFromFetch(f));
            };
            // The timed span includes turning every response into a MessageHeader.
            run(client.fetchEach("1:*", ImapMailBackend::kHeaderItems, true, collect));
            const qint64 ns = clock.nsecsElapsed();
            // A short fetch would inflate the rate, so any count mismatch aborts the run.
            if (headers->size() != count)
                throw std::runtime_error("client fetched " + std::to_string(headers->size())
                                         + " headers");
            run(client.logout());
            return ns;
        };

        // Its time is not recorded.
        rawRun(); // warms Dovecot's caches for both
        QList<qint64> rawTimes;
        QList<qint64> clientTimes;
        qint64 answerBytes = 0;
        // Raw and client alternate within each round, so a slow period on the machine tends to hit
        // both.
        for (int r = 0; r < rounds; ++r) {
            const auto [rawNs, bytes] = rawRun();
            const qint64 clientNs = clientRun();
            // The answer size reported is that of the last round.
            answerBytes = bytes;
            rawTimes.append(rawNs);
            clientTimes.append(clientNs);
            std::printf("round %d: raw %.1f ms, client %.1f ms\n", r + 1, rawNs / 1e6,
                        clientNs / 1e6);
        }
        // The median of alternating rounds: other work on the machine moves single rounds.
        auto median = [](QList<qint64> times) {
            std::sort(times.begin(), times.end());
            return times.at(times.size() / 2);
        };
        // Headers per second: 10000 messages in 250 ms give 10000 / 0.25 = 40000.
        auto rate = [count](qint64 ns) { return count / (ns / 1e9); };
        const qint64 bestRaw = *std::min_element(rawTimes.cbegin(), rawTimes.cend());
        const qint64 bestClient = *std::min_element(clientTimes.cbegin(), clientTimes.cend());
        std::printf("answer: %lld bytes for %d messages\n", static_cast<long long>(answerBytes),
                    count);
        // The best rounds are the smallest times; a ratio of rates equals raw time over client
        // time, so raw 200 ms and client 400 ms give 0.50.
        std::printf("best of %d: raw %.0f headers/s, client %.0f headers/s, ratio %.2f\n", rounds,
                    rate(bestRaw), rate(bestClient), rate(bestClient) / rate(bestRaw));
        const double rawRate = rate(median(rawTimes));
        const double clientRate = rate(median(clientTimes));
        std::printf("messages: %d raw_headers_per_s: %.0f client_headers_per_s: %.0f ratio: %.2f\n",
                    count, rawRate, clientRate, clientRate / rawRate);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_imap: %s\n", e.what());
        return 1;
    }
}
