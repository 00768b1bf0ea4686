/*
 * Runs the message list pane. It has a header that is either the search bar or the selection bar
 * with its actions, then a title, a sync progress line, an offline alert, and a stacked body that
 * shows the list or a loading, empty, no-results or blank page. Changes from the mailbox and the
 * search reach onMailbox; a new query key resets paging and the cursor and subscribes a fresh
 * store watch. Each delivery from that watch replaces the shown rows while keeping the same
 * message at the scroll position. Scrolling near the end raises the row limit or fetches older
 * mail. Taps, keys, swipes and pulls become selection changes or owned mailbox tasks. Every change
 * ends in rebuild.
 */
#include "ui/list/message_list.h"

#include "l10n/l10n.h"
#include "l10n/list_texts.h"
#include "l10n/ui_texts.h"
#include "store/mail_store.h"
#include "store/message_watch.h"
#include "sync/mailbox_service.h"
#include "ui/actions/message_action_bar.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/display_formats.h"
#include "ui/common/divider.h"
#include "ui/common/empty_state.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/message_selection.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/shell_layout.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"
#include "ui/list/list_title.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/search/mail_search.h"
#include "ui/search/mail_search_bar.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace pelnor {

namespace {

// The enum values are used as indices into m_body, so their order must match the order in which
// the pages are added in the constructor.
enum Page { listPage, loadingPage, emptyPage, searchEmptyPage, blankPage };

// Falls back to the email address when an account has no display name.
QString accountLabel(const Account &account)
{
    return account.displayName.isEmpty() ? account.email : account.displayName;
}

// Sets the Window palette colour and turns on auto-fill, so the widget paints that colour behind
// its children.
void paintBackground(QWidget *widget, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Awaits a task and drops its bool result, so a bool-returning action can be launched where a void
// task is taken.
QCoro::Task<void> ignoreOutcome(QCoro::Task<bool> task)
{
    co_await task;
}

} // namespace

// The view, the pages, the progress line and the offline alert are created without a parent; each
// gets one when it is added to a layout or to m_body.
MessageList::MessageList(UiServices &services, QWidget *parent)
    : QWidget(parent),
      m_store(services.get<MailStore>()),
      m_mailbox(services.get<MailboxService>()),
      m_search(services.get<MailSearch>()),
      m_selection(services.get<MessageSelection>()),
      m_services(services),
      m_top(new QWidget(this)),
      m_selectionBar(new QFrame(m_top)),
      m_selectionCount(new QLabel(m_selectionBar)),
      m_selectionClear(new IconButton(IconName::close, QString(),
                                      QColor::fromRgba(theme::kOnSurface), m_selectionBar)),
      m_actionBar(new MessageActionBar(m_selectionBar)),
      m_titleRow(new QWidget(this)),
      m_title(new ListTitle(m_titleRow)),
      m_progress(new ProgressLine),
      m_offline(new OfflineAlert),
      m_body(new QStackedWidget(this)),
      m_model(new MessageListModel(this)),
      m_view(new MessageListView(m_model)),
      m_loadingView(new QWidget),
      m_loadingText(new QLabel(m_loadingView)),
      m_empty(new EmptyState(QString(), nullptr, 120, QColor::fromRgba(theme::kSurface))),
      m_searchEmpty(new EmptyState(QString(), nullptr, 120, QColor::fromRgba(theme::kSurface))),
      m_blank(new QWidget)
{
    setKey(this, QStringLiteral("list"));
    paintBackground(this, theme::kSurface);
    const AppTheme &theme = AppTheme::light();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. The search bar or the selection bar.
    auto *top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    setKey(m_selectionBar, QStringLiteral("list.selectionBar"));
    paintBackground(m_selectionBar, theme::kPrimaryContainer);
    auto *bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(6, 6, 10, 6);
    bar->setSpacing(6);
    setKey(m_selectionClear, QStringLiteral("list.selectionClear"));
    setKey(m_selectionCount, QStringLiteral("list.selectionCount"));
    theme.applyStyle(m_selectionCount, TextStyle::titleSmall);
    bar->addWidget(m_selectionClear, 0, Qt::AlignVCenter);
    bar->addWidget(m_selectionCount, 0, Qt::AlignVCenter);
    bar->addWidget(m_actionBar, 1, Qt::AlignVCenter);
    m_actionBar->setOneRow(true);
    // Clearing the selection when an action ends brings back the search bar and the title through
    // the selection's changed signal.
    m_actionBar->setOnDone([selection = &m_selection] { selection->clear(); });
    connect(m_selectionClear, &QToolButton::clicked, this, [this] { m_selection.clear(); });
    top->addWidget(m_selectionBar);
    column->addWidget(m_top);

    // 2. The title; the selection bar takes its place while rows are selected.
    setKey(m_title, QStringLiteral("list.title"));
    auto *titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins(16, 6, 16, 8);
    titleRow->addWidget(m_title);
    column->addWidget(m_titleRow);

    // 3. The slot of the sync line.
    auto *slot = new QWidget(this);
    // The slot keeps its 2 px height whether or not the progress line is visible, so showing or
    // hiding the line never shifts the list.
    slot->setFixedHeight(2);
    auto *slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    setKey(m_progress, QStringLiteral("list.progress"));
    m_progress->setFixedHeight(2);
    slotLayout->addWidget(m_progress);
    column->addWidget(slot);

    // 4. The offline box.
    auto *offlineRow = new QVBoxLayout;
    offlineRow->setContentsMargins(12, 6, 12, 6);
    setKey(m_offline, QStringLiteral("list.offline"));
    offlineRow->addWidget(m_offline);
    column->addLayout(offlineRow);

    // 5. The divider.
    column->addWidget(makeDivider(this));

    // 6. The body.
    setKey(m_view, QStringLiteral("list.view"));
    m_body->addWidget(m_view);
    setKey(m_loadingView, QStringLiteral("list.loading"));
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addStretch(1);
    loading->addWidget(new Spinner(32, m_loadingView), 0, Qt::AlignHCenter);
    loading->addSpacing(12);
    theme.applyStyle(m_loadingText, TextStyle::bodyMedium);
    m_loadingText->setAlignment(Qt::AlignCenter);
    loading->addWidget(m_loadingText);
    loading->addStretch(2);
    m_body->addWidget(m_loadingView);
    setKey(m_empty, QStringLiteral("list.empty"));
    m_body->addWidget(m_empty);
    setKey(m_searchEmpty, QStringLiteral("list.searchEmpty"));
    m_body->addWidget(m_searchEmpty);
    setKey(m_blank, QStringLiteral("list.blank"));
    m_body->addWidget(m_blank);
    column->addWidget(m_body, 1);

    m_view->setSwipeAllowed([this] { return swipeAllowed(); });
    connect(m_view, &MessageListView::scrolled, this, &MessageList::checkMore);
    connect(m_view, &MessageListView::rowTapped, this, &MessageList::tap);
    connect(m_view, &MessageListView::rowLongPressed, this, &MessageList::longPress);
    connect(m_view, &MessageListView::flagTapped, this, &MessageList::toggleFlag);
    connect(m_view, &MessageListView::rowSwiped, this, &MessageList::swiped);
    connect(m_view, &MessageListView::refreshPulled, this, &MessageList::pulled);
    connect(m_view, &MessageListView::keyMoved, this, &MessageList::keyMove);

    // onMailbox runs before rebuild, so any reset of the rows, cursor and paging is done before
    // rebuild reads them.
    connect(&m_mailbox, &MailboxService::changed, this, [this] {
        onMailbox();
        rebuild();
    });
    connect(&m_search, &MailSearch::changed, this, [this] {
        onMailbox();
        rebuild();
    });
    // A selection change does not change the query, so it only rebuilds.
    connect(&m_selection, &MessageSelection::changed, this, &MessageList::rebuild);

    retranslate();
    // m_queryKey is empty until this first call, so the first watch is subscribed here.
    onMailbox();
    rebuild();
}

MessageList::~MessageList()
{
    if (m_watch)
        m_watch->cancel();
}

// Returns true while any sync is busy, or while any account has no folders yet and no recorded
// error. With two accounts, one with folders and one with neither folders nor an error, the result
// is still true.
bool MessageList::firstLoadInProgress(const MailboxService &mailbox)
{
    if (mailbox.busy() > 0)
        return true;
    const QMap<QString, MailErrorKind> errors = mailbox.errors();
    for (const Account &account : mailbox.accountList()) {
        if (mailbox.foldersOf(account.id).isEmpty() && !errors.contains(account.id))
            return true;
    }
    return false;
}

// --- the query ------------------------------------------------------------------------------

MessageList::QueryKey MessageList::currentKey() const
{
    QueryKey key;
    key.folderId = m_mailbox.selectedFolderId();
    // The search text and scope join the key only while the search is active, so text left in an
    // inactive search changes nothing.
    if (m_search.active()) {
        key.text = m_search.text().trimmed();
        key.everywhere = m_search.everywhere();
    }
    return key;
}

void MessageList::onMailbox()
{
    const QueryKey key = currentKey();
    // An unchanged key returns at once, so a repeated changed signal does not reset paging or jump
    // the list to the top.
    if (m_queryKey && *m_queryKey == key)
        return;
    m_queryKey = key;
    // The new ticket makes fetchOlder ignore any outcome that belongs to the previous key.
    ++m_keyTicket;
    m_limit = kPageSize;
    m_noOlder = false;
    m_olderRowsDue = false;
    m_olderFailedAt.reset();
    m_loaded = false;
    m_shownRows.clear();
    m_view->setRowsKeepingOffset({}, 0);
    m_selection.clear();
    m_cursorId.reset();
    m_cursorIndex = -1;
    m_view->scrollToTop();
    subscribe();
}

void MessageList::subscribe()
{
    // A query still running would only be followed by another: the newest key waits for it.
    if (m_watch && m_awaitingRows) {
        // onRows and onWatchFailed call subscribe again once m_resubscribe is set and the running
        // query answers.
        m_resubscribe = true;
        return;
    }
    m_resubscribe = false;
    if (m_watch)
        m_watch->cancel();
    m_watch.reset();
    if (!m_queryKey)
        return;
    // With empty search text the mailbox's query is used; otherwise the search's query for the
    // key's folder is used. Both are capped at m_limit.
    const MessageQuery query = m_queryKey->text.isEmpty()
                                   ? m_mailbox.query(m_limit)
                                   : m_search.query(m_queryKey->folderId, m_limit);
    m_watch = m_store.watchMessages(query);
    MessageWatch *watch = m_watch.get();
    // Each handler carries its own watch pointer, so late signals from a replaced watch are
    // dropped by the check in onRows and onWatchFailed.
    connect(watch, &MessageWatch::rowsChanged, this,
            [this, watch](const QList<MessageRow> &rows) { onRows(watch, rows); });
    connect(watch, &MessageWatch::failed, this, [this, watch] { onWatchFailed(watch); });
    // With a closed store, m_awaitingRows stays false, so neither subscribe nor more holds back
    // for this watch.
    m_awaitingRows = m_store.isOpen();
    watch->start();
}

void MessageList::onRows(MessageWatch *watch, const QList<MessageRow> &rows)
{
    if (watch != m_watch.get())
        return;
    m_awaitingRows = false;
    m_olderRowsDue = false;
    // fetchOlder compares this count before and after its fetch to learn whether the rows it added
    // have already arrived.
    ++m_deliveries;
    if (m_resubscribe) {
        // These rows answer a key or limit that has been replaced meanwhile.
        subscribe();
        return;
    }
    m_selection.sync(rows);

    int shift = 0;
    const int offset = m_view->verticalScrollBar()->value();
    // To keep the same message at the scroll position, the row at the current offset is looked up
    // in the new list and the offset moves by the difference. If the row at index 5 is now at
    // index 8, the shift is 3 row heights.
    if (!m_shownRows.isEmpty() && !rows.isEmpty() && m_view->isVisible() && offset > 0) {
        const int i = std::clamp(offset / kRowHeight, 0, static_cast<int>(m_shownRows.size()) - 1);
        const qint64 id = m_shownRows[i].id;
        for (int j = 0; j < rows.size(); ++j) {
            if (rows[j].id == id) {
                shift = (j - i) * kRowHeight;
                break;
            }
        }
    }
    m_shownRows = rows;
    m_loaded = true;
    if (m_cursorId) {
        // When the cursor's row is gone, m_cursorIndex keeps its old value; keyMove reads that as
        // a lost cursor and continues from the same position.
        for (int j = 0; j < rows.size(); ++j) {
            if (rows[j].id == *m_cursorId)
                m_cursorIndex = j;
        }
    }
    m_view->setRowsKeepingOffset(rows, shift);
    rebuild();
}

void MessageList::onWatchFailed(MessageWatch *watch)
{
    // What is shown stays; the next change of the store runs the query again.
    if (watch != m_watch.get())
        return;
    m_awaitingRows = false;
    if (m_resubscribe)
        subscribe();
}

// --- paging ---------------------------------------------------------------------------------

void MessageList::checkMore()
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    // Paging starts once the scroll position is within kPagingReach pixels of the end.
    if (bar->value() >= bar->maximum() - kPagingReach)
        more();
}

void MessageList::more()
{
    // A raised limit counts until its rows are here: the old rows would look like the end.
    if (m_loadingOlder || m_olderRowsDue || !m_loaded || m_awaitingRows || !m_queryKey)
        return;
    // All rows up to the limit are shown, so the store may hold more. The limit grows by one page
    // and the watch restarts; 2 pages' worth of rows shown with a limit of 2 pages gives a limit
    // of 3 pages.
    if (m_shownRows.size() >= m_limit) {
        m_limit += kPageSize;
        subscribe();
        return;
    }
    // Fewer rows than the limit means the store has no more rows. Only the server can add older
    // mail, and only when the list is not a search.
    if (m_noOlder || !m_queryKey->text.isEmpty())
        return;
    // After a failure, only a later clean sync makes another try worth a connection.
    if (m_olderFailedAt && *m_olderFailedAt == m_mailbox.lastSync())
        return;
    m_olderFailedAt.reset();
    m_loadingOlder = true;
    m_model->setSpinner(true);
    // The ticket lets fetchOlder tell whether the key changed while it ran.
    const quint64 ticket = m_keyTicket;
    launchOwned(this, [this, ticket] { return fetchOlder(ticket); });
}

QCoro::Task<void> MessageList::fetchOlder(quint64 ticket)
{
    QPointer<MessageList> self(this);
    MailboxService *mailbox = &m_mailbox;
    // The outcome starts as failed with nothing added, so an exception counts as a failure.
    OlderMail outcome{.added = false, .failed = true};
    const quint64 deliveriesBefore = m_deliveries;
    try {
        outcome = co_await mailbox->loadOlderMail();
    } catch (...) {
        // The outcome stays failed: paging waits for the next sync.
    }
    // Stops here if the list was destroyed during the fetch, before any member is touched.
    if (!self)
        co_return;
    m_loadingOlder = false;
    m_model->setSpinner(false);
    // The fetched rows reach the list through its watch, possibly after this: until they do, the
    // old rows would look like the end and page again.
    if (ticket == m_keyTicket && outcome.added && m_deliveries == deliveriesBefore)
        m_olderRowsDue = true;
    // Only an outcome for the current key changes paging. When nothing was added, a failure
    // records the sync it failed after, and no failure means there is no older mail.
    if (ticket == m_keyTicket && !outcome.added) {
        if (outcome.failed)
            m_olderFailedAt = m_mailbox.lastSync();
        else
            m_noOlder = true;
    }
    rebuild();
}

// --- taps, swipes, pulls --------------------------------------------------------------------

void MessageList::tap(int index, Qt::KeyboardModifiers modifiers)
{
    const MessageRow *found = m_model->rowAt(index);
    // An index that rowAt cannot resolve is ignored.
    if (!found)
        return;
    const MessageRow row = *found;
    setCursor(index);
    // Shift extends a range from an active selection, or starts a selection with this row; Ctrl or
    // Meta, or any tap while a selection is active, toggles the row.
    if (modifiers & Qt::ShiftModifier) {
        if (m_selection.active())
            m_selection.selectRange(row, m_shownRows);
        else
            m_selection.toggle(row);
    } else if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        m_selection.toggle(row);
    } else if (m_selection.active()) {
        m_selection.toggle(row);
    } else {
        // This is set before opening, so rebuild treats the open row as already seen and does not
        // move the cursor.
        m_seenOpenId = row.id;
        MailboxService *mailbox = &m_mailbox;
        launchOwned(this, [mailbox, row] { return mailbox->open(row); });
    }
}

void MessageList::longPress(int index)
{
    if (const MessageRow *row = m_model->rowAt(index))
        m_selection.toggle(*row);
}

void MessageList::toggleFlag(int index)
{
    const MessageRow *found = m_model->rowAt(index);
    if (!found)
        return;
    QList<MessageRow> rows;
    rows.append(*found);
    launchOwned(this, [this, rows] { return ignoreOutcome(MessageActionsUi::toggleFlag(this, rows)); });
}

void MessageList::setCursor(int index)
{
    m_cursorIndex = index;
    // QList::value tolerates an index outside the list, where indexing with [] would not.
    m_cursorId = m_shownRows.value(index).id;
}

void MessageList::keyMove(MessageListView::KeyMove move, bool extend)
{
    using KeyMove = MessageListView::KeyMove;
    const int count = static_cast<int>(m_shownRows.size());
    if (count == 0)
        return;
    const std::optional<MessageRow> open = m_mailbox.openRow();
    int from = -1;
    // The start position is the cursor's row, and failing that, the open message's row.
    for (int i = 0; i < count && from < 0; ++i) {
        if (m_cursorId && m_shownRows[i].id == *m_cursorId)
            from = i;
    }
    for (int i = 0; i < count && from < 0 && open; ++i) {
        if (m_shownRows[i].id == open->id)
            from = i;
    }
    // A cursor row that went (deleted, moved) leaves the next message in its place.
    const bool lost = from < 0 && m_cursorIndex >= 0;
    int to = 0;
    switch (move) {
    case KeyMove::previous:
        // If the cursor row at index 4 was deleted, the move is treated as lost: next goes to 4,
        // the row that moved up into its place, and previous goes to 3. With no cursor and no open
        // row, both go to 0.
        to = from >= 0 ? from - 1 : lost ? m_cursorIndex - 1 : 0;
        break;
    case KeyMove::next:
        to = from >= 0 ? from + 1 : lost ? m_cursorIndex : 0;
        break;
    case KeyMove::first:
        to = 0;
        break;
    case KeyMove::last:
        to = count - 1;
        break;
    }
    // Clamping keeps the target inside the list: previous from row 0 stays at 0, and next from the
    // last row stays there.
    to = std::clamp(to, 0, count - 1);
    const MessageRow target = m_shownRows[to];
    if (extend) {
        // As Shift-click: the first step selects the row it starts from, which anchors the range.
        if (!m_selection.active()) {
            m_selection.toggle(from >= 0 ? m_shownRows[from] : target);
            if (from >= 0 && to != from)
                m_selection.extendTo(target, m_shownRows);
        } else {
            m_selection.extendTo(target, m_shownRows);
        }
    } else {
        const bool hadSelection = m_selection.active();
        m_selection.clear();
        // The search bar that comes back takes the focus on its first turn; the keys stay here.
        if (hadSelection)
            QTimer::singleShot(0, m_view, [view = m_view] { view->setFocus(Qt::OtherFocusReason); });
        // The message is opened only when it is not already open, so moving onto the open message
        // leaves it as it is.
        if (!open || open->id != target.id) {
            m_seenOpenId = target.id;
            MailboxService *mailbox = &m_mailbox;
            launchOwned(this, [mailbox, target] { return mailbox->open(target); });
        }
    }
    // The cursor follows every move, whether the move selected or opened a row.
    setCursor(to);
    m_view->scrollTo(m_model->index(to));
}

bool MessageList::swipeAllowed() const
{
    // Swipes are allowed only in the stacked single-pane layout, and only while no rows are
    // selected.
    return ShellLayout::forWidth(window()->width()) == ShellLayout::stack && !m_selection.active();
}

void MessageList::swiped(int index, bool towardsEnd)
{
    const MessageRow *found = m_model->rowAt(index);
    if (!found) {
        // A row that is gone cannot be acted on, so the view is slid back at once.
        m_view->slideBack();
        return;
    }
    const MessageRow row = *found;
    launchOwned(this, [this, row, towardsEnd] { return swipeAction(row, towardsEnd); });
}

QCoro::Task<void> MessageList::swipeAction(MessageRow row, bool towardsEnd)
{
    QPointer<MessageList> self(this);
    QList<MessageRow> rows;
    rows.append(row);
    std::exception_ptr failure;
    try {
        if (towardsEnd)
            co_await MessageActionsUi::toggleRead(this, rows);
        else
            co_await MessageActionsUi::deleteMessages(this, rows);
    } catch (...) {
        failure = std::current_exception();
    }
    // The row never leaves by the swipe itself: it goes, or changes, when the store says so.
    if (self)
        m_view->slideBack();
    if (failure)
        std::rethrow_exception(failure);
}

void MessageList::pulled()
{
    launchOwned(this, [this] { return refreshPulled(); });
}

QCoro::Task<void> MessageList::refreshPulled()
{
    QPointer<MessageList> self(this);
    MailboxService *mailbox = &m_mailbox;
    try {
        co_await mailbox->refresh();
    } catch (...) {
        // A failed sync shows in the status strip; the pull only has to end.
    }
    // The pull indicator ends whether the refresh succeeded or failed, unless the list was
    // destroyed.
    if (self)
        m_view->setRefreshing(false);
}

// --- the pane -------------------------------------------------------------------------------

void MessageList::rebuild()
{
    rebuildHeader();
    rebuildTitle();
    m_progress->setVisible(m_mailbox.busy() > 0);
    m_offline->setVisible(m_mailbox.offline());

    const QList<Account> accounts = m_mailbox.accountList();
    // Account labels are shown only with two or more accounts and a query that spans folders,
    // meaning no folder is selected or the search covers everywhere.
    const bool labels = accounts.size() >= 2 && m_queryKey
                        && (!m_queryKey->folderId || m_queryKey->everywhere);
    if (labels) {
        QHash<QString, QString> byAccount;
        for (const Account &account : accounts)
            byAccount.insert(account.id, accountLabel(account));
        m_model->setAccountLabels(byAccount);
    } else {
        m_model->setAccountLabels(std::nullopt);
    }
    m_model->setSelection(m_selection.rows());
    const std::optional<MessageRow> open = m_mailbox.openRow();
    const std::optional<qint64> openId = open ? std::optional<qint64>(open->id) : std::nullopt;
    m_model->setOpenId(openId);
    // A message opened elsewhere (a notification, the reader) is where the keys go on from.
    if (openId && openId != m_seenOpenId)
        m_cursorId = openId;
    // Recording the id means the same open message moves the cursor only once.
    m_seenOpenId = openId;
    rebuildBody();
}

void MessageList::rebuildHeader()
{
    // The cast relies on the constructor having given m_top a QVBoxLayout.
    auto *top = static_cast<QVBoxLayout *>(m_top->layout());
    if (m_selection.active()) {
        // Deleting the bar resets the QPointer to null, and the next rebuild without a selection
        // then creates a fresh bar.
        if (m_searchBar)
            delete m_searchBar.data();
        m_selectionBar->show();
        m_selectionCount->setText(L10n::current().text(
            texts::listSelected, {{QStringLiteral("count"), QString::number(m_selection.count())}}));
        m_actionBar->setMessages(m_selection.rows());
        return;
    }
    m_selectionBar->hide();
    if (!m_searchBar) {
        // A new bar each time the selection bar gives way: it takes the focus once more.
        m_searchBar = new MailSearchBar(m_services, m_top);
        // The bar goes in at index 0, above the hidden selection bar.
        top->insertWidget(0, m_searchBar);
    }
}

void MessageList::rebuildTitle()
{
    m_titleRow->setHidden(m_selection.active());
    const AppLocalizations &l10n = L10n::current();
    // A search in all mailboxes lists no one folder: the title says what it lists.
    if (m_search.everywhere() && !m_search.text().trimmed().isEmpty()) {
        m_title->setParts(l10n.text(texts::searchEverywhere), QString());
        return;
    }
    const std::optional<qint64> selectedId = m_mailbox.selectedFolderId();
    // With no selected folder, the list is titled as the inbox.
    if (!selectedId) {
        m_title->setParts(l10n.text(texts::folderInbox), QString());
        return;
    }
    const std::optional<LocalFolder> folder = m_mailbox.selectedFolder();
    if (!folder) {
        // A selected id with no folder found behind it gives an empty title.
        m_title->setParts(QString(), QString());
        return;
    }
    QString secondary;
    if (m_mailbox.accountList().size() >= 2) {
        if (const std::optional<Account> account = m_mailbox.accountById(folder->accountId))
            secondary = QStringLiteral(" · ") + accountLabel(*account);
    }
    m_title->setParts(folderTitle(l10n, *folder), secondary);
}

void MessageList::rebuildBody()
{
    const QString text = m_search.text().trimmed();
    const bool firstLoad = firstLoadInProgress(m_mailbox);
    Page page = blankPage;
    // Once rows are loaded, an empty result shows the loading page during a first load, a blank
    // page while a server search runs, and otherwise an empty or no-results page. Before anything
    // is loaded, the page is loading only for a first load without search text.
    if (m_loaded) {
        if (!m_shownRows.isEmpty())
            page = listPage;
        else if (text.isEmpty())
            page = firstLoad ? loadingPage : emptyPage;
        else if (m_search.serverSearching())
            page = blankPage;
        else
            page = searchEmptyPage;
    } else if (text.isEmpty() && firstLoad) {
        page = loadingPage;
    }
    if (page == searchEmptyPage)
        m_searchEmpty->setTitle(L10n::current().text(texts::listNothingFound, {{QStringLiteral("text"), text}}));
    m_body->setCurrentIndex(page);
}

void MessageList::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_loadingText->setText(l10n.text(texts::listLoadingMessages));
    m_empty->setTitle(l10n.text(texts::listNothingHere));
    m_selectionClear->setTip(l10n.text(texts::listClearSelection));
}

void MessageList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A language change sets the fixed texts again and rebuilds, so the title, counts and empty
    // texts are re-read in the new language; the viewport is repainted for the row texts.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        rebuild();
        m_view->viewport()->update();
    }
}

} // namespace pelnor
