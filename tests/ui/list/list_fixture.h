/*
 * Builds a window holding one MessageList over the sample mailbox, with a MailSearch added to the
 * services before they are handed to the window. The list's drag runner forwards each drag to
 * onDrag, so tests decide what a drag does. The helpers act as a user would through real events
 * sent to the viewport: clicks at a row's centre, stepped pointer drags, single wheel notches and
 * scrolling to the end. They read back what shows: the row ids in order, the selection, the top
 * row, the visible body and the server's connect count.
 */
#pragma once
// The message list in a window over the sample mailbox, with the real mailbox service, sync
// engine and mail actions over the in-memory server, and what the tests do to it as a user
// would: clicks with modifiers, drags, swipes, wheel turns, typing.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/search/mail_search.h"

#include <QApplication>
#include <QDrag>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace pelnor::test {

// Sends a mouse event at once with local and global positions. A move carries NoButton as the
// button and the held buttons in buttons.
inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

class ListFixture : public ::testing::Test
{
protected:
    // data is declared before search, so the initializer can pass data's store, server factory and
    // authenticator to search.
    explicit ListFixture(int width = 900, SampleOptions options = {})
        : data(options), search(data.temp.store(), data.server->factory(), data.authenticator)
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        data.services.provide<MailSearch>(search);
        data.services.provideTo(&window);
        window.resize(width, 720);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        list = new MessageList(data.services, &window);
        column->addWidget(list);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // With no onDrag set, a drag has no effect.
        list->view()->setDragRunner([this](QDrag &drag) {
            if (onDrag)
                onDrag(drag);
        });
    }

    ~ListFixture() override { TransientBar::hideIn(&window); }

    MessageListView *view() const { return list->view(); }
    MessageListModel *model() const { return list->model(); }
    QScrollBar *bar() const { return view()->verticalScrollBar(); }
    QWidget *viewport() const { return view()->viewport(); }
    QLineEdit *field() const { return byKey<QLineEdit>(list, QStringLiteral("list.searchField")); }

    bool rowsShown(int count)
    {
        // Returns waitUntil's result, true once the list is loaded and shows exactly count rows.
        return waitUntil([&] { return list->loaded() && list->shownRows().size() == count; });
    }
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (const MessageRow &row : list->shownRows())
            ids.append(row.id);
        return ids;
    }
    QList<qint64> selectedIds() const
    {
        QList<qint64> ids;
        for (const MessageRow &row : data.selection.rows())
            ids.append(row.id);
        return ids;
    }
    QPoint centreOf(qint64 id) const
    {
        return view()->rectOfControl(MessageListKeys::row(id)).center();
    }
    void click(qint64 id, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, centreOf(id));
    }
    // The row at the top edge of the viewport.
    qint64 topId() const
    {
        // Takes the row under a point one pixel below the viewport's top edge.
        return view()->indexAt(QPoint(20, 1)).data(MessageListModel::RowIdRole).toLongLong();
    }
    void scrollToEnd() { bar()->setValue(bar()->maximum()); }
    // One wheel notch down: an angle delta of -120 on y at (20, 20).
    void wheel()
    {
        const QPointF at(20, 20);
        QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    }
    // Presses on the row, moves the pointer by `by` in steps and lets go.
    void dragPointer(QPoint from, QPoint by)
    {
        sendMouse(viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Six moves, each at from + by*step/6. With by (60, 0), the x offsets are 10, 20, …, 60,
        // with the left button held throughout.
        for (int step = 1; step <= 6; ++step)
            sendMouse(viewport(), QEvent::MouseMove, from + by * step / 6, Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport(), QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
    }
    // Connections the server was asked for (failed ones included).
    int connects() const
    {
        int count = 0;
        // Counts each log line starting with "connect ", failed attempts included.
        for (const QString &line : data.server->log) {
            if (line.startsWith(QLatin1String("connect ")))
                ++count;
        }
        return count;
    }
    // The key of the body the list shows.
    QString body() const
    {
        // Checks the bodies in this order and returns the first visible one's key, or an empty
        // string if none is visible.
        for (const char *key : {"list.view", "list.loading", "list.empty", "list.searchEmpty", "list.blank"}) {
            const QString name = QString::fromLatin1(key);
            if (byKey<QWidget>(list, name)->isVisible())
                return name;
        }
        return {};
    }

    SampleData data;
    MailSearch search;
    QWidget window;
    MessageList *list = nullptr;
    // Called with each drag the view starts; empty means drags do nothing.
    std::function<void(QDrag &)> onDrag;
};

} // namespace pelnor::test
