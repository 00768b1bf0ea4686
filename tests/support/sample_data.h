#pragma once
// A mailbox to look at and act on: a temporary store with two accounts, every folder role,
// \Noselect folders, senders and subjects in four languages, unread, flagged and attachment
// rows; the real account service, sync engine, mailbox service, queue and mail actions over the
// in-memory mail server (offline unless told otherwise), and the screen context over them.

#include "accounts/account_service.h"
#include "settings/app_settings.h"
#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/temp_mail_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/context/ui_services.h"

#include <QTemporaryDir>

#include <memory>

namespace pelnor::test {

struct SampleOptions {
    // Whether the second account has an Archive folder too.
    bool secondArchive = false;
    // The time the sample dates are placed around (milliseconds since the epoch).
    qint64 now = 0; // 0: the current time
};

class SampleData
{
public:
    explicit SampleData(SampleOptions options = {});
    ~SampleData();

    SampleData(const SampleData &) = delete;
    SampleData &operator=(const SampleData &) = delete;

    // The first account ("anna", anna@example.org) has INBOX, Sent, Drafts, Trash, Junk, Archive,
    // Projects with Projects/2026, and Lists (\Noselect) with Lists/Qt. The second ("boris",
    // boris@example.ru) has INBOX, Sent, Trash and Junk (and Archive when asked).
    Account anna;
    Account boris;

    LocalFolder folder(const Account &account, const QString &path);
    QList<MessageRow> rowsIn(const Account &account, const QString &path);
    // The rows again as stored now.
    QList<MessageRow> reread(const QList<MessageRow> &rows);
    // Adds a folder to the store (as a sync would) and reloads the mailbox's lists.
    void addFolder(const Account &account, const QString &path, FolderRole role,
                   QStringList attributes = {});
    // A stored message; returns its row.
    MessageRow addMessage(const Account &account, const QString &path, const Address &from,
                          const QString &subject, qint64 date, MailFlags flags = {},
                          bool attachment = false);

    // A further account with only an INBOX (no Trash, Spam or Archive), loaded.
    Account addInboxOnlyAccount(const QString &id);

    // Connections to the mail server fail as without a network (the default), or work.
    void offline();
    void online();

    // Makes the store fail its next calls with a non-mail error (a broken database).
    void breakStore();

    qint64 now() const { return m_now; }

    TempMailStore temp;
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;

private:
    QTemporaryDir m_settingsDir;
    qint64 m_now;
    qint64 m_nextUid = 1;

public:
    std::unique_ptr<AppSettings> settings;
    AccountService accounts;
    PendingQueue queue;
    SyncEngine engine;
    MailboxService mailbox;
    MailActions actions;
    MessageSelection selection;
    UiServices services;

private:
    Account makeAccount(const QString &id, const QString &name, const QString &email, int order);
    void fill(const SampleOptions &options);
};

} // namespace pelnor::test
