// The real runner program on an X server of its own (with-xvfb), with a test module in place of
// the application module, a temporary HOME and runtime folder.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Upper bound in milliseconds on every wait here: polling, process start and end, xdotool runs and
// socket connections.
constexpr int kPatienceMs = 60000;

enum class Module { Recording, NoEntry, Missing };

// Polls every 20 ms until the condition holds, giving up with false once kPatienceMs has passed.
template <typename Condition>
bool waitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kPatienceMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Visible windows titled as the program, as the X server sees them.
QStringList visibleWindows()
{
    QProcess xdotool;
    // The name is an anchored pattern, so only windows titled exactly PelnorMail count; each
    // output line is one window id, and no output gives an empty list.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^PelnorMail$")});
    xdotool.waitForFinished(kPatienceMs);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString windowGeometry(const QString &id)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
    xdotool.waitForFinished(kPatienceMs);
    // simplified folds the multi-line report into one line, which the tests search for position
    // and size.
    return QString::fromUtf8(xdotool.readAllStandardOutput()).simplified();
}

class Runner {
public:
    // Each runner gets its own folder under root holding copies of the runner binary and host
    // library, while all runners in a test share the home and run folders and so see the same
    // instance socket.
    Runner(const QString &root, const QString &name, Module module) : m_log(root + "/" + name + ".log")
    {
        const QString dir = root + "/" + name;
        QDir().mkpath(dir + "/data");
        m_program = dir + "/pelnor_mail";
        EXPECT_TRUE(QFile::copy(QStringLiteral(PELNOR_RUNNER_BINARY), m_program));
        EXPECT_TRUE(QFile::copy(QStringLiteral(PELNOR_RUNNER_HOST), dir + "/libpelnor_runner.so"));
        // Missing leaves data/app.so absent; otherwise the recording module or the
        // PELNOR_RUNNER_NOSYM_MODULE library is copied there.
        if (module != Module::Missing) {
            const QString library = module == Module::Recording
                                        ? QStringLiteral(PELNOR_RUNNER_TEST_MODULE)
                                        : QStringLiteral(PELNOR_RUNNER_NOSYM_MODULE);
            EXPECT_TRUE(QFile::copy(library, dir + "/data/app.so"));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PELNOR_TEST_MODULE_LOG", m_log);
        // Removed so an inherited value cannot let instances run side by side; tests that want it
        // set it through setEnv.
        env.remove("PELNOR_MAIL_PROBE");
        m_process.setProcessEnvironment(env);
        // The child's standard error goes to the test's own, while its standard output stays with
        // QProcess.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Runner()
    {
        // A runner still going at the end of a test is killed, so it cannot hold the instance for
        // the next one.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kPatienceMs);
        }
    }

    // Takes effect only for a later start, as the environment is read when the process starts.
    void setEnv(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }

    void start(const QStringList &arguments = {})
    {
        m_process.start(m_program, arguments);
        ASSERT_TRUE(m_process.waitForStarted(kPatienceMs));
    }
    // Through the shell, for arguments QProcess cannot write (bytes that are not UTF-8).
    void startShell(const QString &arguments)
    {
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + arguments, m_program});
        ASSERT_TRUE(m_process.waitForStarted(kPatienceMs));
    }

    // The exit code of a normal end, -1 for a crash or a process still running.
    int finish()
    {
        // Timeout, crash and kill all give -1, as the SIGKILL test expects.
        if (!m_process.waitForFinished(kPatienceMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // Still running a moment later (waiting also notices an end that has happened).
    bool running() { return !m_process.waitForFinished(100) && m_process.state() == QProcess::Running; }

    // The module writes one line per event; a missing log means it never ran and gives an empty
    // list.
    QList<QByteArray> log() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    bool logged(const QByteArray &line) const { return log().contains(line); }
    bool waitLogged(const QByteArray &line) const
    {
        return waitFor([&] { return logged(line); });
    }
    QList<QByteArray> arguments() const
    {
        // Keeps the text after "arg ", one entry per argument in the order logged.
        QList<QByteArray> found;
        for (const QByteArray &line : log())
            if (line.startsWith("arg "))
                found.append(line.mid(4));
        return found;
    }

private:
    QString m_program;
    QString m_log;
    QProcess m_process;
};

class RunnerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(root() + "/home");
        QDir().mkpath(root() + "/run");
        // The runtime folder gets owner-only access, as the XDG base directory rules require of a
        // runtime directory.
        QFile::setPermissions(root() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "run under tests/runner/with-xvfb";
    }
    QString root() const { return m_root.path(); }
    std::unique_ptr<Runner> runner(const QString &name, Module module = Module::Recording)
    {
        return std::make_unique<Runner>(root(), name, module);
    }
    // The socket sits in the shared runtime folder, so it is the same for every runner in the
    // test.
    QString socketPath() const { return root() + "/run/PelnorMail.SingleInstance.socket"; }

    QTemporaryDir m_root;
};

TEST_F(RunnerProcess, ArgumentsArriveAsUtf8TextsAndMinimizedKeepsTheWindowHidden)
{
    auto first = runner("first");
    // The middle argument is a byte that is not valid UTF-8; the module logs it as an empty
    // argument between the readable ones.
    first->startShell(QStringLiteral("--minimized \"$(printf '\\377')\" x"));
    ASSERT_TRUE(first->waitLogged("visible 0"));
    EXPECT_EQ(first->arguments(), (QList<QByteArray>{"--minimized", "", "x"}));
    // The first log line is the raw command line, which still holds the program name.
    EXPECT_TRUE(first->log().first().startsWith("raw ") && first->log().first().contains("pelnor_mail"));
    EXPECT_TRUE(first->logged("title PelnorMail"));
    EXPECT_TRUE(visibleWindows().isEmpty());
    first->signal(SIGTERM);
    EXPECT_EQ(first->finish(), 0);

    // Part of a longer argument still counts.
    auto second = runner("second");
    second->start({QStringLiteral("x--minimizedy")});
    ASSERT_TRUE(second->waitLogged("visible 0"));
    EXPECT_TRUE(visibleWindows().isEmpty());
}

TEST_F(RunnerProcess, WindowShowsOnceTheModuleHasStarted)
{
    auto first = runner("first");
    // With start set to never the module never reports, so the window stays hidden although the
    // program runs.
    first->setEnv("PELNOR_TEST_MODULE_START", "never");
    first->start({QStringLiteral("x")});
    ASSERT_TRUE(first->waitLogged("arg x"));
    EXPECT_TRUE(visibleWindows().isEmpty());
    first->signal(SIGTERM);
    EXPECT_EQ(first->finish(), 0);
    // Before the start there is nothing for the module's exit path to keep.
    EXPECT_FALSE(first->logged("quit"));

    auto second = runner("second");
    second->start({QStringLiteral("x")});
    ASSERT_TRUE(second->waitLogged("visible 1"));
    QStringList windows;
    // The window may map a little after the module logs visible 1, so the window list is polled.
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindows()).isEmpty(); }));
    ASSERT_EQ(windows.size(), 1);
    const QString geometry = windowGeometry(windows.first());
    // Position and size come from the runner's placement, checked as the X server reports them.
    EXPECT_TRUE(geometry.contains("Position: 10,10") && geometry.contains("Geometry: 1200x780"))
        << geometry.toStdString();
}

TEST_F(RunnerProcess, SecondStartShowsTheFirstWindowAndEndsWithZero)
{
    auto first = runner("first");
    first->start({QStringLiteral("--minimized")});
    ASSERT_TRUE(first->waitLogged("visible 0"));

    auto second = runner("second");
    second->start({QStringLiteral("--other")});
    // The second instance finds the rule held, asks the first to show its window and ends with 0
    // without loading a module, so its log is empty.
    EXPECT_EQ(second->finish(), 0);
    EXPECT_TRUE(second->log().isEmpty()); // never loaded its module
    EXPECT_TRUE(waitFor([] { return visibleWindows().size() == 1; }));
    // Nothing was forwarded.
    EXPECT_EQ(first->arguments(), QList<QByteArray>{"--minimized"});
    EXPECT_TRUE(first->running());
}

TEST_F(RunnerProcess, ProbeVariableLetsInstancesRunSideBySide)
{
    auto first = runner("first");
    // An empty value is enough: the variable only has to exist.
    first->setEnv("PELNOR_MAIL_PROBE", "");
    first->start({QStringLiteral("--minimized")});
    ASSERT_TRUE(first->waitLogged("started"));
    auto second = runner("second");
    second->setEnv("PELNOR_MAIL_PROBE", "");
    second->start({QStringLiteral("--minimized")});
    EXPECT_TRUE(second->waitLogged("started"));
    EXPECT_TRUE(first->running());
}

TEST_F(RunnerProcess, TerminationGoesThroughTheModulesQuitOnce)
{
    auto first = runner("first");
    first->start({QStringLiteral("--minimized")});
    ASSERT_TRUE(first->waitLogged("started"));
    // SIGTERM then SIGINT in quick succession: quit and finish each appear once, finish last, and
    // the exit code is 0.
    first->signal(SIGTERM);
    first->signal(SIGINT);
    EXPECT_EQ(first->finish(), 0);
    EXPECT_EQ(first->log().count("quit"), 1);
    EXPECT_EQ(first->log().count("finish"), 1);
    EXPECT_EQ(first->log().last(), "finish");
}

TEST_F(RunnerProcess, OnlyTheActivateLineOnTheSocketShowsTheWindow)
{
    auto first = runner("first");
    first->start({QStringLiteral("--minimized")});
    ASSERT_TRUE(first->waitLogged("visible 0"));

    // Sends raw bytes to the first instance's socket and waits for the instance to drop the
    // connection; false means it could not connect or was not dropped in time.
    const auto send = [this](const QByteArray &bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(kPatienceMs))
            return false;
        socket.write(bytes);
        socket.flush();
        // The instance closes every connection once it has read a line or seen too much.
        return socket.state() == QLocalSocket::UnconnectedState ||
               socket.waitForDisconnected(kPatienceMs);
    };
    // None of these is exactly one activate line: an unknown line, two activate lines, a longer
    // word and 4096 bytes with no newline, and none may show the window.
    for (const QByteArray &garbage : {QByteArray("garbage\n"), QByteArray("activate\nactivate\n"),
                                      QByteArray("activatex\n"), QByteArray(4096, 'a')}) {
        ASSERT_TRUE(send(garbage)) << garbage.left(20).toStdString();
        EXPECT_TRUE(visibleWindows().isEmpty()) << garbage.left(20).toStdString();
    }
    ASSERT_TRUE(send("activate\n"));
    EXPECT_TRUE(waitFor([] { return visibleWindows().size() == 1; }));
    EXPECT_TRUE(first->running());
}

TEST_F(RunnerProcess, FailedStartsEndWithOneAndFreeTheRule)
{
    struct Case {
        const char *name;
        Module module;
        const char *variable;
        const char *value;
    };
    // Each way of failing (no module, the NOSYM module, a host version the module refuses, a
    // failed start report) must end with 1 and no window, and leave the instance free for the next
    // runner.
    const Case cases[] = {
        {"missing", Module::Missing, nullptr, nullptr},
        {"nosymbol", Module::NoEntry, nullptr, nullptr},
        {"version", Module::Recording, "PELNOR_TEST_MODULE_VERSION", "999"},
        {"failed", Module::Recording, "PELNOR_TEST_MODULE_START", "fail"},
    };
    for (const Case &c : cases) {
        auto failing = runner(QString::fromLatin1(c.name), c.module);
        if (c.variable)
            failing->setEnv(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        failing->start();
        EXPECT_EQ(failing->finish(), 1) << c.name;
        EXPECT_TRUE(visibleWindows().isEmpty()) << c.name;

        auto next = runner(QStringLiteral("after-") + c.name);
        next->start({QStringLiteral("--minimized")});
        EXPECT_TRUE(next->waitLogged("started")) << c.name;
        next->signal(SIGTERM);
        EXPECT_EQ(next->finish(), 0) << c.name;
    }
}

TEST_F(RunnerProcess, StartAfterAKilledInstanceTakesTheRuleOver)
{
    auto first = runner("first");
    first->start({QStringLiteral("--minimized")});
    ASSERT_TRUE(first->waitLogged("started"));
    // SIGKILL gives the runner no chance to clean up, so finish reports -1, yet the next runner
    // must still claim the instance.
    first->signal(SIGKILL);
    EXPECT_EQ(first->finish(), -1);

    auto next = runner("next");
    next->start({QStringLiteral("--minimized")});
    EXPECT_TRUE(next->waitLogged("started"));
    // And it answers activation on the socket it made anew.
    auto third = runner("third");
    // A third start with no arguments finds next holding the rule, so it ends with 0 and next's
    // window shows.
    third->start();
    EXPECT_EQ(third->finish(), 0);
    EXPECT_TRUE(waitFor([] { return visibleWindows().size() == 1; }));
}

} // namespace
