#pragma once
// The keyboard shortcuts of the message operations, around the root page stack so they reach
// every page while the focus is inside the application: Delete, Ctrl+F, Ctrl+Q, Ctrl+U, Ctrl+N,
// Ctrl+R, Ctrl+Shift+R and Ctrl+Shift+F, each with exactly its modifiers. While a compose screen
// is open only Ctrl+F and Ctrl+N act. A focused text field keeps the keys it edits with, and the
// message editor its formatting keys (each takes them before any shortcut), so typing never
// deletes or marks mail.

#include "store/message_row.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelnor {

class MailShortcuts : public QWidget
{
    Q_OBJECT
public:
    // What the shortcuts call outside the message actions; each gets the action's context.
    struct Hooks {
        std::function<void(QWidget *context)> search;
        std::function<void(QWidget *context)> newMessage;
        std::function<void(QWidget *context, MessageRow row, bool all)> reply;
        std::function<void(QWidget *context, MessageRow row)> forward;
        // How many compose screens are open.
        std::function<int()> openComposers;
    };

    // Wraps the child (the root page stack).
    explicit MailShortcuts(QWidget *child, Hooks hooks = {}, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // The rows an operation acts on: the selection, else the open message, else none.
    QList<MessageRow> targets() const;
    // What a reply answers: the open message, else the one selected row, else none.
    std::optional<MessageRow> replyTarget() const;

private:
    void bind(const QKeySequence &keys, const QString &name, std::function<void()> action);
    QWidget *context() const;
    bool composing() const;
    void deleteTargets();
    void markTargets(bool read);

    QWidget *m_child;
    Hooks m_hooks;
};

} // namespace pelnor
