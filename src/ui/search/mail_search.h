#pragma once
// The search state of every screen: the text as typed, the scope, and the server half that
// fetches hits not stored yet into the store, from where the filtered list shows them.
//
// Every change of the text or the scope, and every server search, raises the generation; a
// running server search checks it before each account, folder and header and stops when it has
// been overtaken, leaving the flags to the newer change.

#include "mail/account.h"
#include "mail/mail_backend.h"
#include "store/local_folder.h"
#include "store/message_query.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace pelnor {

class Authenticator;
class MailStore;

class MailSearch : public QObject
{
    Q_OBJECT
public:
    // At most this many folders per account and missing messages per folder per server search.
    static constexpr int kMaxFolders = 15;
    static constexpr int kMaxFetched = 30;

    // The store and the authenticator must outlive the service. Backends are made with the
    // 30-second time-out.
    MailSearch(MailStore &store, MailBackendFactory backends, Authenticator &authenticator,
               QObject *parent = nullptr);

    QString text() const { return m_text; }
    bool everywhere() const { return m_everywhere; }
    bool serverSearching() const { return m_serverSearching; }
    bool serverFailed() const { return m_serverFailed; }
    int focusRequests() const { return m_focusRequests; }
    int generation() const { return m_generation; }
    // The trimmed text is not empty.
    bool active() const;

    void setText(const QString &text);
    void setEverywhere(bool everywhere);
    // Asks the search field for the keyboard focus.
    void show();

    // The list's query for the trimmed text: every folder when everywhere, else the selected
    // folder, else every inbox.
    MessageQuery query(std::optional<qint64> selectedFolderId, int limit) const;
    // Searches the wanted folders of every account on its server; ends when done or overtaken.
    QCoro::Task<void> searchServer(std::optional<qint64> selectedFolderId);

    // The folders of an account that a server search looks at (never a \Noselect one).
    static QList<LocalFolder> wanted(const QList<LocalFolder> &folders, bool everywhere,
                                     std::optional<qint64> selectedFolderId);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> searchAccount(Account account, QList<LocalFolder> folders, QString text,
                                    int generation);
    QCoro::Task<bool> searchFolders(MailBackend &backend, Account account,
                                    QList<LocalFolder> folders, QString text, int generation);

    MailStore &m_store;
    MailBackendFactory m_backends;
    Authenticator &m_authenticator;
    QString m_text;
    bool m_everywhere = false;
    bool m_serverSearching = false;
    bool m_serverFailed = false;
    int m_focusRequests = 0;
    int m_generation = 0;
};

} // namespace pelnor
