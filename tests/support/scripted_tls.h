#pragma once
// TLS identities for the scripted servers, made once per test program with openssl: a test
// authority, a server certificate it signed for localhost and 127.0.0.1, one it signed for
// another host name, and a self-signed one. trust() adds the authority to the default TLS
// configuration; certificate checks stay on.

#include <QSslCertificate>
#include <QSslKey>

namespace pelnor::test {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

class ScriptedTls
{
public:
    static const ScriptedTls &instance();

    // Makes every socket created afterwards trust the test authority.
    void trust() const;

    QSslCertificate authority;
    TlsIdentity server;
    TlsIdentity otherHost;
    TlsIdentity selfSigned;

private:
    ScriptedTls();
};

} // namespace pelnor::test
