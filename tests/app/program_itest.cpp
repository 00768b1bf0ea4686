// The real program under a display of its own (Xvfb) with a temporary home: SIGTERM ends it in
// order, and a broken database gives the error box, exit code 1 and an untouched file.
#include "common/product.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// An X server on a free display, for as long as the object lives.
class Display
{
public:
    Display()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.start();
        if (m_server.waitForStarted(10000) && m_server.waitForReadyRead(20000))
            m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~Display()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        display = std::make_unique<Display>();
        ASSERT_FALSE(display->name().isEmpty());
        dataDir = home.filePath(QStringLiteral(".local/share/%1/%2")
                                    .arg(QLatin1String(pelnor::kOrganizationName),
                                         QLatin1String(pelnor::kProductName)));
        ASSERT_TRUE(QDir().mkpath(dataDir));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("DISPLAY"), display->name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        return env;
    }

    // Runs xdotool; its output.
    QString xdotool(const QStringList &arguments, int timeoutMs = 30000) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(timeoutMs);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The first visible window named PelnorMail, waiting for it.
    QString visibleWindow() const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^PelnorMail$")})
            .section(u'\n', 0, 0);
    }

    void start(QProcess &program) const
    {
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PELNOR_MAIL_BINARY), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QString dbPath() const { return dataDir + QStringLiteral("/mail.db"); }

    QTemporaryDir home;
    QString dataDir;
    std::unique_ptr<Display> display;
};

} // namespace

TEST_F(ProgramTest, SigtermEndsItInOrderWithZero)
{
    QProcess program;
    start(program);
    ASSERT_FALSE(visibleWindow().isEmpty());
    ASSERT_TRUE(QFile::exists(dbPath()));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The store was closed: its write-ahead journal is folded back and removed.
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-wal")));
}

TEST_F(ProgramTest, ABrokenDatabaseGivesTheErrorBoxAndExitCodeOneAndStaysAsItWas)
{
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(100);
    for (const bool directory : {true, false}) {
        SCOPED_TRACE(directory ? "a directory" : "garbage");
        QDir(dbPath()).removeRecursively();
        QFile::remove(dbPath());
        if (directory) {
            ASSERT_TRUE(QDir().mkpath(dbPath()));
        } else {
            QFile file(dbPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        QProcess program;
        start(program);
        const QString box = visibleWindow();
        ASSERT_FALSE(box.isEmpty());
        // Through the server (XTEST), as a keyboard would: a key sent to one window whose press
        // closes it would leave its release undelivered and the key down for the next box.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        if (directory) {
            EXPECT_TRUE(QFileInfo(dbPath()).isDir());
        } else {
            QFile file(dbPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), garbage);
        }
        EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    }

    // Once the file is out of the way the next start works.
    QFile::remove(dbPath());
    QProcess program;
    start(program);
    ASSERT_FALSE(visibleWindow().isEmpty());
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}
