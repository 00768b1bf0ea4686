#pragma once

#include <QString>
#include <QStringList>

#include "desktop/autostart_controller.h"

namespace pelnor {

// A desktop entry in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), the form that
// freedesktop sessions start at login.
class XdgAutostart final : public AutostartController
{
public:
    // The name shown by the session's start-up settings, the program's absolute path and the
    // arguments it gets at login (each plain, without quoting).
    XdgAutostart(QString appName, QString programPath, QStringList arguments);

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<void> setEnabled(bool enabled) override;

    // The entry's file, from the environment at the time of the call.
    static QString entryPath();
    // The Exec value as written to the file, quoted and escaped.
    QString execLine() const;
    // The whole entry as written.
    QByteArray entryText() const;

private:
    QString m_appName;
    QString m_programPath;
    QStringList m_arguments;
};

// One argument of an Exec line: quoted when it needs it (or always), "%" doubled. Before the
// string escapes.
QString desktopExecArgument(const QString &argument, bool alwaysQuote = false);
// The escapes of a desktop entry's string values (backslash, newline, tab, carriage return).
QString desktopStringEscaped(const QString &value);

} // namespace pelnor
