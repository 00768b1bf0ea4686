/*
 * Checks how PasswordAuthenticator builds credentials from an account and a FakeCredentialStore
 * keyed by account id. The user name comes from the account's login rather than its email, and the
 * password comes from the store. A missing or empty stored password becomes a MailException of
 * kind authFailed. An error thrown by the store reaches the caller as the same
 * CredentialStoreError, with its code and message kept. Each test runs the coroutine to completion
 * with syncWait.
 */
#include "accounts/password_authenticator.h"

#include "support/fake_credential_store.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// The id must match the key the tests insert into the store. The login differs from the email so
// the first test can tell which of the two became the user name.
Account account()
{
    Account a;
    a.id = QStringLiteral("acc-1");
    a.email = QStringLiteral("alice@example.org");
    a.login = QStringLiteral("alice.login");
    return a;
}

} // namespace

TEST(PasswordAuthenticator, PairsTheLoginWithTheStoredPassword)
{
    FakeCredentialStore store;
    store.passwords.insert(QStringLiteral("acc-1"), QStringLiteral("pw"));
    PasswordAuthenticator authenticator(store);

    const Credentials credentials = syncWait(authenticator.credentialsFor(account()));

    EXPECT_EQ(credentials.user, QStringLiteral("alice.login"));
    EXPECT_TRUE(credentials.password == QStringLiteral("pw"));
}

TEST(PasswordAuthenticator, MissingOrEmptyPasswordIsAFailedLogin)
{
    // There are two cases: no entry at all, and an entry holding an empty string. Both must fail
    // in the same way with the same detail text.
    for (const std::optional<QString> &stored : {std::optional<QString>(), std::optional(QString())}) {
        FakeCredentialStore store;
        if (stored)
            store.passwords.insert(QStringLiteral("acc-1"), *stored);
        PasswordAuthenticator authenticator(store);
        try {
            syncWait(authenticator.credentialsFor(account()));
            ADD_FAILURE() << "expected a failure";
        } catch (const MailException &e) {
            EXPECT_EQ(e.kind(), MailErrorKind::authFailed);
            EXPECT_EQ(e.detail(), QStringLiteral("no password"));
        }
    }
}

TEST(PasswordAuthenticator, StoreFailurePassesUnchanged)
{
    FakeCredentialStore store;
    store.failure = CredentialStoreError(5, QStringLiteral("No keychain service available"));
    PasswordAuthenticator authenticator(store);
    try {
        syncWait(authenticator.credentialsFor(account()));
        ADD_FAILURE() << "expected a failure";
    } catch (const CredentialStoreError &e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_EQ(e.message(), QStringLiteral("No keychain service available"));
    }
}
