// Start-up of the real program under its own X server: process start to the window on screen,
// and resident memory 5 s later, for an empty profile and for one with three accounts (servers
// on a closed port) and 100,000 stored messages; ten alternating starts each, medians printed.
// Start-up reads no stored mail, so the full profile must cost at most 1.3 times the empty one.
#include "bench_support.h"

#include "store/sqlite_mail_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace pelnor;
using pelnor::bench::run;

namespace {

constexpr int kRounds = 10;
constexpr int kMessages = 100000;
constexpr int kPatienceMs = 60000;

// Runs xdotool to look for a visible window whose title is exactly PelnorMail, blocking for up to
// kPatienceMs. It counts as found only when xdotool exits with 0 and prints at least one window
// id.
bool windowVisible()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^PelnorMail$")});
    xdotool.waitForFinished(kPatienceMs);
    return xdotool.exitCode() == 0 && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. For example,
// {3, 1, 2, 4} sorts to 1 2 3 4, and the even count averages the middle pair to 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The kernel reports VmRSS in kB, so "VmRSS:   51200 kB" becomes 51200 / 1024 = 50.0 MB. Returns 0
// when the status file cannot be opened or has no VmRSS line.
double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Binding port 0 on loopback makes the system pick a free port number. Closing the server leaves
// nothing listening there, so the accounts' IMAP and SMTP servers point at a closed port.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct Profile {
    QString home;
    QProcessEnvironment env;
};

// Each profile gets its own HOME and XDG directories under root, so the program under test reads
// and writes only there. The runtime directory is made owner-only, as the XDG base directory rules
// require.
Profile makeProfile(const QString &root, const QString &name)
{
    Profile profile;
    profile.home = root + u'/' + name;
    for (const char *dir : {"", "/data", "/config", "/cache", "/run"})
        QDir().mkpath(profile.home + QString::fromLatin1(dir));
    QFile::setPermissions(profile.home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    profile.env = QProcessEnvironment::systemEnvironment();
    profile.env.insert("HOME", profile.home);
    profile.env.insert("XDG_DATA_HOME", profile.home + "/data");
    profile.env.insert("XDG_CONFIG_HOME", profile.home + "/config");
    profile.env.insert("XDG_CACHE_HOME", profile.home + "/cache");
    profile.env.insert("XDG_RUNTIME_DIR", profile.home + "/run");
    // Forces the X11 platform, so the window appears on the X server that xdotool searches.
    profile.env.insert("QT_QPA_PLATFORM", "xcb");
    // No session bus: no keyring, no notification daemon, nothing of the caller's session.
    profile.env.remove("DBUS_SESSION_BUS_ADDRESS");
    profile.env.remove("PELNOR_MAIL_PROBE");
    return profile;
}

void fillStore(const QString &dataHome)
{
    const QString folder = dataHome + "/ru.pelnor/PelnorMail";
    QDir().mkpath(folder);
    SqliteMailStore store;
    run(store.open(folder + "/mail.db"));
    const quint16 port = closedPort();
    // 100000 / 3 + 1 = 33334 per account. The uid < kMessages test stops the third account at
    // 33332, so the store holds exactly 100,000 messages.
    const int perAccount = kMessages / 3 + 1;
    int uid = 0;
    for (int a = 0; a < 3; ++a) {
        Account account;
        account.id = QStringLiteral("bench%1").arg(a);
        account.email = QStringLiteral("bench%1@example.org").arg(a);
        account.displayName = QStringLiteral("Bench %1").arg(a);
        account.providerId = QStringLiteral("custom");
        account.login = account.email;
        account.imap = ServerConfig{QStringLiteral("127.0.0.1"), port, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("127.0.0.1"), port, Security::ssl};
        account.sortOrder = a;
        run(store.saveAccount(account));
        run(store.upsertFolders(account.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"),
                                                          FolderRole::inbox, {}},
                                             RemoteFolder{QStringLiteral("Archive"), QStringLiteral("/"),
                                                          FolderRole::archive, {}}}));
        qint64 inbox = 0;
        // Keeps the id of the folder with the inbox role; it stays 0 if none is listed.
        for (const LocalFolder &f : run(store.folders(account.id)))
            inbox = f.role == FolderRole::inbox ? f.id : inbox;
        // Messages are one minute apart, and the last of each account is dated about now.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(perAccount) * 60000;
        QList<MessageHeader> batch;
        for (int i = 1; i <= perAccount && uid < kMessages; ++i, ++uid) {
            MessageHeader header;
            header.uid = i;
            header.from = Address{QStringLiteral("Sender %1").arg(i % 300), QStringLiteral("s%1@example.org").arg(i % 300)};
            header.to = {Address{account.displayName, account.email}};
            header.subject = QStringLiteral("Message number %1 about the quarterly numbers").arg(i);
            header.date = start + qint64(i) * 60000;
            // Every tenth message (i % 10 == 0) is left unread; all others are marked seen.
            header.flags = i % 10 ? MailFlags{}.with(MailFlag::seen) : MailFlags{};
            header.size = 4000 + i % 9000;
            header.messageId = QStringLiteral("<startup-%1-%2@example.org>").arg(a).arg(i);
            batch.append(header);
            // Writes 2,000 headers per call rather than one call per account.
            if (batch.size() == 2000) {
                run(store.upsertHeaders(inbox, batch));
                batch.clear();
            }
        }
        if (!batch.isEmpty())
            run(store.upsertHeaders(inbox, batch));
    }
    run(store.close());
}

// One start: milliseconds to the window on screen, resident memory 5 s later; -1 on failure.
std::pair<double, double> startOnce(const Profile &profile, const QString &program)
{
    QProcess process;
    process.setProcessEnvironment(profile.env);
    QElapsedTimer timer;
    // The clock starts before the process is launched, so process creation is part of the figure.
    timer.start();
    process.start(program);
    double ms = -1;
    // Each poll runs xdotool and then sleeps 1 ms, so the time of one xdotool run bounds the
    // resolution.
    while (timer.elapsed() < kPatienceMs) {
        if (windowVisible()) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(1);
    }
    double rss = 0;
    if (ms >= 0) {
        // Memory is read 5 s after the window appears, not at the moment it shows.
        QThread::sleep(5);
        rss = rssMb(process.processId());
    }
    // The program is asked to quit first; it is killed only if it has not exited within
    // kPatienceMs.
    process.terminate();
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        process.waitForFinished(kPatienceMs);
    }
    return {ms, rss};
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display, re-executes this benchmark through the with-xvfb helper, passing its own
    // path. execl returns only on failure.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        execl(PELNOR_WITH_XVFB, PELNOR_WITH_XVFB, argv[0], static_cast<char *>(nullptr));
        std::perror("startup bench: cannot start with-xvfb");
        return 1;
    }
    QCoreApplication app(argc, argv);
    // The temporary directory and both profiles are removed when root goes out of scope.
    QTemporaryDir root;
    const Profile empty = makeProfile(root.path(), QStringLiteral("empty"));
    const Profile full = makeProfile(root.path(), QStringLiteral("full"));
    // Only the full profile gets a mail store; the empty one has just its directories.
    fillStore(full.home + "/data");
    const QString program = QStringLiteral(PELNOR_RUNNER_BINARY);

    std::vector<double> emptyMs, fullMs, emptyRss, fullRss;
    for (int round = 0; round < kRounds; ++round) {
        // Empty and full alternate within each round, so slow drift of the machine meets both
        // alike.
        for (const bool isFull : {false, true}) {
            const auto [ms, rss] = startOnce(isFull ? full : empty, program);
            // One start without a window ends the whole run, and no medians are printed.
            if (ms < 0) {
                std::fprintf(stderr, "startup bench: the window never showed (%s profile)\n",
                             isFull ? "full" : "empty");
                return 1;
            }
            (isFull ? fullMs : emptyMs).push_back(ms);
            (isFull ? fullRss : emptyRss).push_back(rss);
        }
    }
    const double e = median(emptyMs), f = median(fullMs);
    const double re = median(emptyRss), rf = median(fullRss);
    std::printf("rounds: %d messages: %d\n", kRounds, kMessages);
    // The ratios are full over empty: 520 ms against 400 ms prints startup_ratio 1.300.
    std::printf("startup_empty_ms: %.1f startup_full_ms: %.1f startup_ratio: %.3f rss_empty_mb: %.1f "
                "rss_full_mb: %.1f rss_ratio: %.3f\n",
                e, f, f / e, re, rf, rf / re);
    return 0;
}
