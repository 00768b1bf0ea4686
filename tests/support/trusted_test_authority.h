#pragma once
// Makes the loopback servers' test certificate authority (and nothing else) the trust of Qt's
// default TLS configuration while it lives: for code that takes no roots of its own, such as the
// SMTP sender and the discovery's probes.

#include "support/test_servers.h"

#include <QSslConfiguration>

namespace pelnor::test {

class TrustedTestAuthority
{
public:
    TrustedTestAuthority() : m_before(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }
    ~TrustedTestAuthority() { QSslConfiguration::setDefaultConfiguration(m_before); }

    TrustedTestAuthority(const TrustedTestAuthority &) = delete;
    TrustedTestAuthority &operator=(const TrustedTestAuthority &) = delete;

private:
    QSslConfiguration m_before;
};

} // namespace pelnor::test
