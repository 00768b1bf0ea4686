/*
 * Checks ServerConfig equality, hashing and its host:port/security text, the parsing of security
 * names, and Account::copyWith, which returns a copy of an account with the given fields replaced.
 */
#include "mail/account.h"

#include <gtest/gtest.h>

using namespace pelnor;

TEST(AccountModel, ServerConfigAndCopyWith)
{
    const ServerConfig a{QStringLiteral("imap.x.org"), 993, Security::ssl};
    EXPECT_EQ(a, (ServerConfig{QStringLiteral("imap.x.org"), 993, Security::ssl}));
    EXPECT_NE(a, (ServerConfig{QStringLiteral("imap.x.org"), 993, Security::starttls}));
    EXPECT_EQ(qHash(a), qHash(ServerConfig{QStringLiteral("imap.x.org"), 993, Security::ssl}));
    EXPECT_EQ(a.toString(), QStringLiteral("imap.x.org:993/ssl"));
    EXPECT_EQ(securityFromName(QStringLiteral("starttls")), Security::starttls);
    // Parsing the name plain yields Security::ssl.
    EXPECT_EQ(securityFromName(QStringLiteral("plain")), Security::ssl);

    Account account;
    account.id = QStringLiteral("acc1");
    account.email = QStringLiteral("me@x.org");
    account.signature = QStringLiteral("legacy");
    account.notify = true;
    // With no arguments copyWith keeps the email yet leaves signature empty, so the legacy
    // signature is not carried into the copy.
    const Account same = account.copyWith();
    EXPECT_EQ(same.signature, QString());
    EXPECT_EQ(same.email, account.email);
    const Account changed = account.copyWith(QStringLiteral("Me"), false);
    EXPECT_EQ(changed.displayName, QStringLiteral("Me"));
    EXPECT_FALSE(changed.notify);
    EXPECT_EQ(account.toString(), QStringLiteral("Account(acc1, me@x.org)"));
}
