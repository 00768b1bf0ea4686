// Screen states of the compose screen's signatures, files and pictures: the signature menu open,
// a reply with its signature above the quote, wrapping and scrolling chips, the drop overlay, an
// embedded and a broken picture, and the bars of refused files.

#include "drafting/compose_service.h"
#include "screens/screen_registry.h"
#include "settings/app_settings.h"
#include "support/event_loop.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/attachment_bar.h"
#include "ui/compose/compose_attach.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/compose/signature_menu.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// Two signatures in the screen's language; only the first is added with the extra true argument.
void addSignatures(ScreenContext &context)
{
    AppSettings &settings = *context.data.settings;
    settings.addSignature(sampleText(context, "Arbeit", "Work", "Работа", "工作"),
                          sampleText(context, "Anna Berg\nPelnor GmbH", "Anna Berg\nPelnor Ltd", "Анна Берг\nООО «Пелнор»",
                               "Anna Berg\nPelnor 有限公司"),
                          true);
    settings.addSignature(sampleText(context, "Privat", "Home", "Личная", "私人"), QStringLiteral("Anna"));
}

// The service goes with the window, before the page, so the page's closing save stores nothing.
ComposeService &serviceOf(ScreenContext &context)
{
    test::SampleData &data = context.data;
    if (ComposeService *known = data.services.find<ComposeService>())
        return *known;
    auto *service = new ComposeService(data.temp.store(), data.server->factory(), data.authenticator, data.queue,
                                       data.engine, *data.settings, &context.window);
    data.services.provide<ComposeService>(*service);
    return *service;
}

// Makes sure the service exists before the screen, then pushes the screen onto a fresh page stack
// with an empty root; push's result is not needed here.
ComposeScreen *compose(ScreenContext &context, Draft draft)
{
    serviceOf(context);
    auto *layout = new QVBoxLayout(&context.window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *stack = new PageStack(&context.window);
    layout->addWidget(stack);
    stack->setRoot(new QWidget);
    auto *screen = new ComposeScreen(std::move(draft), stack);
    screen->setObjectName(QStringLiteral("screen"));
    auto pushed = stack->push(screen);
    Q_UNUSED(pushed);
    return screen;
}

ComposeScreen *newMessage(ScreenContext &context)
{
    return compose(context, serviceOf(context).newDraft(context.data.anna));
}

// Draws a 480x300 PNG: a sky gradient, a green ellipse centred at y 360 with radius 140 so only
// its top from y 220 shows, and a sun of radius 36 at (380, 70).
QByteArray photo()
{
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x7F, 0xC8, 0xF0));
    sky.setColorAt(1, QColor(0xFF, 0xE0, 0xB0));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2E, 0x7D, 0x32));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(140, 360), 260, 140);
    painter.setBrush(QColor(0xFF, 0xC1, 0x07));
    painter.drawEllipse(QPoint(380, 70), 36, 36);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.signatureMenu"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                addSignatures(context);
                ComposeScreen *screen = newMessage(context);
                // Opens the menu 200 ms after build on a timer bound to screen, so it never fires
                // after the screen is gone; the y offset of minus the menu height places it above
                // the button.
                QTimer::singleShot(200, screen, [screen] {
                    if (auto *menu = signatureMenuOf(*screen))
                        menu->menu()->popup(menu->mapToGlobal(QPoint(0, -menu->menu()->sizeHint().height())));
                });
            },
        .ready = [](ScreenContext &) { return QApplication::activePopupWidget() != nullptr; },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.replySignature"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                addSignatures(context);
                // The draft body is two blank lines, the marker, one quoted line and a newline,
                // with no signature; picking the first signature afterwards puts it above the
                // quote.
                const QString marker = sampleText(context, "Am 3. März schrieb Lena Vogel:", "On 3 March, Lena Vogel wrote:",
                                            "3 марта Лена Фогель написала:", "3月3日，Lena Vogel 写道：");
                Draft draft(context.data.anna.id,
                            QStringLiteral("\n\n") + marker + QStringLiteral("\n> ")
                                + sampleText(context, "Treffen wir uns am Freitag?", "Shall we meet on Friday?",
                                       "Встретимся в пятницу?", "我们周五见面吗？")
                                + u'\n',
                            {.to = {Address{QStringLiteral("Lena Vogel"), QStringLiteral("lena.vogel@example.de")}},
                             .subject = QStringLiteral("Re: Meeting"),
                             .mode = ComposeMode::reply,
                             .signatureId = QString(),
                             .quoteMarker = marker});
                ComposeScreen *screen = compose(context, std::move(draft));
                signatureMenuOf(*screen)->pickSignature(context.data.settings->signatures().first().id());
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.chips"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                ComposeScreen *screen = newMessage(context);
                const char *names[] = {"Quarterly report 2026.pdf", "photo-beach.jpg", "budget.xlsx", "notes.txt",
                                       "presentation-final-v3.pptx", "map.png", "contract signed.pdf",
                                       "invoice-0042.pdf", "recording.m4a", "archive.zip", "schedule.ics",
                                       "readme.md", "diagram.svg", "letter.docx"};
                QList<AttachmentFile> files;
                // Each file is three times the previous one plus 17, wrapping to 1234 above
                // 3,000,000: 900, 2717, 8168 ... invoice-0042.pdf gets 1986881, the next step of
                // 5960660 wraps, so recording.m4a gets 1234 and letter.docx ends at 301919.
                qint64 size = 900;
                for (const char *name : names) {
                    files.append(AttachmentFile{QString::fromUtf8(name), QStringLiteral("application/octet-stream"),
                                                QByteArray(size, 'x')});
                    size = size * 3 + 17;
                    if (size > 3'000'000)
                        size = 1234;
                }
                // All files go in the first list; the other two are left empty, whereas the
                // tooLarge screen passes a name in the third.
                attachmentBarOf(*screen)->addFiles(files, {}, {});
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.dropOverlay"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                ComposeScreen *screen = newMessage(context);
                // The bar is put straight into its dragging state, so no real drag is needed to
                // show the overlay.
                attachmentBarOf(*screen)->setDragging(true);
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.pictures"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                ComposeScreen *screen = newMessage(context);
                AttachmentBar *bar = attachmentBarOf(*screen);
                // A line of text goes in at position 0, then the photo is inserted, and finally an
                // image pointing at a cid with no attachment behind it is added at the end for the
                // broken picture.
                screen->editor()->replace(0, 0, sampleText(context, "Hier das Foto vom Wochenende:\n",
                                                     "Here is the photo from the weekend:\n",
                                                     "Вот фото с выходных:\n", "这是周末的照片：\n"),
                                          false);
                bar->insertImage(prepareInlineImageNow(photo(), QStringLiteral("beach.png")));
                screen->editor()->replace(screen->editor()->length() - 1, 0,
                                          Json{{"image", "cid:missing@pelnor.invalid"}}, true);
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.unreadable"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                ComposeScreen *screen = newMessage(context);
                // One dropped path comes with no bytes and one comes with bytes; readiness waits
                // until a transient bar is showing.
                attachmentBarOf(*screen)->drop({DroppedItem{QStringLiteral("/nonexistent/pelnor/plan.pdf"), std::nullopt},
                                                DroppedItem{QStringLiteral("C:\\Users\\anna\\notes.txt"),
                                                            QByteArray("notes")}});
            },
        .ready = [](ScreenContext &context) { return TransientBar::current(&context.window) != nullptr; },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("composeAttach.tooLarge"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                ComposeScreen *screen = newMessage(context);
                // The only name is passed in the third list, and readiness waits for the transient
                // bar it produces.
                attachmentBarOf(*screen)->addFiles({}, {}, {QStringLiteral("holiday-video.mp4")});
            },
        .ready = [](ScreenContext &context) { return TransientBar::current(&context.window) != nullptr; },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
