/*
 * Builds the test TLS material once per process. It runs an openssl shell script through bash in a
 * temporary folder, then loads the resulting PEM files into the public members. The folder
 * disappears when the constructor returns, so everything is read before that. trust() then changes
 * the process-wide default TLS configuration.
 */
#include "support/scripted_tls.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <stdexcept>

namespace pelnor::test {

namespace {

// With set -e, bash stops at the first failing command and exits nonzero, which the constructor
// turns into an exception. The script makes P-256 EC keys, an authority, two leaves signed by it
// with the given subjectAltName, and a self-signed localhost certificate.
const char kScript[] = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 7 -subj "/CN=Scripted Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" \
    -days 7 -extfile "$1.ext" 2>/dev/null
}
leaf server "DNS:localhost,IP:127.0.0.1"
leaf otherhost "DNS:other.example"
key selfsigned.key
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -days 7 -subj "/CN=localhost" \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
)";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("scripted TLS: cannot read " + path.toStdString());
    return file.readAll();
}

TlsIdentity identity(const QString &dir, const QString &name)
{
    TlsIdentity result{QSslCertificate(readFile(dir + u'/' + name + QStringLiteral(".pem"))),
                       QSslKey(readFile(dir + u'/' + name + QStringLiteral(".key")), QSsl::Ec)};
    if (result.certificate.isNull() || result.key.isNull())
        throw std::runtime_error("scripted TLS: unreadable " + name.toStdString());
    return result;
}

} // namespace

const ScriptedTls &ScriptedTls::instance()
{
    // A function-local static is built on the first call. If its constructor throws, C++ tries the
    // initialization again on the next call.
    static const ScriptedTls tls;
    return tls;
}

ScriptedTls::ScriptedTls()
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromLatin1(kScript)});
    // A time-out, a crash or a nonzero exit all throw, with openssl's standard error in the
    // message.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        throw std::runtime_error("scripted TLS: openssl failed: "
                                 + openssl.readAllStandardError().toStdString());
    authority = QSslCertificate(readFile(dir.path() + QStringLiteral("/ca.pem")));
    server = identity(dir.path(), QStringLiteral("server"));
    otherHost = identity(dir.path(), QStringLiteral("otherhost"));
    selfSigned = identity(dir.path(), QStringLiteral("selfsigned"));
}

void ScriptedTls::trust() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Every scripted server calls this. The check keeps repeated calls from adding the same
    // authority again.
    if (config.caCertificates().contains(authority))
        return;
    config.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace pelnor::test
