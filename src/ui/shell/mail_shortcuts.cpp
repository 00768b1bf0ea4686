/*
 * Binds the message shortcuts on a wrapper around one child widget and sends each key either to a
 * hook or to a message action. Each key is a QShortcut that acts only while focus is inside the
 * wrapper. Each handler checks the open compose count first, then takes its rows from the shared
 * MessageSelection or from the MailboxService's open row. Delete and mark run as coroutines
 * started through launchOwned, with the focused widget as owner. setHooks may replace the hooks at
 * any time, and every key press reads them afresh.
 */
#include "ui/shell/mail_shortcuts.h"

#include "sync/mailbox_service.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/keys.h"
#include "ui/common/message_selection.h"
#include "ui/common/owned_task.h"
#include "ui/context/ui_services.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelnor {

MailShortcuts::MailShortcuts(QWidget *child, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_child(child), m_hooks(std::move(hooks))
{
    setKey(this, QStringLiteral("shortcuts"));
    // A column with no margins, so the child fills the wrapper exactly.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);

    bind(QKeySequence(Qt::Key_Delete), QStringLiteral("delete"), [this] { deleteTargets(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("search"), [this] {
        if (m_hooks.search)
            m_hooks.search(context());
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("read"), [this] { markTargets(true); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_U), QStringLiteral("unread"), [this] { markTargets(false); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("new"), [this] {
        if (m_hooks.newMessage)
            m_hooks.newMessage(context());
    });
    // Ctrl+R and Ctrl+Shift+R share this; all is true only for reply-all. It does nothing while a
    // composer is open or when replyTarget finds nothing, for example two selected rows and no
    // open message.
    auto reply = [this](bool all) {
        if (composing() || !m_hooks.reply)
            return;
        if (const std::optional<MessageRow> target = replyTarget())
            m_hooks.reply(context(), *target, all);
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("reply"), [reply] { reply(false); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral("replyAll"),
         [reply] { reply(true); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), QStringLiteral("forward"), [this] {
        if (composing() || !m_hooks.forward)
            return;
        if (const std::optional<MessageRow> target = replyTarget())
            m_hooks.forward(context(), *target);
    });
}

void MailShortcuts::bind(const QKeySequence &keys, const QString &name, std::function<void()> action)
{
    // Qt matches the modifiers exactly, ignores the keypad flag and repeats held keys.
    auto *shortcut = new QShortcut(keys, this);
    shortcut->setObjectName(QStringLiteral("shortcuts.") + name);
    // WidgetWithChildrenShortcut limits each key to focus inside this wrapper or its descendants.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

QWidget *MailShortcuts::context() const
{
    // Gives the focused widget when it is the wrapper or lies inside it, and the wrapper
    // otherwise. Every hook and action receives this as its context.
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused)))
        return focused;
    return const_cast<MailShortcuts *>(this);
}

bool MailShortcuts::composing() const
{
    // With no openComposers hook, no composer counts as open.
    return m_hooks.openComposers && m_hooks.openComposers() > 0;
}

QList<MessageRow> MailShortcuts::targets() const
{
    UiServices &services = UiServices::of(this);
    const QList<MessageRow> selected = services.get<MessageSelection>().rows();
    // A non-empty selection wins over the open message: with three rows checked and a fourth open,
    // Delete acts on the three.
    if (!selected.isEmpty())
        return selected;
    if (const std::optional<MessageRow> open = services.get<MailboxService>().openRow())
        return {*open};
    return {};
}

std::optional<MessageRow> MailShortcuts::replyTarget() const
{
    UiServices &services = UiServices::of(this);
    // This is the reverse of targets. The open message comes first, and a selection counts only
    // when it is exactly one row.
    if (const std::optional<MessageRow> open = services.get<MailboxService>().openRow())
        return open;
    const QList<MessageRow> selected = services.get<MessageSelection>().rows();
    if (selected.size() == 1)
        return selected.first();
    return std::nullopt;
}

void MailShortcuts::deleteTargets()
{
    if (composing())
        return;
    const QList<MessageRow> rows = targets();
    if (rows.isEmpty())
        return;
    // The coroutine can outlive this widget, so it holds QPointers to the context and the wrapper
    // and its own copy of the rows.
    QPointer<QWidget> where = context();
    UiServices *services = &UiServices::of(this);
    QPointer<MailShortcuts> self(this);
    launchOwned(where, [self, where, services, rows]() -> QCoro::Task<void> {
        const bool done = co_await MessageActionsUi::deleteMessages(where, rows);
        // Stops when the deletion was not done or the wrapper is gone.
        if (!done || !self)
            co_return;
        services->get<MessageSelection>().clear();
        MailboxService &mailbox = services->get<MailboxService>();
        // The open message is closed only when its id is among the deleted rows.
        if (const std::optional<MessageRow> open = mailbox.openRow()) {
            for (const MessageRow &row : rows) {
                if (row.id == open->id) {
                    mailbox.closeMessage();
                    break;
                }
            }
        }
    });
}

void MailShortcuts::markTargets(bool read)
{
    if (composing())
        return;
    const QList<MessageRow> rows = targets();
    if (rows.isEmpty())
        return;
    QPointer<QWidget> where = context();
    launchOwned(where, [where, rows, read]() -> QCoro::Task<void> {
        co_await MessageActionsUi::toggleRead(where, rows, read);
    });
}

} // namespace pelnor
