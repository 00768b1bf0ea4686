// A second start while the program runs hidden, to the first's window on screen, against a cold
// start to its window on screen: the single-instance rule has to come before anything heavy.
// Runs on an X server of its own (tests/runner/with-xvfb) with a temporary HOME.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Rounds per kind; each round measures one cold start and then one activation.
constexpr int kRounds = 20;
// Upper bound for each xdotool call, each wait for the window and each wait for a process to end.
constexpr int kPatienceMs = 60000;

// Asks xdotool for a visible window titled exactly PelnorMail, as the anchored pattern requires;
// true only when it exits with 0 and prints at least one window id.
bool windowVisible()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^PelnorMail$")});
    xdotool.waitForFinished(kPatienceMs);
    return xdotool.exitCode() == 0 && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// Milliseconds from now until the program's window is visible; -1 when it never shows.
double untilVisible(const QElapsedTimer &since)
{
    // Each check launches an xdotool process, so the result's resolution is that launch time plus
    // the 1 ms sleep.
    while (!windowVisible()) {
        if (since.elapsed() > kPatienceMs)
            return -1;
        QThread::msleep(1);
    }
    return double(since.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // For an even count the mean of the two middle values: with 20 rounds, of the 10th and 11th.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void stop(QProcess &process)
{
    // SIGTERM first so the program can close; SIGKILL only if it has not ended within the
    // patience.
    process.terminate();
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        process.waitForFinished(kPatienceMs);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display the bench replaces itself with the wrapper, which runs this binary again
    // with DISPLAY set; execl returns only on failure.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        execl(PELNOR_WITH_XVFB, PELNOR_WITH_XVFB, argv[0], static_cast<char *>(nullptr));
        std::perror("instance bench: cannot start with-xvfb");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/home");
    QDir().mkpath(root.path() + "/run");
    // Owner-only access, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(root.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.path() + "/home");
    env.insert("XDG_RUNTIME_DIR", root.path() + "/run");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("PELNOR_MAIL_PROBE");
    const QString program = QStringLiteral(PELNOR_RUNNER_BINARY);
    // The first instance's listening socket inside the runtime directory; its appearance shows
    // that instance is listening.
    const QString socket = root.path() + "/run/PelnorMail.SingleInstance.socket";

    std::vector<double> cold;
    std::vector<double> activate;
    for (int round = 0; round < kRounds; ++round) {
        {
            QProcess first;
            first.setProcessEnvironment(env);
            QElapsedTimer timer;
            timer.start();
            first.start(program);
            const double ms = untilVisible(timer);
            // The program is stopped before the check, so a failed round leaves no instance
            // running.
            stop(first);
            if (ms < 0) {
                std::fprintf(stderr, "instance bench: the program's window never showed\n");
                return 1;
            }
            cold.push_back(ms);
        }
        {
            QProcess first;
            first.setProcessEnvironment(env);
            // Started hidden, so the window that becomes visible later is the one the second start
            // brings up.
            first.start(program, {QStringLiteral("--minimized")});
            // Listening, and settled: its start is not part of what is measured.
            while (!QFile::exists(socket))
                QThread::msleep(5);
            QThread::msleep(300);
            QProcess second;
            second.setProcessEnvironment(env);
            QElapsedTimer timer;
            timer.start();
            second.start(program);
            const double ms = untilVisible(timer);
            // The second start is expected to hand over to the first and exit with status 0.
            second.waitForFinished(kPatienceMs);
            stop(first);
            if (ms < 0 || second.exitCode() != 0) {
                std::fprintf(stderr, "instance bench: a second start did not show the first\n");
                return 1;
            }
            activate.push_back(ms);
        }
    }
    const double activateMs = median(activate);
    const double coldMs = median(cold);
    std::printf("rounds: %d\n", kRounds);
    std::printf("activate_ms: %.1f cold_start_ms: %.1f activate_ratio: %.3f\n", activateMs, coldMs,
                activateMs / coldMs);
    return 0;
}
