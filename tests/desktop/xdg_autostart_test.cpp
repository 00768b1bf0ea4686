/*
 * Checks XdgAutostart, which keeps an autostart desktop entry under XDG_CONFIG_HOME. The fixture
 * points XDG_CONFIG_HOME at a fresh temporary directory for each test and restores it afterwards.
 * launcherArguments reads a written Exec line back the way a launcher would, to prove the
 * arguments come out exactly as given. The tests cover escaping of awkward paths, which existing
 * entries count as enabled, failures that must throw, and the systemAutostart factory.
 */
#include "desktop/xdg_autostart.h"

#include "desktop/system_autostart.h"

#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::syncWait;

const QStringList kMinimized{QStringLiteral("--minimized")};

// Reads an Exec value back as a launcher does: string escapes first, then quoting and field
// codes. Gives the arguments.
QStringList launcherArguments(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('n')   ? QChar('\n')
                         : next == QLatin1Char('t') ? QChar('\t')
                         : next == QLatin1Char('r') ? QChar('\r')
                         : next == QLatin1Char('s') ? QChar(' ')
                                                    : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool quoted = false, inArgument = false;
    // Second pass: arguments are split on spaces outside quotes. Inside quotes a backslash takes
    // the next character literally, so \$HOME becomes $HOME. A quote starts an argument even if
    // nothing follows, so "" gives an empty argument.
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments << current;
    for (QString &argument : arguments) {
        // Any % left after removing %% is a field code and is reported; after that, %% is reduced
        // to %, so 100%%f reads as 100%f.
        EXPECT_FALSE(QString(argument).replace(QStringLiteral("%%"), QString()).contains('%'))
            << "a field code in " << argument.toStdString();
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

class XdgAutostartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both the value and whether it was set are saved, so that TearDown can tell "unset" apart
        // from "set to empty".
        m_saved = qgetenv("XDG_CONFIG_HOME");
        m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override
    {
        if (m_hadValue)
            qputenv("XDG_CONFIG_HOME", m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // The path at which these tests expect the entry, inside the temporary XDG_CONFIG_HOME.
    QString entry() const { return config.filePath(QStringLiteral("autostart/pelnor-mail.desktop")); }

    QByteArray read() const
    {
        QFile file(entry());
        // A missing or unreadable file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void write(const QByteArray &text) const
    {
        // Creates the autostart folder first, since the entry may be the first thing written
        // there.
        QDir().mkpath(QFileInfo(entry()).absolutePath());
        QFile file(entry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Removed together with the fixture, so each test starts with no autostart folder.
    QTemporaryDir config;

private:
    QByteArray m_saved;
    bool m_hadValue = false;
};

TEST_F(XdgAutostartTest, EnablingWritesAnEntryThatStartsExactlyThisProgram)
{
    const struct {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/pelnor_mail", R"("/usr/bin/pelnor_mail" --minimized)"},
        {"/home/a b/Pelnor Mail/pelnor_mail", R"("/home/a b/Pelnor Mail/pelnor_mail" --minimized)"},
        {"/tmp/$HOME/`id`/pelnor_mail", R"("/tmp/\\$HOME/\\`id\\`/pelnor_mail" --minimized)"},
        {R"(/tmp/say "hi"/p)", R"("/tmp/say \\"hi\\"/p" --minimized)"},
        {R"(/tmp/back\slash/p)", R"("/tmp/back\\\\slash/p" --minimized)"},
        {"/tmp/100%f/p", R"("/tmp/100%%f/p" --minimized)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        XdgAutostart autostart(QStringLiteral("PelnorMail"), path, kMinimized);
        syncWait(autostart.setEnabled(true));
        EXPECT_EQ(read(), QByteArray("[Desktop Entry]\nType=Application\nName=PelnorMail\nExec=")
                              + c.exec + "\n");
        // Round trip: the Exec value must give back exactly the path and the switch.
        EXPECT_EQ(launcherArguments(autostart.execLine()), (QStringList{path, kMinimized[0]}));
        EXPECT_TRUE(syncWait(autostart.isEnabled()));

        syncWait(autostart.setEnabled(false));
        EXPECT_FALSE(QFile::exists(entry()));
        EXPECT_FALSE(syncWait(autostart.isEnabled()));
    }
    // Switching off with nothing there is no error.
    XdgAutostart autostart(QStringLiteral("PelnorMail"), QStringLiteral("/p"), kMinimized);
    syncWait(autostart.setEnabled(false));
}

// Only keys in the [Desktop Entry] group count. Hidden=true or X-GNOME-Autostart-enabled=false
// switches the entry off, while comments, blank lines and CRLF line ends are tolerated. Exec must
// name this path together with the switch.
TEST_F(XdgAutostartTest, OnlyAnActiveEntryForThisPathCountsAsEnabled)
{
    XdgAutostart autostart(QStringLiteral("PelnorMail"), QStringLiteral("/opt/pelnor/pelnor_mail"),
                           kMinimized);
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=PelnorMail\n";
    const QByteArray exec = "Exec=\"/opt/pelnor/pelnor_mail\" --minimized\n";
    const struct {
        const char *name;
        QByteArray text;
        bool enabled;
    } cases[] = {
        {"as written", head + exec, true},
        {"comments, blanks and CRLF", "# mine\r\n\r\n" + head + exec + "Hidden=false\r\n", true},
        {"after the program moved", head + "Exec=\"/old/place/pelnor_mail\" --minimized\n", false},
        {"without the switch", head + "Exec=\"/opt/pelnor/pelnor_mail\"\n", false},
        {"hidden", head + exec + "Hidden=true\n", false},
        {"switched off by GNOME", head + exec + "X-GNOME-Autostart-enabled=false\n", false},
        {"switched on by GNOME", head + exec + "X-GNOME-Autostart-enabled=true\n", true},
        {"in another group", "[Other]\n" + exec, false},
        {"hidden in another group", head + exec + "[Desktop Action x]\nHidden=true\n", true},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        EXPECT_EQ(syncWait(autostart.isEnabled()), c.enabled);
    }
    // The file left in place is the empty one from the last case, and enabling must overwrite it.
    syncWait(autostart.setEnabled(true));
    EXPECT_TRUE(syncWait(autostart.isEnabled())) << "enabling replaces a switched-off entry";
}

TEST_F(XdgAutostartTest, AnEntryThatCannotBeWrittenThrowsAndLeavesNothing)
{
    XdgAutostart autostart(QStringLiteral("PelnorMail"), QStringLiteral("/p"), kMinimized);
    // The folder's place is taken by a file.
    {
        // A plain file named autostart blocks the folder from being created.
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_THROW(syncWait(autostart.setEnabled(true)), AutostartException);
    // With only the blocking file there, no entry exists, so reading reports disabled instead of
    // throwing.
    EXPECT_FALSE(syncWait(autostart.isEnabled()));
    QFile::remove(config.filePath(QStringLiteral("autostart")));

    // The entry's place is taken by a folder that holds something.
    ASSERT_TRUE(QDir().mkpath(entry() + QStringLiteral("/inside")));
    EXPECT_THROW(syncWait(autostart.setEnabled(true)), AutostartException);
    EXPECT_THROW(syncWait(autostart.isEnabled()), AutostartException);
    EXPECT_THROW(syncWait(autostart.setEnabled(false)), AutostartException);
    // After the failures, the folder holds only that directory: no partial or temporary file is
    // left behind.
    EXPECT_EQ(QDir(config.filePath(QStringLiteral("autostart"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("pelnor-mail.desktop")});
}

// The program asks for the platform's form; here that is the desktop entry.
TEST_F(XdgAutostartTest, ThePlatformsAutostartIsTheDesktopEntry)
{
    // On this platform the factory must give the desktop-entry form, writing the same file as
    // XdgAutostart.
    std::unique_ptr<AutostartController> autostart = systemAutostart(
        QStringLiteral("PelnorMail"), QStringLiteral("/opt/pelnor/pelnor_mail"), kMinimized);
    syncWait(autostart->setEnabled(true));
    EXPECT_EQ(read(), QByteArray("[Desktop Entry]\nType=Application\nName=PelnorMail\n"
                                 "Exec=\"/opt/pelnor/pelnor_mail\" --minimized\n"));
    EXPECT_TRUE(syncWait(autostart->isEnabled()));
}

} // namespace
} // namespace pelnor
