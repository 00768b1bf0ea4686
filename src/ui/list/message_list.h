#pragma once
// The message list pane: the search bar or the selection bar, the title, the sync line, the
// offline box, and the rows of the selected folder, of all inboxes or of a search, newest first,
// as a live view of the store.
//
// It pages by raising the query's limit by 100 and, at the end of what is stored, asks the
// mailbox service for older mail; it keeps the reading position when rows arrive above it.

#include "store/message_row.h"
#include "ui/list/message_list_view.h"
#include "ui/list/message_tile.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace pelnor {

class EmptyState;
class IconButton;
class ListTitle;
class MailSearch;
class MailSearchBar;
class MailStore;
class MailboxService;
class MessageActionBar;
class MessageListModel;
class MessageSelection;
class MessageWatch;
class OfflineAlert;
class ProgressLine;
class UiServices;

class MessageList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = MessageTile::kHeight;
    static constexpr int kPageSize = 100;
    // Paging starts this close to the end: four rows.
    static constexpr int kPagingReach = 4 * kRowHeight;

    // The services must outlive the list.
    explicit MessageList(UiServices &services, QWidget *parent = nullptr);
    ~MessageList() override;

    MessageListView *view() const { return m_view; }
    MessageListModel *model() const { return m_model; }

    // What the list shows and how far it pages.
    const QList<MessageRow> &shownRows() const { return m_shownRows; }
    bool loaded() const { return m_loaded; }
    int limit() const { return m_limit; }
    bool noOlder() const { return m_noOlder; }
    bool loadingOlder() const { return m_loadingOlder; }

    // Some sync runs, or an account has neither folders nor an error yet.
    static bool firstLoadInProgress(const MailboxService &mailbox);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct QueryKey {
        std::optional<qint64> folderId;
        QString text; // trimmed; empty while not searching
        bool everywhere = false;

        bool operator==(const QueryKey &) const = default;
    };

    QueryKey currentKey() const;
    void onMailbox();
    void subscribe();
    void onRows(MessageWatch *watch, const QList<MessageRow> &rows);
    void onWatchFailed(MessageWatch *watch);
    void checkMore();
    void more();
    void tap(int index, Qt::KeyboardModifiers modifiers);
    void longPress(int index);
    void keyMove(MessageListView::KeyMove move, bool extend);
    void setCursor(int index);
    void toggleFlag(int index);
    void swiped(int index, bool towardsEnd);
    void pulled();
    QCoro::Task<void> fetchOlder(quint64 ticket);
    QCoro::Task<void> swipeAction(MessageRow row, bool towardsEnd);
    QCoro::Task<void> refreshPulled();
    bool swipeAllowed() const;

    void rebuild();
    void rebuildHeader();
    void rebuildTitle();
    void rebuildBody();
    void retranslate();

    MailStore &m_store;
    MailboxService &m_mailbox;
    MailSearch &m_search;
    MessageSelection &m_selection;
    UiServices &m_services;

    // The pane.
    QWidget *m_top;
    QPointer<MailSearchBar> m_searchBar;
    QWidget *m_selectionBar;
    QLabel *m_selectionCount;
    IconButton *m_selectionClear;
    MessageActionBar *m_actionBar;
    QWidget *m_titleRow;
    ListTitle *m_title;
    ProgressLine *m_progress;
    OfflineAlert *m_offline;
    QStackedWidget *m_body;
    MessageListModel *m_model;
    MessageListView *m_view;
    QWidget *m_loadingView;
    QLabel *m_loadingText;
    EmptyState *m_empty;
    EmptyState *m_searchEmpty;
    QWidget *m_blank;

    // The query and what it delivered.
    std::unique_ptr<MessageWatch> m_watch;
    QList<MessageRow> m_shownRows;
    bool m_loaded = false;
    int m_limit = kPageSize;
    bool m_noOlder = false;
    bool m_loadingOlder = false;
    std::optional<QueryKey> m_queryKey;
    // Counts key changes, so a late answer for an older key changes nothing.
    quint64 m_keyTicket = 0;
    // The current watch has not delivered yet: its query (or the one it waits for) runs.
    bool m_awaitingRows = false;
    bool m_olderRowsDue = false; // a server page added rows the watch has not delivered yet
    quint64 m_deliveries = 0;    // rows the watch delivered, counted
    // A newer key or limit waits for the running query to end.
    bool m_resubscribe = false;
    // After an older-mail fetch failed: the last clean sync then; the server is asked again
    // once a later clean sync has run.
    std::optional<std::optional<QDateTime>> m_olderFailedAt;
    // The row the keys move from: the last one tapped or walked to, or else the open one. When it
    // has left the list, the keys go on from the place it held.
    std::optional<qint64> m_cursorId;
    int m_cursorIndex = -1;
    std::optional<qint64> m_seenOpenId;
};

} // namespace pelnor
