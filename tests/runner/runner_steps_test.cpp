// The runner's own steps over a fake platform, in this process (offscreen), with the test module.
#include "fake_runner_platform.h"
#include "runner/runner.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pelnor;

namespace {

TEST(RunnerSteps, InstanceRuleDecidesWhetherTheProgramGoesOn)
{
    struct Case {
        bool probe;
        InstanceState state;
        bool proceed;
        bool held;
        QStringList calls;
    };
    const QString env = QStringLiteral("env PELNOR_MAIL_PROBE");
    // Cases trace claimInstance: with the probe variable set it goes on without acquiring or
    // holding; Acquired goes on holding; AlreadyRunning activates the other instance and stops;
    // Unavailable goes on without holding. calls gives the steps in order.
    const Case cases[] = {
        {true, InstanceState::AlreadyRunning, true, false, {env}},
        {false, InstanceState::Acquired, true, true, {env, "acquire"}},
        {false, InstanceState::AlreadyRunning, false, false, {env, "acquire", "activate"}},
        {false, InstanceState::Unavailable, true, false, {env, "acquire"}},
    };
    for (const Case &c : cases) {
        FakeRunnerPlatform platform;
        platform.probe = c.probe;
        platform.instance = c.state;
        const InstanceClaim claim = claimInstance(platform);
        EXPECT_EQ(claim.proceed, c.proceed);
        EXPECT_EQ(claim.held, c.held);
        EXPECT_EQ(platform.calls, c.calls);
    }
}

TEST(RunnerSteps, MinimizedIsFoundAnywhereInTheCommandLine)
{
    // A case-sensitive search for --minimized anywhere in the raw line, even inside a path or a
    // longer word; one dash or another case does not count.
    EXPECT_TRUE(startsMinimized("pelnor_mail --minimized"));
    EXPECT_TRUE(startsMinimized("pelnor_mail x--minimizedy"));
    EXPECT_TRUE(startsMinimized("\"C:\\a --minimized\\pelnor_mail.exe\""));
    EXPECT_FALSE(startsMinimized("pelnor_mail --Minimized"));
    EXPECT_FALSE(startsMinimized("pelnor_mail -minimized"));
}

TEST(RunnerSteps, HostWindowIsTitledPlacedAndHidden)
{
    FakeRunnerPlatform platform;
    QWidget window;
    prepareHostWindow(platform, window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("PelnorMail"));
    // The frame's top-left is 10,10, and the window stays hidden until the module reports its
    // start.
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(10, 10));
    EXPECT_FALSE(window.isVisible());
    // The native placement follows Qt's, so it has the last word where the system has one.
    EXPECT_EQ(platform.calls, (QStringList{"place", "title bar"}));
}

class RunnerModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The module reads its log path from the environment, so each test points it at its own
        // temporary folder; TearDown clears both variables so one test's choice cannot reach the
        // next.
        qputenv("PELNOR_TEST_MODULE_LOG", QFile::encodeName(m_dir.filePath("log")));
    }
    void TearDown() override
    {
        qunsetenv("PELNOR_TEST_MODULE_LOG");
        qunsetenv("PELNOR_TEST_MODULE_START");
    }
    QList<QByteArray> log() const
    {
        QFile file(m_dir.filePath("log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // Runs the test module; `during` runs on the loop once the module has reported its start.
    int run(FakeRunnerPlatform &platform, QWidget &window, std::function<void()> during)
    {
        QTimer poll;
        // runModule runs the event loop, so the check must come from a timer inside it: every 5 ms
        // the log is read until the module has logged visibility or a failed start, and then
        // during runs once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (log().contains("visible 0") || log().contains("visible 1") ||
                log().contains("start failed")) {
                poll.stop();
                during();
            }
        });
        poll.start(5);
        return runModule(platform, window, QStringLiteral(PELNOR_RUNNER_TEST_MODULE));
    }

    QTemporaryDir m_dir;
};

TEST_F(RunnerModule, ActivationRestoresAMinimisedWindowAndQuitTakesTheModulesPathOnce)
{
    FakeRunnerPlatform platform;
    platform.raw = "pelnor_mail --minimized";
    QWidget window;
    prepareHostWindow(platform, window);
    bool restored = false;
    const int code = run(platform, window, [&] {
        EXPECT_FALSE(window.isVisible());
        window.showMinimized();
        // --minimized kept the window hidden; it is minimized by hand and activation must bring it
        // back normal, and the two quit calls must reach the module's quit only once.
        platform.activation();
        restored = window.isVisible() && !window.isMinimized();
        platform.quit();
        platform.quit();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(restored);
    EXPECT_EQ(log().count("quit"), 1);
    EXPECT_EQ(log().last(), "finish");
    EXPECT_FALSE(platform.quit) << "handlers are taken back after the loop";
}

TEST_F(RunnerModule, FailedStartEndsWithOneAfterTheModulesFinish)
{
    // The module reports a failed start: run returns 1, the window never shows and the module's
    // finish is still the last line.
    qputenv("PELNOR_TEST_MODULE_START", "fail");
    FakeRunnerPlatform platform;
    QWidget window;
    prepareHostWindow(platform, window);
    const int code = run(platform, window, [] {});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log().last(), "finish");
}

TEST_F(RunnerModule, ClosingTheShownWindowTakesTheModulesExitPath)
{
    FakeRunnerPlatform platform;
    QWidget window;
    prepareHostWindow(platform, window);
    bool shown = false;
    const int code = run(platform, window, [&] {
        shown = window.isVisible();
        // Closing the shown window goes through the module's quit, which ends the loop with 0.
        window.close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(log().count("quit"), 1);
}

} // namespace
