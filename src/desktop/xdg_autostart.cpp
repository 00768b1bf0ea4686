#include "desktop/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pelnor {

namespace {

const QString kEntryFile = QStringLiteral("pelnor-mail.desktop");

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

struct EntryValues {
    bool inMainGroup = false;
    bool found = false;
    QString exec;
    QString hidden;
    QString gnomeEnabled;
};

EntryValues readEntry(const QByteArray &content)
{
    EntryValues values;
    const QList<QByteArray> lines = content.split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            values.inMainGroup = trimmed == QStringLiteral("[Desktop Entry]");
            values.found = values.found || values.inMainGroup;
            continue;
        }
        if (!values.inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Exec"))
            values.exec = value;
        else if (key == QStringLiteral("Hidden"))
            values.hidden = value;
        else if (key == QStringLiteral("X-GNOME-Autostart-enabled"))
            values.gnomeEnabled = value;
    }
    return values;
}

} // namespace

QString desktopExecArgument(const QString &argument, bool alwaysQuote)
{
    QString out;
    if (!alwaysQuote && !needsQuotes(argument)) {
        out = argument;
    } else {
        out += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    // A field code would let the launcher put text of its own into the command.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}

QString desktopStringEscaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

XdgAutostart::XdgAutostart(QString appName, QString programPath, QStringList arguments)
    : m_appName(std::move(appName)),
      m_programPath(std::move(programPath)),
      m_arguments(std::move(arguments))
{
}

QString XdgAutostart::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The rules ignore a relative value.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + kEntryFile;
}

QString XdgAutostart::execLine() const
{
    // The program is always quoted, so that the line reads the same whatever the path holds.
    QStringList parts{desktopExecArgument(m_programPath, true)};
    for (const QString &argument : m_arguments)
        parts << desktopExecArgument(argument);
    return desktopStringEscaped(parts.join(QLatin1Char(' ')));
}

QByteArray XdgAutostart::entryText() const
{
    // Newlines in the name would start new keys.
    const QString name = desktopStringEscaped(m_appName);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                             .arg(name, execLine());
    return text.toUtf8();
}

QCoro::Task<bool> XdgAutostart::isEnabled()
{
    const QString path = entryPath();
    QFile file(path);
    if (!file.exists())
        co_return false;
    if (!file.open(QIODevice::ReadOnly))
        throw AutostartException("cannot read the autostart entry " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    const EntryValues values = readEntry(file.readAll());
    if (!values.found || values.exec != execLine())
        co_return false;
    // The session's own switch for an entry, as a user sets it in its start-up settings.
    if (values.hidden.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        co_return false;
    if (values.gnomeEnabled.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        co_return false;
    co_return true;
}

QCoro::Task<void> XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw AutostartException("cannot remove the autostart entry " + path.toStdString()
                                     + ": " + file.errorString().toStdString());
        co_return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw AutostartException("cannot create the folder " + folder.toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AutostartException("cannot write the autostart entry " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    file.write(entryText());
    if (!file.commit())
        throw AutostartException("cannot write the autostart entry " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    co_return;
}

} // namespace pelnor
