/*
 * Describes loopback mail servers that run outside the test process. The KEY=VALUE file named by
 * an environment variable is read and checked once, and the result is cached for the whole
 * program, whether it succeeded or failed. check() reports whether the servers can be used, and
 * instance() hands out the loaded values. The mailbox helpers all go through doveadm(), which runs
 * doveadm against DOVECOT_CONF and throws on any failure. newAccount() writes passwd files for the
 * servers to read, and smtpDeliveries() reads back what the SMTP server stored.
 */
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpServer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace pelnor::test {

namespace {

constexpr auto kEnvVariable = "PELNOR_TEST_SERVERS";

// Each of these must be present with a non-empty value. Other keys, such as DOVECOT_NS_CONF, are
// optional.
const char *const kRequiredKeys[] = {
    "HOST", "ALT_HOST", "IMAP_STARTTLS_PORT", "IMAP_TLS_PORT", "IMAP_BASIC_STARTTLS_PORT",
    "IMAP_BASIC_TLS_PORT", "SMTP_STARTTLS_PORT", "SMTP_TLS_PORT", "ALICE_USER", "ALICE_PASSWORD",
    "ALICE_ADDRESS", "BOB_USER", "BOB_PASSWORD", "BOB_ADDRESS", "SMTP_REJECT_PREFIX", "CA_FILE",
    "ACCOUNTS_DIR", "SMTP_OUT_DIR", "DOVECOT_CONF",
};

bool inCi()
{
    // Case and surrounding spaces are ignored, so "TRUE " counts as set, while "", "0" and "false"
    // do not.
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

QString randomHex(int bytes)
{
    // Each byte becomes two hex digits, so randomHex(3) gives 6 characters.
    QByteArray raw(bytes, '\0');
    for (char &c : raw)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QStringList lines(const QByteArray &output)
{
    QStringList result;
    for (const QByteArray &line : output.split('\n')) {
        // Lines holding only whitespace are dropped; kept lines are not trimmed.
        if (!line.trimmed().isEmpty())
            result.append(QString::fromUtf8(line));
    }
    return result;
}

} // namespace

struct TestServers::Loaded {
    // Null unless check.availability is available.
    std::unique_ptr<TestServers> servers;
    Check check;
};

TestServers::TestServers(QHash<QString, QString> values, QList<QSslCertificate> ca)
    : m_values(std::move(values)), m_caCertificates(std::move(ca))
{
}

const TestServers::Loaded &TestServers::loaded()
{
    // The lambda runs only on the first call; every later call returns the same result without
    // reading the file again.
    static const Loaded state = [] {
        Loaded result{nullptr, {Availability::fail, {}}};
        const QString path = qEnvironmentVariable(kEnvVariable);
        if (path.isEmpty()) {
            // Without the variable, local runs skip and CI runs fail.
            result.check.availability = inCi() ? Availability::fail : Availability::skip;
            result.check.reason =
                std::string("the loopback mail servers are not there: ") + kEnvVariable +
                " is not set (bash scripts/test starts them; by hand: tests/servers/start DIR and "
                "export " + kEnvVariable + "=DIR/servers.env)" +
                (inCi() ? "; CI is set, so this fails" : "");
            return result;
        }
        const auto unusable = [&](const QString &why) {
            result.check.reason =
                QStringLiteral("%1=%2 is unusable: %3").arg(kEnvVariable, path, why).toStdString();
            // availability is still fail here, so only the reason changes.
            return std::move(result);
        };
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return unusable(file.errorString());
        QHash<QString, QString> values;
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            QString line = QString::fromUtf8(file.readLine());
            while (line.endsWith(u'\n') || line.endsWith(u'\r'))
                line.chop(1);
            if (line.trimmed().isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype equals = line.indexOf(u'=');
            // A missing '=' gives -1 and an empty key gives 0, and both are rejected. Only the
            // first '=' splits, so "A=b=c" yields key A with value "b=c". A later duplicate key
            // overwrites the earlier one.
            if (equals <= 0)
                return unusable(QStringLiteral("line %1 is not KEY=VALUE").arg(number));
            values.insert(line.left(equals), line.mid(equals + 1));
        }
        for (const char *key : kRequiredKeys) {
            if (values.value(QString::fromLatin1(key)).isEmpty())
                return unusable(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // This covers optional port keys too. toUShort gives 0 for text that is not a number
            // or is above 65535, so "70000" is rejected.
            if (it.key().endsWith(QLatin1String("_PORT")) && it.value().toUShort() == 0)
                return unusable(QStringLiteral("%1 is not a port").arg(it.key()));
        }
        const QList<QSslCertificate> ca =
            QSslCertificate::fromPath(values.value(QStringLiteral("CA_FILE")), QSsl::Pem);
        if (ca.isEmpty())
            return unusable(QStringLiteral("no certificate in CA_FILE"));
        // make_unique cannot reach the private constructor, so plain new is used.
        result.servers.reset(new TestServers(std::move(values), ca));
        result.check = {Availability::available, {}};
        return result;
    }();
    return state;
}

TestServers::Check TestServers::check()
{
    return loaded().check;
}

const TestServers &TestServers::instance()
{
    const Loaded &state = loaded();
    // Callers that skip check() get the same reason as an exception.
    if (!state.servers)
        throw std::runtime_error(state.check.reason);
    return *state.servers;
}

TestAccount TestServers::account(const QString &prefix) const
{
    return {value(prefix + QLatin1String("_USER")), value(prefix + QLatin1String("_PASSWORD")),
            value(prefix + QLatin1String("_ADDRESS"))};
}

TestAccount TestServers::alice() const
{
    return account(QStringLiteral("ALICE"));
}

TestAccount TestServers::bob() const
{
    return account(QStringLiteral("BOB"));
}

TestAccount TestServers::newAccount() const
{
    // One passwd-file per account, which Dovecot and the SMTP server read on the next login.
    // Test programs run in parallel: the file is created exclusively.
    static std::atomic<int> counter{0};
    const QDir accounts(value(QStringLiteral("ACCOUNTS_DIR")));
    // Names combine the process id, a per-process counter and random hex. An existing file means
    // another process took the name, so the loop tries again, up to 20 times; any other open error
    // throws at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString user = QStringLiteral("t%1-%2-%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++counter)
                                 .arg(randomHex(3));
        QFile file(accounts.filePath(user));
        // NewOnly makes the open fail if the file already exists, so two processes can never share
        // an account. The owner may read and write it, and the group may only read it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner |
                       QFile::WriteOwner | QFile::ReadGroup)) {
            if (file.exists())
                continue;
            throw failure(QStringLiteral("cannot create %1: %2")
                              .arg(file.fileName(), file.errorString()));
        }
        const QString password = randomHex(12);
        // The line is "user:{PLAIN}password", with a 24-character hex password.
        const QByteArray line = (user + QLatin1String(":{PLAIN}") + password + u'\n').toUtf8();
        if (file.write(line) != line.size() || !file.flush())
            throw failure(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return {user, password, user + QLatin1String("@localhost")};
    }
    throw failure(QStringLiteral("no free account name in %1").arg(accounts.path()));
}

TestServers TestServers::namespaceServer() const
{
    const QString conf = value(QStringLiteral("DOVECOT_NS_CONF"));
    // Without DOVECOT_NS_CONF, or with a namespace TLS port of 0, there is no second server to
    // point at.
    if (conf.isEmpty() || imapNsTlsPort() == 0)
        throw failure(QStringLiteral("servers.env has no namespace Dovecot (IMAP_NS_TLS_PORT, "
                                     "DOVECOT_NS_CONF): start the servers again"));
    QHash<QString, QString> values = m_values;
    // Only DOVECOT_CONF changes in the copy, so doveadm calls made on it reach the namespace
    // server.
    values.insert(QStringLiteral("DOVECOT_CONF"), conf);
    return TestServers(std::move(values), m_caCertificates);
}

QSslConfiguration TestServers::sslConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replacing the list also stops Qt from loading the system's roots on demand.
    configuration.setCaCertificates(m_caCertificates);
    // The peer's certificate is checked against m_caCertificates alone.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QList<SmtpDelivery> TestServers::smtpDeliveries() const
{
    // The server writes NAME.eml, then NAME.json; names sort by arrival.
    const QDir dir(smtpOutDir());
    QList<SmtpDelivery> result;
    // Listing by .json means a delivery shows up only once its envelope has been written. Sorting
    // by name keeps the order of arrival.
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile json(dir.filePath(name));
        if (!json.open(QIODevice::ReadOnly))
            throw failure(QStringLiteral("cannot read %1").arg(json.fileName()));
        // JSON that cannot be parsed gives an empty object, so the envelope fields come out empty
        // rather than throwing.
        const QJsonObject envelope = QJsonDocument::fromJson(json.readAll()).object();
        SmtpDelivery delivery;
        delivery.mailFrom = envelope.value(QLatin1String("mail_from")).toString();
        for (const QJsonValue &to : envelope.value(QLatin1String("rcpt_tos")).toArray())
            delivery.recipients.append(to.toString());
        delivery.authUser = envelope.value(QLatin1String("auth_user")).toString();
        delivery.emlPath = dir.filePath(envelope.value(QLatin1String("eml")).toString());
        QFile eml(delivery.emlPath);
        if (!eml.open(QIODevice::ReadOnly))
            throw failure(QStringLiteral("cannot read %1").arg(delivery.emlPath));
        delivery.data = eml.readAll();
        result.append(delivery);
    }
    return result;
}

QByteArray TestServers::doveadm(const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    process.setProgram(QStringLiteral("doveadm"));
    // The -c option comes before the subcommand, so every call uses the configured server.
    process.setArguments(QStringList{QStringLiteral("-c"), value(QStringLiteral("DOVECOT_CONF"))} +
                         arguments);
    process.start();
    const QString command = QLatin1String("doveadm ") + arguments.join(u' ');
    if (!process.waitForStarted(10000))
        throw failure(QStringLiteral("%1 did not start: %2").arg(command, process.errorString()));
    if (!input.isEmpty())
        process.write(input);
    // Closing stdin even when there is no input lets a doveadm that reads stdin see the end of it.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        // A hung process is killed and reaped before the throw.
        process.kill();
        process.waitForFinished(5000);
        throw failure(QStringLiteral("%1 did not finish within 60 s").arg(command));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw failure(QStringLiteral("%1 failed (exit %2): %3")
                          .arg(command)
                          .arg(process.exitCode())
                          .arg(QString::fromUtf8(process.readAllStandardError()).trimmed()));
    }
    return process.readAllStandardOutput();
}

QStringList TestServers::mailboxes(const QString &user) const
{
    return lines(doveadm({QStringLiteral("mailbox"), QStringLiteral("list"), QStringLiteral("-u"),
                          user}));
}

void TestServers::resetMailbox(const QString &user) const
{
    // Takes the names by value, drops INBOX and returns a sorted copy.
    const auto notInbox = [](QStringList names) {
        names.removeAll(QStringLiteral("INBOX"));
        // Children before their parents.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            // Deeper names go first, and names of equal depth sort in descending order; for
            // example, a, a/b and a/b/c become a/b/c, a/b, a.
            return a.count(u'/') != b.count(u'/') ? a.count(u'/') > b.count(u'/') : a > b;
        });
        return names;
    };
    const QStringList boxes = notInbox(mailboxes(user));
    if (!boxes.isEmpty()) {
        // All the mailboxes are deleted in one call, in children-first order.
        doveadm(QStringList{QStringLiteral("mailbox"), QStringLiteral("delete"),
                            QStringLiteral("-s"), QStringLiteral("-u"), user} +
                boxes);
    }
    // Subscriptions are listed again after the deletion, because they can name mailboxes that do
    // not exist.
    const QStringList subscribed = notInbox(lines(doveadm(
        {QStringLiteral("mailbox"), QStringLiteral("list"), QStringLiteral("-s"),
         QStringLiteral("-u"), user})));
    if (!subscribed.isEmpty()) {
        doveadm(QStringList{QStringLiteral("mailbox"), QStringLiteral("unsubscribe"),
                            QStringLiteral("-u"), user} +
                subscribed);
    }
    // INBOX is emptied rather than deleted.
    doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user, QStringLiteral("mailbox"),
             QStringLiteral("INBOX"), QStringLiteral("all")});
}

void TestServers::createMailbox(const QString &user, const QString &mailbox) const
{
    doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-s"),
             QStringLiteral("-u"), user, mailbox});
}

QList<quint32> TestServers::uids(const QString &user, const QString &mailbox) const
{
    // Output lines: "<mailbox guid> <uid>".
    QList<quint32> result;
    const QStringList found = lines(doveadm({QStringLiteral("search"), QStringLiteral("-u"), user,
                                             QStringLiteral("mailbox"), mailbox,
                                             QStringLiteral("all")}));
    for (const QString &line : found) {
        bool ok = false;
        // The second space-separated field is taken as the UID. A line whose second field is not a
        // number throws.
        const quint32 uid = line.section(u' ', 1, 1).toUInt(&ok);
        if (!ok)
            throw failure(QStringLiteral("doveadm search printed \"%1\"").arg(line));
        result.append(uid);
    }
    // Ascending order, so the last entry is the highest UID; an empty mailbox gives an empty list.
    std::sort(result.begin(), result.end());
    return result;
}

quint32 TestServers::addMessage(const QString &user, const QString &mailbox,
                                const QByteArray &message, const QStringList &flags) const
{
    doveadm({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), mailbox},
            message);
    // A saved message gets the highest UID of its mailbox.
    const QList<quint32> all = uids(user, mailbox);
    if (all.isEmpty())
        throw failure(QStringLiteral("doveadm save left %1 empty").arg(mailbox));
    const quint32 uid = all.last();
    if (!flags.isEmpty()) {
        // All the flags go to doveadm as one space-separated argument.
        doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user,
                 flags.join(u' '), QStringLiteral("mailbox"), mailbox, QStringLiteral("uid"),
                 QString::number(uid)});
    }
    return uid;
}

QStringList TestServers::flags(const QString &user, const QString &mailbox, quint32 uid) const
{
    // Output: "flags=\Seen \Recent"; \Recent belongs to the session, not to the message.
    const QByteArray output =
        doveadm({QStringLiteral("-f"), QStringLiteral("flow"), QStringLiteral("fetch"),
                 QStringLiteral("-u"), user, QStringLiteral("flags"), QStringLiteral("mailbox"),
                 mailbox, QStringLiteral("uid"), QString::number(uid)})
            .trimmed();
    // The output is trimmed first, so empty output, meaning no such message, fails this test.
    if (!output.startsWith("flags="))
        throw failure(QStringLiteral("no message with UID %1 in %2").arg(uid).arg(mailbox));
    QStringList result =
        QString::fromUtf8(output.mid(6)).split(u' ', Qt::SkipEmptyParts);
    result.removeAll(QStringLiteral("\\Recent"));
    return result;
}

quint16 closedPort()
{
    // The port was free when it was picked and nothing listens on it when it is returned. If
    // listen fails, serverPort() gives 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace pelnor::test
