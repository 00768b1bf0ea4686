#pragma once
// python3-dbusmock's notification daemon on the test's own session bus, started and stopped by
// the test, with the log of the calls it received.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

namespace pelnor::test {

class NotificationDaemonMock
{
public:
    // Capabilities as one space-separated text; none: the daemon's defaults (with body-markup).
    explicit NotificationDaemonMock(std::optional<QString> capabilities = std::nullopt)
    {
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                              QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                              QStringLiteral("-l"), logPath()};
        if (capabilities)
            arguments << QStringLiteral("-p")
                      << QStringLiteral(R"({"capabilities": "%1"})").arg(*capabilities);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted())
            throw std::runtime_error("python3-dbusmock does not start");
        const bool up = QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            30000);
        if (!up)
            throw std::runtime_error("the notification mock did not come up");
    }

    ~NotificationDaemonMock()
    {
        m_process.terminate();
        m_process.waitForFinished();
        QTest::qWaitFor(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            30000);
    }

    // The method calls received so far, one a line, without the time stamp.
    QStringList calls(const QString &method) const
    {
        QFile file(logPath());
        QStringList out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // Each entry starts with a time stamp; texts with line feeds run over several lines.
        static const QRegularExpression entryStart(QStringLiteral("\n(?=[0-9]+\\.[0-9]+ )"));
        for (const QString &text : QString::fromUtf8(file.readAll()).split(entryStart)) {
            const qsizetype at = text.indexOf(QLatin1Char(' '));
            const QString call = at < 0 ? text : text.mid(at + 1);
            if (call.startsWith(method + QLatin1Char(' ')) || call == method)
                out.append(call.trimmed());
        }
        return out;
    }

    // Waits until the daemon has logged that many calls of the method.
    bool waitForCalls(const QString &method, int count) const
    {
        return QTest::qWaitFor([&] { return calls(method).size() >= count; }, 30000);
    }

    // The daemon sends the signal from its own connection.
    void emitActionInvoked(uint id, const QString &action) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        QVariantList args{QVariant::fromValue(QDBusVariant(id)),
                          QVariant::fromValue(QDBusVariant(action))};
        call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
             << QStringLiteral("us") << QVariant::fromValue(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error(reply.errorMessage().toStdString());
    }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("daemon.log")); }

    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace pelnor::test
