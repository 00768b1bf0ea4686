/*
 * Gives each sync engine test a fresh temporary store, an in-memory server and a fake
 * authenticator, all wired into one SyncEngine whose before-sync hook is drainHook. The
 * constructor saves a single account with id "acc" and gives its password to the authenticator, so
 * every helper that reads the store finds that account. fill and header add messages on the server
 * side. folder, rows, storedUids and row read the stored side back, and logged filters the
 * server's operation log. Tests run a sync through sync, which blocks on syncAccount via syncWait.
 */
#pragma once
// An engine over a temporary store and the in-memory server, with one stored account whose
// password the authenticator knows. The queue drain hook only writes "beforeSync" to the log.

#include "support/fake_authenticator.h"
#include "support/fake_mail_backend.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/message_query.h"
#include "sync/sync_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pelnor::test {

class SyncEngineTest : public ::testing::Test
{
protected:
    // pageSize goes straight to the engine, so a derived fixture can pick another page size. The
    // engine is built here from temp, server and authenticator, which works only because those
    // members are declared before engine.
    explicit SyncEngineTest(int pageSize = SyncEngine::kDefaultPageSize)
        : engine(temp.store(), server->factory(), authenticator,
                 [this](Account, MailBackend &) { return drainHook(); }, pageSize)
    {
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("me@example.org");
        account.login = QStringLiteral("me");
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        // The store and the authenticator are both keyed by the same id, so the engine can match
        // the saved account with its password.
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, QStringLiteral("secret"));
    }

    // Records "beforeSync" in the server log, so a test can see where in the exchange the hook
    // ran. If a test has set drainFailure, the hook then rethrows it and the sync sees a failing
    // drain.
    QCoro::Task<void> drainHook()
    {
        server->log << QStringLiteral("beforeSync");
        if (drainFailure)
            std::rethrow_exception(drainFailure);
        co_return;
    }

    static MessageHeader header(const QString &subject, qint64 date, MailFlags flags = {})
    {
        MessageHeader h;
        h.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
        h.subject = subject;
        h.date = date;
        h.flags = flags;
        h.messageId = QStringLiteral("<%1@example.org>").arg(subject);
        return h;
    }

    // Adds count messages "m1".."mN" with ascending dates; returns their uids.
    QList<qint64> fill(const QString &path, int count, MailFlags flags = {})
    {
        QList<qint64> uids;
        FakeFolder *folder = server->folder(path);
        // Numbering continues after the messages already in the folder, and a missing folder
        // counts as empty. For example, a second fill of INBOX after three messages adds subjects
        // "INBOX-m4", "INBOX-m5" and so on, with dates 4000, 5000 and so on.
        const qsizetype base = folder ? folder->messages.size() : 0;
        for (int i = 1; i <= count; ++i) {
            const qint64 n = base + i;
            uids << server->addMessage(path, header(path + QStringLiteral("-m") + QString::number(n),
                                                    1000 * n, flags));
        }
        return uids;
    }

    LocalFolder folder(const QString &path)
    {
        // ADD_FAILURE only records a non-fatal failure, so a missing folder yields a default
        // LocalFolder and the caller goes on with its default id.
        for (const LocalFolder &f : syncWait(temp->folders(account.id))) {
            if (f.path == path)
                return f;
        }
        ADD_FAILURE() << "no stored folder " << path.toStdString();
        return {};
    }

    QList<MessageRow> rows(const QString &path)
    {
        MessageQuery query;
        query.folderId = folder(path).id;
        return syncWait(temp->messages(query));
    }

    QList<qint64> storedUids(const QString &path)
    {
        QList<qint64> uids;
        for (const MessageRow &row : rows(path))
            uids << row.uid;
        // Sorted, so comparisons do not depend on the order in which the store returns rows.
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    MessageRow row(const QString &path, qint64 uid)
    {
        for (const MessageRow &r : rows(path)) {
            if (r.uid == uid)
                return r;
        }
        ADD_FAILURE() << "no stored uid " << uid;
        return {};
    }

    SyncResult sync(std::optional<QString> openFolder = std::nullopt)
    {
        return syncWait(engine.syncAccount(account, openFolder));
    }

    // The log entries of one operation, e.g. "fetchFlags".
    QStringList logged(const QString &operation) const
    {
        QStringList entries;
        for (const QString &entry : server->log) {
            // Matches the bare name, or the name followed by a space, so "fetchFlags INBOX 1"
            // matches "fetchFlags" but an entry whose name merely starts with those letters does
            // not.
            if (entry == operation || entry.startsWith(operation + u' '))
                entries << entry;
        }
        return entries;
    }

    TempMailStore temp;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    FakeAuthenticator authenticator;
    // Null unless a test sets it; once set, drainHook rethrows it on every sync.
    std::exception_ptr drainFailure;
    Account account;
    SyncEngine engine;
};

} // namespace pelnor::test
