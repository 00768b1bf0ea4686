// Screen states of the message list and the search bar.

#include "screens/sample_bodies.h"
#include "screens/screen_registry.h"
#include "support/sync_wait.h"
#include "ui/context/ui_services.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/search/mail_search.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace pelnor::screens {

namespace {

// The height of every list state registered here; widths come from `listState` or its caller.
constexpr int kHeight = 720;

// Parented to the capture window, so it is destroyed with it. It is registered in the given
// services so the widgets built afterwards reach it there, and returned so a state can set text or
// start a search before the list exists.
MailSearch &provideSearch(ScreenContext &context, UiServices &services)
{
    auto *search = new MailSearch(context.data.temp.store(), context.data.server->factory(),
                                  context.data.authenticator, &context.window);
    services.provide<MailSearch>(*search);
    return *search;
}

// Gives the window its only layout, since the window comes without one, and fills it edge to edge
// with a list built over the given services.
MessageList *placeList(ScreenContext &context, UiServices &services)
{
    auto *column = new QVBoxLayout(&context.window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *list = new MessageList(services, &context.window);
    column->addWidget(list);
    return list;
}

// Searches by type through all descendants, so it also finds the list inside the holder of
// `list.allInboxes`. Returns null until the build has placed a list.
MessageList *listOf(ScreenContext &context)
{
    return context.window.findChild<MessageList *>();
}

// The default ready check: false until a list exists and has loaded.
bool loaded(ScreenContext &context)
{
    MessageList *list = listOf(context);
    return list && list->loaded();
}

// A state over the sample's own services; `prepare` runs before the list is made.
void listState(const char *name, std::function<void(ScreenContext &, MailSearch &)> prepare,
               std::function<bool(ScreenContext &)> ready = loaded, QList<int> widths = {1200, 760, 420})
{
    // The order matters. Bodies are stored first, so the previews exist. The search is provided
    // before `prepare`, so `prepare` can set it up. `prepare` runs before the list is placed, so
    // the list's first load already sees the chosen folder, search text or server latency.
    ScreenRegistry::add({
        .name = QString::fromLatin1(name),
        .height = kHeight,
        .widths = widths,
        .build =
            [prepare](ScreenContext &context) {
                storeSampleBodies(context);
                MailSearch &search = provideSearch(context, context.data.services);
                if (prepare)
                    prepare(context, search);
                placeList(context, context.data.services);
            },
        .ready = ready,
    });
}

QLineEdit *fieldOf(ScreenContext &context)
{
    return context.window.findChild<QLineEdit *>(QStringLiteral("list.searchField"));
}

// Delivers the event synchronously, with both local and global positions, instead of posting it to
// the queue.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Holds the first row swiped by `share` of its width (negative: towards the start).
std::function<bool(ScreenContext &)> swipedBy(double share)
{
    // The ready check performs the swipe itself, because the capture loop calls it again and
    // again. Once the view holds a swiped row it returns true without sending anything more.
    return [share](ScreenContext &context) {
        MessageList *list = listOf(context);
        if (!list || !list->loaded() || list->shownRows().isEmpty() || !list->isVisible())
            return false;
        MessageListView *view = list->view();
        if (view->swipedId())
            return true;
        const MessageRow &row = list->shownRows()[0];
        const QPoint from = view->rectOfControl(MessageListKeys::row(row.id)).center();
        QWidget *viewport = view->viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // At width 420 and share 0.45, `by` is 189, so the four moves land 47, 94, 141 and 189 px
        // from the press. No release follows, so the row stays held in mid-swipe.
        const int by = static_cast<int>(viewport->width() * share);
        for (int step = 1; step <= 4; ++step)
            sendMouse(viewport, QEvent::MouseMove, from + QPoint(by * step / 4, 0), Qt::NoButton, Qt::LeftButton);
        // When the view took no swipe, false makes the next poll press and drag again from the
        // start.
        return view->swipedId().has_value();
    };
}

// All registrations run during static initialisation, before `main` reads the registry.
const bool registered = [] {
    // All inboxes: a mailbox service before its first folder load has nothing selected.
    ScreenRegistry::add({
        .name = QStringLiteral("list.allInboxes"),
        .height = kHeight,
        .build =
            [](ScreenContext &context) {
                storeSampleBodies(context);
                test::SampleData &data = context.data;
                // A mailbox service of its own that has not loaded any folders, so nothing is
                // selected. New services are built over it instead of the sample's.
                auto *fresh = new MailboxService(data.accounts, data.engine, data.temp.store(),
                                                 data.server->factory(), data.authenticator,
                                                 MailboxService::NewMailHook{}, LiveTiming{}, &context.window);
                auto *services = new UiServices(*data.settings, data.temp.store(), data.accounts,
                                                data.authenticator, data.engine, data.actions,
                                                data.selection, *fresh, &context.window);
                provideSearch(context, *services);
                // The holder carries the fresh services. The list is its child, so it finds these
                // services rather than the ones the window was given.
                auto *holder = new QWidget(&context.window);
                services->provideTo(holder);
                auto *column = new QVBoxLayout(&context.window);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(holder);
                auto *inner = new QVBoxLayout(holder);
                inner->setContentsMargins(0, 0, 0, 0);
                inner->addWidget(new MessageList(*services, holder));
            },
        .ready = loaded,
    });

    listState("list.folder", {});

    // The ready check selects rows 1 and 3 on the first call after loading; later calls find the
    // selection active and leave it alone. It needs at least four shown rows.
    listState("list.selection", {}, [](ScreenContext &context) {
        if (!loaded(context))
            return false;
        if (!context.data.selection.active()) {
            const QList<MessageRow> rows = listOf(context)->shownRows();
            context.data.selection.toggle(rows[1]);
            context.data.selection.toggle(rows[3]);
        }
        return true;
    });

    // An account that has loaded no folders yet, over an empty folder.
    listState("list.loading", [](ScreenContext &context, MailSearch &) {
        // A copy of Anna's account under a new id, address and name. It is saved before accounts
        // and folders are reloaded, so the mailbox knows an account whose folders were never
        // loaded.
        Account late = context.data.anna;
        late.id = QStringLiteral("late");
        late.email = QStringLiteral("late@example.com");
        late.displayName = QStringLiteral("Late");
        late.sortOrder = 9;
        test::syncWait(context.data.temp->saveAccount(late));
        test::syncWait(context.data.accounts.load());
        test::syncWait(context.data.mailbox.reloadFolders());
        // Projects is selected afterwards, so the list shows that folder.
        test::syncWait(context.data.mailbox.select(context.data.folder(context.data.anna, QStringLiteral("Projects"))));
    });

    listState("list.empty", [](ScreenContext &context, MailSearch &) {
        test::syncWait(context.data.mailbox.select(context.data.folder(context.data.anna, QStringLiteral("Projects"))));
    });

    // The ready check waits for a loaded list with no rows, which is the search's answer to text
    // that matches nothing.
    listState(
        "list.searchEmpty", [](ScreenContext &, MailSearch &search) { search.setText(QStringLiteral("zeppelin")); },
        [](ScreenContext &context) {
            return loaded(context) && listOf(context)->shownRows().isEmpty();
        });

    listState("list.search", [](ScreenContext &, MailSearch &search) {
        search.setEverywhere(true);
        search.setText(QStringLiteral("an"));
    });

    // The servers are asked and never answer while the screen is taken.
    listState(
        "list.searching",
        [](ScreenContext &context, MailSearch &search) {
            context.data.online();
            // 3600 * 1000 ms makes every connect take an hour, so the server search started below
            // stays pending for the whole capture. Its task is started and never awaited.
            context.data.server->latency.insert(QStringLiteral("connect"), 3600 * 1000);
            search.setText(QStringLiteral("Rechnung"));
            auto task = search.searchServer(context.data.mailbox.selectedFolderId());
            Q_UNUSED(task);
        },
        loaded);

    listState(
        "list.searchFailed",
        [](ScreenContext &context, MailSearch &search) {
            context.data.online();
            // The next search call fails with a server error. `syncWait` lets that failure finish
            // before the list is built.
            context.data.server->failNext(QStringLiteral("search"), MailException(MailErrorKind::server));
            search.setText(QStringLiteral("zeppelin"));
            test::syncWait(search.searchServer(context.data.mailbox.selectedFolderId()));
        },
        [](ScreenContext &context) { return loaded(context) && listOf(context)->shownRows().isEmpty(); });

    listState("list.offline", [](ScreenContext &context, MailSearch &) {
        // Anna's account is synced without calling `online()`, which the searching states call
        // first.
        test::syncWait(context.data.mailbox.syncAccount(context.data.anna));
    });

    // Older mail on its way: the Sent folder's fetch never answers while the screen is taken.
    listState("list.olderSpinner",
              [](ScreenContext &context, MailSearch &) {
                  context.data.online();
                  // The Sent folder is added on the server and selected. Only then is fetching
                  // older mail slowed to an hour, so the selection itself still completes.
                  context.data.server->addFolder(QStringLiteral("Sent"), FolderRole::sent);
                  test::syncWait(context.data.mailbox.select(context.data.folder(context.data.anna, QStringLiteral("Sent"))));
                  context.data.server->latency.insert(QStringLiteral("fetchOlder"), 3600 * 1000);
              },
              [](ScreenContext &context) {
                  MessageList *list = listOf(context);
                  if (!list || !list->loaded() || !list->isVisible())
                      return false;
                  // A wheel tick of -120 scrolls the view down. It is sent on every poll until the
                  // list reports it is loading older mail; once it does, the hour-long fetch keeps
                  // that state on.
                  if (!list->loadingOlder()) {
                      QWidget *viewport = list->view()->viewport();
                      const QPointF at(20, 20);
                      QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                        Qt::NoModifier, Qt::NoScrollPhase, false);
                      QApplication::sendEvent(viewport, &wheel);
                  }
                  return list->loadingOlder();
              });

    // Both swipe states are taken only at 420 wide. A positive share drags towards the end of the
    // row, a negative one towards its start.
    listState("list.swipeRead", {}, swipedBy(0.45), {420});
    listState("list.swipeDelete", {}, swipedBy(-0.45), {420});
    return true;
}();

} // namespace

} // namespace pelnor::screens
