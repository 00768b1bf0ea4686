#pragma once
// The compose screens over the sample mailbox: the real compose service over the in-memory
// server (offline unless told otherwise), the launcher on a page stack in a shown window, and
// a fake file picker.

#include "drafting/compose_service.h"
#include "store/pending_action.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/fake_compose_platform.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/navigator_key.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelnor::test {

class ComposeUiTest : public ::testing::Test
{
protected:
    explicit ComposeUiTest(bool provideCompose = true)
        : service(data.temp.store(), data.server->factory(), data.authenticator, data.queue, data.engine,
                  *data.settings),
          launcher(navigator)
    {
        PageStack::setAnimationsEnabled(false);
        ComposeScreen::setAutosaveInterval(40);
        stack = new PageStack(&window);
        root = new QWidget;
        stack->setRoot(root);
        window.resize(1000, 700);
        stack->resize(window.size());
        data.services.provideTo(&window);
        if (provideCompose)
            data.services.provide<ComposeService>(service);
        data.services.provide<ComposeLauncher>(launcher);
        data.services.provide<ComposePlatform>(platform);
        navigator.attach(stack);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    ~ComposeUiTest() override
    {
        stack->popToRoot();
        flushDeletes();
        // A closing save may queue behind a running autosave: idle only once nothing follows.
        for (int i = 0; i < 5; ++i) {
            syncWait(service.whenIdle());
            runFor(std::chrono::milliseconds(20));
        }
        syncWait(service.whenIdle());
        ComposeScreen::setAutosaveInterval(ComposeScreen::kAutosaveMs);
    }

    // Pages go with deleteLater; their closing saves start when they are deleted.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    // Starts the entry point and waits until its screen shows.
    ComposeScreen *open(QCoro::Task<void> &task)
    {
        Q_UNUSED(task);
        waitUntil([this] { return qobject_cast<ComposeScreen *>(stack->top()) != nullptr; });
        auto *screen = qobject_cast<ComposeScreen *>(stack->top());
        screen->resize(stack->size());
        return screen;
    }

    QList<PendingAction> queued(PendingActionKind kind, const Account &account)
    {
        QList<PendingAction> found;
        for (const PendingAction &action : syncWait(data.temp->pending(account.id))) {
            if (action.kind == kind)
                found.append(action);
        }
        return found;
    }

    QString barText()
    {
        TransientBar *bar = TransientBar::current(&window);
        return bar ? bar->text() : QString();
    }

    SampleData data;
    ComposeService service;
    NavigatorKey navigator;
    ComposeLauncher launcher;
    FakeComposePlatform platform;
    QWidget window;
    PageStack *stack = nullptr;
    QWidget *root = nullptr;
};

} // namespace pelnor::test
