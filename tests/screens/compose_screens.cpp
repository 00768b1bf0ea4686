// Screen states of the compose screen: a new message with one and with two accounts, a reply, a
// forward, Cc and Bcc open, address suggestions, "Draft saved", and the bars of sending.

#include "drafting/compose_service.h"
#include "screens/screen_registry.h"
#include "support/event_loop.h"
#include "support/sync_wait.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// The page on a navigator filling the window. The service goes with the window, before the page,
// so the page's closing save finds no service and stores nothing.
ComposeScreen *compose(ScreenContext &context, Draft draft)
{
    test::SampleData &data = context.data;
    // The service is built from the shared sample data: its temporary store, the server's factory,
    // the authenticator, the queue, the engine and the settings. Its parent is the window, so it
    // is deleted with the window.
    auto *service = new ComposeService(data.temp.store(), data.server->factory(), data.authenticator, data.queue,
                                       data.engine, *data.settings, &context.window);
    // The service is registered before the page is created, so any lookup of a ComposeService
    // through data.services during or after construction gets this instance.
    data.services.provide<ComposeService>(*service);
    auto *layout = new QVBoxLayout(&context.window);
    // Zero margins let the stack fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *stack = new PageStack(&context.window);
    layout->addWidget(stack);
    // The root is an empty widget, so the compose page sits one level above it as a pushed page
    // rather than as the root.
    stack->setRoot(new QWidget);
    auto *screen = new ComposeScreen(std::move(draft), stack);
    screen->setObjectName(QStringLiteral("screen"));
    // The value returned by push is not needed here; Q_UNUSED only silences the unused-variable
    // warning.
    auto pushed = stack->push(screen);
    Q_UNUSED(pushed);
    // The page is returned so that a builder such as compose.saved can act on it after
    // construction.
    return screen;
}

Draft newDraft(ScreenContext &context)
{
    // The draft is for Anna's account, with an empty body and no recipients, subject or mode. The
    // barNoRecipients state depends on this empty recipient list.
    Draft draft(context.data.anna.id, QString());
    return draft;
}

Draft filled(ScreenContext &context, ComposeMode mode)
{
    // The quoted text is chosen by sampleText from four variants, one per sample language, using
    // the context.
    const QString quote = sampleText(context, "Am 3. März schrieb Lena Vogel:\n> Treffen wir uns am Freitag?\n",
                                 "On 3 March, Lena Vogel wrote:\n> Shall we meet on Friday?\n",
                                 "3 марта Лена Фогель написала:\n> Встретимся в пятницу?\n",
                                 "3月3日，Lena Vogel 写道：\n> 我们周五见面吗？\n");
    const QString body = sampleText(context, "Ja, gern. Bis Freitag!\n\n", "Yes, gladly. See you on Friday!\n\n",
                                "Да, с удовольствием. До пятницы!\n\n", "好的，周五见！\n\n");
    // The reply text comes before the quote. To holds only Lena Vogel, and the mode is passed
    // through, so reply and replyAll drafts keep her as a recipient.
    Draft draft(context.data.anna.id, body + quote,
                {.to = {Address{QStringLiteral("Lena Vogel"), QStringLiteral("lena.vogel@example.de")}},
                 .subject = sampleText(context, "Re: Treffen", "Re: Meeting", "Re: Встреча", "回复：会议"),
                 .mode = mode,
                 .signatureId = QString()});
    // A forward has no recipient, so To is cleared after construction and the "Re:" subject is
    // replaced with a "Fwd:" one.
    if (mode == ComposeMode::forward) {
        draft.to = {};
        draft.subject = sampleText(context, "Fwd: Treffen", "Fwd: Meeting", "Fwd: Встреча", "转发：会议");
    }
    return draft;
}

QWidget *child(ScreenContext &context, const char *key)
{
    // The search is by object name over the whole widget tree under the window. It yields null
    // when no widget has that name.
    return context.window.findChild<QWidget *>(QString::fromLatin1(key));
}

bool barShows(ScreenContext &context)
{
    // This serves as the ready check for the bar states: it is true once the window has a current
    // transient bar.
    return TransientBar::current(&context.window) != nullptr;
}

void click(ScreenContext &context, const char *key)
{
    // Pending work runs first, so the page built just before can receive the click. child() is not
    // checked for null here.
    test::settle();
    QTest::mouseClick(child(context, key), Qt::LeftButton);
}

// The lambda runs once during static initialisation to register every compose state. The bool only
// exists to make that call happen.
const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("compose.new"),
        .height = 640,
        .build = [](ScreenContext &context) { compose(context, newDraft(context)); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.newOneAccount"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                // Boris's account is removed and the removal awaited, leaving Anna's account only.
                // settle() then lets pending updates run before the page is built.
                test::syncWait(context.data.accounts.remove(context.data.boris.id));
                test::settle();
                compose(context, newDraft(context));
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.reply"),
        .height = 640,
        .build = [](ScreenContext &context) { compose(context, filled(context, ComposeMode::reply)); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.forward"),
        .height = 640,
        .build = [](ScreenContext &context) { compose(context, filled(context, ComposeMode::forward)); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.ccOpen"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                // Reply-all keeps Lena in To, and an added Cc address gives the page a Cc line to
                // show.
                Draft draft = filled(context, ComposeMode::replyAll);
                draft.cc = {Address{QStringLiteral("Иван Петров"), QStringLiteral("ivan.petrov@example.ru")}};
                compose(context, std::move(draft));
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.suggestions"),
        .height = 640,
        .build =
            [](ScreenContext &context) { compose(context, newDraft(context)); },
        // Typed once the window shows.
        .ready =
            [](ScreenContext &context) {
                auto *to = child(context, "compose.to");
                // The ready check is polled repeatedly. The "typed" property on the window makes
                // the keys go in only once, and only after the window is visible. Later polls only
                // check the list.
                if (!context.window.property("typed").toBool() && context.window.isVisible()) {
                    context.window.setProperty("typed", true);
                    to->setFocus();
                    QTest::keyClicks(to, QStringLiteral("Anna, le"));
                }
                auto *list = qobject_cast<QListWidget *>(child(context, "compose.suggestions"));
                // The state is ready once a QListWidget named compose.suggestions exists and is
                // visible. Until then the cast gives null or the list is hidden, and the check
                // returns false.
                return list && list->isVisible();
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.saved"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                // The 50 ms interval is in effect only while the page is constructed. The default
                // is restored right after, so other states keep kAutosaveMs.
                ComposeScreen::setAutosaveInterval(50);
                ComposeScreen *screen = compose(context, filled(context, ComposeMode::reply));
                ComposeScreen::setAutosaveInterval(ComposeScreen::kAutosaveMs);
                // The page is touched after construction, and ready then waits until isSaved()
                // reports true.
                screen->touch();
            },
        .ready =
            [](ScreenContext &context) {
                // qobject_cast gives null when the found screen is not a ComposeScreen, and the
                // check then returns false.
                auto *screen = qobject_cast<ComposeScreen *>(findScreen(context));
                return screen && screen->isSaved();
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.barNoRecipients"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                compose(context, newDraft(context));
                // The draft has no recipient, so this click on Send is made with To empty. Ready
                // then waits for the bar.
                click(context, "compose.send");
            },
        .ready = barShows,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.barBadAddress"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                compose(context, newDraft(context));
                test::settle();
                // The To field gets only a name with no address part. The cast result is used
                // without a null check.
                qobject_cast<QLineEdit *>(child(context, "compose.to"))->setText(QStringLiteral("Lena Vogel"));
                click(context, "compose.send");
            },
        .ready = barShows,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("compose.barQueued"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                // Unlike the two states above, this draft has Lena's full address in To when Send
                // is clicked.
                compose(context, filled(context, ComposeMode::reply));
                click(context, "compose.send");
            },
        .ready = barShows,
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
