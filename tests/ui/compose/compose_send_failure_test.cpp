// A send that fails after its screen was closed: nothing was saved on closing (the send was
// running), so the draft is saved then, with what was typed last. The compose service here works
// on a second connection to the sample database that refuses to queue sends.

#include "compose_ui_fixture.h"

#include "mail/mail_errors.h"
#include "mail/mime/mime_message.h"

#include <exception>
#include <stdexcept>

namespace pelnor::test {

namespace {

class SendRefusingStore final : public SqliteMailStore
{
public:
    QCoro::Task<qint64> enqueue(PendingAction action) override
    {
        if (action.kind == PendingActionKind::send && failure)
            std::rethrow_exception(failure);
        co_return co_await SqliteMailStore::enqueue(action);
    }
    QCoro::Task<QList<qint64>> replaceAction(qint64 actionId, QList<PendingAction> replacements) override
    {
        for (const PendingAction &replacement : replacements) {
            if (replacement.kind == PendingActionKind::send && failure)
                std::rethrow_exception(failure);
        }
        co_return co_await SqliteMailStore::replaceAction(actionId, replacements);
    }

    std::exception_ptr failure;
};

class ComposeSendFailureTest : public ComposeUiTest
{
protected:
    ComposeSendFailureTest()
        : ComposeUiTest(false),
          refusing(refusingStore(data.temp.path())),
          failing(*refusing, data.server->factory(), data.authenticator, data.queue, data.engine, *data.settings)
    {
        data.services.provide<ComposeService>(failing);
    }

    ~ComposeSendFailureTest() override
    {
        syncWait(failing.whenIdle());
        syncWait(refusing->close());
    }

    static std::unique_ptr<SendRefusingStore> refusingStore(const QString &path)
    {
        auto store = std::make_unique<SendRefusingStore>();
        syncWait(store->open(path));
        return store;
    }

    // The body texts of the queued draft copies.
    QStringList queuedDrafts()
    {
        QStringList texts;
        for (const PendingAction &append : queued(PendingActionKind::append, data.anna)) {
            const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(append.payload.value("data", "")));
            texts.append(mimeContent(MimeMessage::parse(raw)).text.value_or(QString()).trimmed());
        }
        return texts;
    }

    std::unique_ptr<SendRefusingStore> refusing;
    ComposeService failing;
};

} // namespace

TEST_F(ComposeSendFailureTest, ASendFailingAfterTheCloseSavesTheLastText)
{
    const struct {
        const char *name;
        std::exception_ptr failure;
    } cases[] = {
        {"mail failure", std::make_exception_ptr(MailException(MailErrorKind::notFound))},
        {"other failure", std::make_exception_ptr(std::runtime_error("disk full"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QStringLiteral("Before the %1").arg(QString::fromLatin1(c.name));
        const QString last = first + QStringLiteral(" and after");
        refusing->failure = c.failure;
        QCoro::Task<void> task = launcher.open(failing.newDraft(data.anna));
        ComposeScreen *screen = open(task);
        auto *to = byKey<QLineEdit>(screen, QStringLiteral("compose.to"));
        to->setFocus();
        QTest::keyClicks(to, QStringLiteral("friend@example.org"));
        auto *body = byKey<MailEditor>(screen, QStringLiteral("compose.body"));
        body->setFocus();
        QTest::keyClicks(body, first);
        syncWait(screen->save());
        ASSERT_TRUE(queuedDrafts().contains(first));

        // Typed on, sent, and the page closed while the send runs.
        QTest::keyClicks(body, QStringLiteral(" and after"));
        QTest::mouseClick(byKey<QWidget>(screen, QStringLiteral("compose.send")), Qt::LeftButton);
        ASSERT_TRUE(screen->isSending());
        stack->pop();
        syncWait(std::move(task));
        flushDeletes();
        waitUntil([&] { return queuedDrafts().contains(last); });
        syncWait(failing.whenIdle());
        EXPECT_FALSE(queuedDrafts().contains(first)); // the new copy replaced the old one
        EXPECT_TRUE(queued(PendingActionKind::send, data.anna).isEmpty());
    }
}

} // namespace pelnor::test
