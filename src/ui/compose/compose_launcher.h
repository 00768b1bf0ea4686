#pragma once
// Every way of starting to write a message ends here. ComposeUi's entry points choose the account,
// wait for the one-time signature migration, have ComposeService build the draft and open the
// compose screen through ComposeLauncher, which pushes it on the root navigator and counts the
// open compose screens (the main window's message shortcuts stay idle while any is open).

#include "compose/draft.h"
#include "mail/account.h"
#include "store/message_row.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace pelnor {

class ComposeScreen;
class ComposeService;
class NavigatorKey;
class PageStack;

class ComposeLauncher : public QObject
{
    Q_OBJECT
public:
    // The key the composition root points at the root navigator; it must outlive the launcher.
    explicit ComposeLauncher(NavigatorKey &navigator, QObject *parent = nullptr);

    // Pushes a compose screen for the draft and completes when it is closed; at once, opening
    // nothing, while there is no navigator.
    QCoro::Task<void> open(Draft draft);

    int openCount() const { return m_openCount; }
    QList<ComposeScreen *> openScreens() const;

    // How a compose screen goes onto the navigator: PageStack::push unless replaced (tests put in
    // one that fails).
    using PagePush = std::function<QCoro::Task<QVariant>(PageStack &stack, QWidget *page)>;
    void setPagePush(PagePush push) { m_push = std::move(push); }

    // Saves every open compose screen and waits until the compose service is idle, so quitting
    // loses nothing typed. The screens need no closing save afterwards unless they change.
    QCoro::Task<void> saveOpenDrafts(ComposeService &service);

Q_SIGNALS:
    void openCountChanged(int count);

private:
    void setOpenCount(int count);

    NavigatorKey &m_navigator;
    PagePush m_push;
    int m_openCount = 0;
    QList<QPointer<ComposeScreen>> m_screens;
};

// The entry points. Each takes the calling widget, reads its services from the screen context
// and completes when the compose screen closes. A mail failure while the draft is built shows
// its sentence in the window's bar and opens nothing; any other failure reaches the caller.
namespace ComposeUi {

// Does nothing without an account.
QCoro::Task<void> newMessage(QWidget *context);
QCoro::Task<void> reply(QWidget *context, MessageRow row, bool all = false);
QCoro::Task<void> forward(QWidget *context, MessageRow row);
QCoro::Task<void> editDraft(QWidget *context, MessageRow row);

// The compose service once the signature migration has run.
QCoro::Task<ComposeService *> service(QWidget *context);
// The account of the selected folder when it is still in the list, else the first account.
std::optional<Account> defaultAccount(QWidget *context);
// Builds a draft with the service and opens it; the wrapper of reply, forward and editDraft.
QCoro::Task<void> with(QWidget *context, std::function<QCoro::Task<Draft>(ComposeService &)> build);

} // namespace ComposeUi

} // namespace pelnor
