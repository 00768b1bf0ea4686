// Screen states of the reading pane: nothing open, loading, a failed opening, a newsletter with
// its pictures hidden and shown, inline pictures, failed pictures, plain text, a body shown as
// text, one and three attachments, the question before a program opens, and a draft.

#include "screens/screen_registry.h"
#include "support/loopback_http_server.h"
#include "support/sync_wait.h"

#include "mail/mail_errors.h"
#include "store/mail_store.h"
#include "ui/view/attachment_box.h"
#include "ui/view/file_dialogs.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"
#include "ui/view/message_platform.h"
#include "ui/view/message_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// Calls prepareMailViewEnvironment during static initialisation; the comma operator makes the flag
// true. Because this definition comes before registered in the same file, it runs before any
// screen below is registered.
const bool kEnvironment = (prepareMailViewEnvironment(), true);

// Opens nothing and saves nothing: the captures only look.
class QuietPlatform final : public MessagePlatform
{
public:
    // Both calls complete at once and do nothing.
    QCoro::Task<void> openLink(QUrl) override { co_return; }
    QCoro::Task<void> openFile(QString, QByteArray) override { co_return; }
};

// A function-local static, built on the first call and shared by every view capture, so the
// reference handed to services outlives each window.
QuietPlatform &quietPlatform()
{
    static QuietPlatform platform;
    return platform;
}

// Draws a diagonal gradient, from the top-left colour to the bottom-right colour, over a
// width-by-height image. An optional bold white label is centred at a quarter of the height (a
// 220-high picture gives 55 px). Returns the PNG bytes.
QByteArray picture(int width, int height, QColor from, QColor to, const QString &label = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    if (!label.isEmpty()) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(height / 4);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, label);
    }
    // The painter has to let go of the image before it is saved, otherwise save would run while
    // painting is still active.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The newsletter's pictures come from a server in this process.
test::LoopbackHttpServer &pictureServer()
{
    // Built once on the first call and parented to qApp, so the server and its four pictures last
    // the whole run, and every newsletter capture uses the same base address.
    static test::LoopbackHttpServer *server = [] {
        auto *s = new test::LoopbackHttpServer(qApp);
        // Each path answers with status 200 and image/png; dots.png is an 8 by 8 tile used as the
        // table background.
        s->serve(QStringLiteral("/hero.png"), picture(600, 220, QColor(0x1F5470), QColor(0x46E0CC), QStringLiteral("Harbour Days")), 200, "image/png");
        s->serve(QStringLiteral("/one.png"), picture(280, 160, QColor(0xFF8A3D), QColor(0xC2362B)), 200, "image/png");
        s->serve(QStringLiteral("/two.png"), picture(280, 160, QColor(0x087266), QColor(0x46E0CC)), 200, "image/png");
        s->serve(QStringLiteral("/dots.png"), picture(8, 8, QColor(0xEEF2F4), QColor(0xDCE4E7)), 200, "image/png");
        return s;
    }();
    return *server;
}

// QString::arg replaces every %1 with the base, so the tile, the hero and both small pictures all
// point at pictureServer.
QString newsletterHtml(const QString &base)
{
    return QStringLiteral(
               "<html><body style=\"margin:0\"><table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\""
               " background=\"%1/dots.png\" style=\"background-color:#f4f7f8\">"
               "<tr><td><img src=\"%1/hero.png\" width=\"600\" height=\"220\" alt=\"Harbour Days\"></td></tr>"
               "<tr><td style=\"padding:16px 24px; font-size:22px; color:#182b3a\"><b>This week at the harbour</b></td></tr>"
               "<tr><td style=\"padding:0 24px 12px; font-size:15px; color:#4b5e6b\">The boats are back, the market opens "
               "on Saturday and the lighthouse tours start again. Read on for the programme.</td></tr>"
               "<tr><td style=\"padding:0 24px 16px\"><table cellpadding=\"0\" cellspacing=\"8\"><tr>"
               "<td><img src=\"%1/one.png\" width=\"270\" height=\"154\" alt=\"Market\"><br><b>Saturday market</b></td>"
               "<td><img src=\"%1/two.png\" width=\"270\" height=\"154\" alt=\"Lighthouse\"><br><b>Lighthouse tours</b></td>"
               "</tr></table></td></tr>"
               "<tr><td style=\"padding:8px 24px 24px; font-size:13px; color:#4b5e6b\">"
               "<a href=\"https://harbour.example/programme\">See the whole programme</a> · "
               "<a href=\"https://harbour.example/unsubscribe\">Unsubscribe</a></td></tr>"
               "</table></body></html>")
        .arg(base);
}

AttachmentMeta attachment(const QString &partId, const QString &name, qint64 size)
{
    // Every attachment built here is typed application/octet-stream, and its last field, the
    // content id, is empty.
    return AttachmentMeta{partId, name, QStringLiteral("application/octet-stream"), size, std::nullopt};
}

struct Opened {
    MessageView *view = nullptr;
    MessageRow row;
};

// A message from "Harbour Days" in anna's inbox with this body, on the in-memory server too.
MessageRow store(ScreenContext &context, const QString &subject, std::optional<QString> html,
                 std::optional<QString> text, QList<AttachmentMeta> attachments = {},
                 QMap<QString, QByteArray> parts = {}, QList<AttachmentMeta> inlineParts = {},
                 const QString &folderPath = QStringLiteral("INBOX"))
{
    // The message is dated two hours before the sample's now (2 × 3600 × 1000 ms), is already
    // seen, and has its attachment flag set only when attachments is non-empty.
    test::SampleData &data = context.data;
    const Address from{QStringLiteral("Harbour Days"), QStringLiteral("news@harbour.example")};
    MessageRow row = data.addMessage(data.anna, folderPath, from, subject, data.now() - 2 * 3600 * 1000,
                                     MailFlags{MailFlag::seen}, !attachments.isEmpty());
    const MessageContent content{text, html, attachments, inlineParts};
    // The body is saved to the local store before the server copy is made.
    test::syncWait(data.temp->saveBody(row.id, content));
    // Reuses the server folder when it already exists and creates it otherwise, so the folderPath
    // argument need not be INBOX.
    test::FakeFolder &folder = data.server->folder(folderPath) ? *data.server->folder(folderPath)
                                                               : data.server->addFolder(folderPath);
    // uidNext is set to the row's uid before the server copy is added. The parts map is then
    // stored under the uid that addMessage returns, so a part id such as "2" has bytes on the
    // server.
    folder.uidNext = row.uid;
    const qint64 uid = data.server->addMessage(folderPath, MessageHeader{}, content);
    folder.messages[uid].parts = parts;
    return row;
}

MessageView *placeView(ScreenContext &context)
{
    // The quiet platform is provided before the view is created.
    context.data.services.provide<MessagePlatform>(quietPlatform());
    auto *layout = new QVBoxLayout(&context.window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MessageView(&context.window);
    view->setObjectName(QStringLiteral("screen"));
    layout->addWidget(view);
    return view;
}

void openRow(ScreenContext &context, const MessageRow &row)
{
    // The open is started but not awaited, so build returns without waiting for the body; the
    // ready test looks for the result.
    auto task = context.data.mailbox.open(row);
    Q_UNUSED(task);
}

MessageView *viewOf(ScreenContext &context)
{
    // qobject_cast gives null when findScreen returns nothing or a widget that is not a
    // MessageView.
    return qobject_cast<MessageView *>(findScreen(context));
}

bool bodyShown(ScreenContext &context)
{
    // The default ready test: true only once the view, its body and the body's HTML view all
    // exist.
    MessageView *view = viewOf(context);
    return view && view->body() && view->body()->htmlView();
}

// Registers a view state under a Latin-1 name at the given height; bodyShown is the ready test
// unless another is passed.
void add(const char *name, int height, std::function<void(ScreenContext &)> build,
         std::function<bool(ScreenContext &)> ready = bodyShown)
{
    ScreenRegistry::add({.name = QString::fromLatin1(name), .height = height, .build = std::move(build),
                         .ready = std::move(ready)});
}

QAbstractButton *button(ScreenContext &context, const QString &key)
{
    return context.window.findChild<QAbstractButton *>(key);
}

const bool registered = [] {
    // An explicit empty std::function replaces the bodyShown default, so this state has no ready
    // test.
    add("view.empty", 520, [](ScreenContext &context) { placeView(context); }, {});

    add("view.loading", 420, [](ScreenContext &context) {
        placeView(context);
        context.data.online();
        // The server goes online, but each connect is delayed by 600000 ms, so the open stays
        // pending and the ready test finds message.loading.
        context.data.server->latency.insert(QStringLiteral("connect"), 600000);
        const MessageRow row = context.data.rowsIn(context.data.anna, QStringLiteral("INBOX")).first();
        openRow(context, row);
    }, [](ScreenContext &context) { return context.window.findChild<QWidget *>(QStringLiteral("message.loading")) != nullptr; });

    add("view.error", 480, [](ScreenContext &context) {
        placeView(context);
        // Unlike view.loading, this state never goes online; the ready test waits for
        // message.error.
        const MessageRow row = context.data.rowsIn(context.data.anna, QStringLiteral("INBOX")).first();
        openRow(context, row);
    }, [](ScreenContext &context) { return context.window.findChild<QWidget *>(QStringLiteral("message.error")) != nullptr; });

    add("view.newsletter", 900, [](ScreenContext &context) {
        placeView(context);
        openRow(context, store(context, QStringLiteral("Harbour Days: this week at the harbour"),
                               newsletterHtml(pictureServer().baseUrl()), std::nullopt));
    });

    add("view.newsletterShown", 900, [](ScreenContext &context) {
        placeView(context);
        openRow(context, store(context, QStringLiteral("Harbour Days: this week at the harbour"),
                               newsletterHtml(pictureServer().baseUrl()), std::nullopt));
    }, [](ScreenContext &context) {
        if (!bodyShown(context))
            return false;
        // The show-pictures button is clicked on any poll where it is visible.
        if (QAbstractButton *show = button(context, QStringLiteral("message.showImages")); show && show->isVisible())
            show->click();
        MessageView *view = viewOf(context);
        MailHtmlView *html = view->body()->htmlView();
        // Not ready until the factory allows remote pictures.
        if (!html->factory().allowRemote())
            return false;
        // Ids start at 1, so with n picture addresses each of pictureName(1) to pictureName(n)
        // needs a non-null frame; the capture waits for every picture.
        for (int id = 1; id <= html->factory().pictureAddresses().size(); ++id) {
            if (html->factory().frame(MailWidgetFactory::pictureName(id)).isNull())
                return false;
        }
        return true;
    });

    add("view.inlinePictures", 760, [](ScreenContext &context) {
        placeView(context);
        context.data.online();
        // The content id matches the cid: address in the HTML below.
        AttachmentMeta chart{QStringLiteral("2"), QStringLiteral("chart.png"), QStringLiteral("image/png"), 4000,
                             QStringLiteral("chart@harbour")};
        const QString html = QStringLiteral(
            "<p>Here is the chart of visitors this season:</p><p><img src=\"cid:chart@harbour\" width=\"420\" height=\"180\"></p>"
            "<p>Numbers went up in every month but March.</p>");
        // Part "2" carries a 420 by 180 picture, the size the img tag asks for, and chart is
        // passed as the only inline part.
        openRow(context, store(context, QStringLiteral("Visitors this season"), html, std::nullopt, {},
                               {{QStringLiteral("2"), picture(420, 180, QColor(0xFF8A3D), QColor(0x46E0CC), QStringLiteral("2026"))}},
                               {chart}));
    }, [](ScreenContext &context) {
        // Ready when exactly one inline image is known and the factory holds a non-null frame for
        // picture 1.
        return bodyShown(context) && viewOf(context)->body()->inlineImages().size() == 1
               && !viewOf(context)->body()->htmlView()->factory().frame(MailWidgetFactory::pictureName(1)).isNull();
    });

    add("view.backgrounds", 620, [](ScreenContext &context) {
        placeView(context);
        context.data.online();
        const QList<AttachmentMeta> parts{
            {QStringLiteral("2"), QStringLiteral("hero.png"), QStringLiteral("image/png"), 4000, QStringLiteral("hero@harbour")},
            {QStringLiteral("3"), QStringLiteral("wave.png"), QStringLiteral("image/png"), 400, QStringLiteral("wave@harbour")},
            {QStringLiteral("4"), QStringLiteral("pin.png"), QStringLiteral("image/png"), 400, QStringLiteral("pin@harbour")}};
        // Each cell takes a CSS background from a cid: address: a cover picture, a strip repeated
        // along the bottom, and a single pin at the left.
        const QString html = QStringLiteral(
            "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\">"
            "<tr><td style=\"background: #1f5470 url(cid:hero@harbour) center / cover no-repeat; padding: 56px 24px;"
            " color: #ffffff; font-size: 26px\"><b>Harbour Days</b><br>This week at the harbour</td></tr>"
            "<tr><td style=\"background: url(cid:wave@harbour) repeat-x left bottom; padding: 16px 24px 28px;"
            " font-size: 15px; color: #4b5e6b\">The boats are back and the market opens on Saturday.</td></tr>"
            "<tr><td style=\"background: url(cid:pin@harbour) no-repeat left center; padding: 8px 24px 8px 44px;"
            " font-size: 15px; color: #182b3a\">Lighthouse tours start again at ten.</td></tr></table>");
        // Parts 2 to 4 hold the bytes for hero, wave and pin, and the same three metas are passed
        // as inline parts.
        openRow(context, store(context, QStringLiteral("Harbour Days: the week in pictures"), html, std::nullopt, {},
                               {{QStringLiteral("2"), picture(300, 110, QColor(0x1F5470), QColor(0x46E0CC))},
                                {QStringLiteral("3"), picture(40, 8, QColor(0xD5F7F2), QColor(0x46E0CC))},
                                {QStringLiteral("4"), picture(32, 32, QColor(0xFF8A3D), QColor(0xC2362B))}},
                               parts));
    }, [](ScreenContext &context) {
        if (!bodyShown(context) || viewOf(context)->body()->inlineImages().size() != 3)
            return false;
        MailWidgetFactory &factory = viewOf(context)->body()->htmlView()->factory();
        // Three inline images are not enough on their own; the factory must also have placed three
        // pictures.
        if (factory.placedCount() != 3)
            return false;
        // Each placed for its cell.
        for (int i = 0; i < 3; ++i) {
            // Placed resources are numbered from 0. A 1 by 1 pixmap counts as not yet placed, so
            // each cell's picture must come back at a real size.
            const QVariant placed = factory.loadResource(QTextDocument::ImageResource, MailWidgetFactory::placedName(i));
            if (placed.value<QPixmap>().size() == QSize(1, 1))
                return false;
        }
        return true;
    });

    add("view.failedPicture", 620, [](ScreenContext &context) {
        // Remote pictures are allowed before the view exists, so this state needs no show-pictures
        // click.
        context.data.settings->setLoadRemoteImages(true);
        placeView(context);
        const QString base = pictureServer().baseUrl();
        // None of these paths is among the four that pictureServer serves. The three pictures
        // differ: one has alt text, one only a title, one neither.
        const QString html = QStringLiteral("<p>Our new logo:</p><p><img src=\"%1/missing-logo.png\" alt=\"Harbour Days logo\"></p>"
                                            "<p><img src=\"%1/missing-map.png\" title=\"Map of the harbour\"></p>"
                                            "<p><img src=\"%1/missing.png\"> (no description)</p>")
                                 .arg(base);
        openRow(context, store(context, QStringLiteral("Logo and map"), html, std::nullopt));
    }, [](ScreenContext &context) {
        // Ready once the factory reports failures and the rendered text contains the ❌ mark.
        return bodyShown(context) && viewOf(context)->body()->htmlView()->factory().hasFailures()
               && viewOf(context)->body()->htmlView()->toPlainText().contains(QStringLiteral("❌"));
    });

    add("view.plainText", 620, [](ScreenContext &context) {
        placeView(context);
        // A text-only body (html is nullopt) with a URL and a quoted line.
        openRow(context, store(context, QStringLiteral("Re: Saturday market"), std::nullopt,
                               QStringLiteral("Hello Anna,\n\nthe stalls open at 8, and the fish stand is back.\n"
                                              "The map is at https://harbour.example/market.\n\n"
                                              "> Will there be coffee?\nYes, at the pier.\n\nBest,\nHarbour Days")));
    });

    add("view.shownAsText", 620, [](ScreenContext &context) {
        MessageView *view = placeView(context);
        // The preparer ignores its first argument. It escapes the text and turns each newline into
        // <br> inside one div, so "Visitors: 48 210\nEvents: 112" becomes "Visitors: 48
        // 210<br>Events: 112". It is set before the open starts.
        view->setBodyPreparer([](QString, QString text) -> QCoro::Task<PreparedMailBody> {
            co_return PreparedMailBody{QStringLiteral("<div>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))
                                           + QStringLiteral("</div>"),
                                       true};
        });
        openRow(context, store(context, QStringLiteral("Annual report (very large)"), QStringLiteral("<p>…</p>"),
                               QStringLiteral("Annual report 2026\n\nVisitors: 48 210\nEvents: 112\nBoats: 340")));
    });

    add("view.oneAttachment", 560, [](ScreenContext &context) {
        placeView(context);
        // One attachment of 184320 bytes; store sets the row's attachment flag because the list is
        // not empty.
        openRow(context, store(context, QStringLiteral("Your ticket"), std::nullopt,
                               QStringLiteral("Your ticket for the lighthouse tour is attached."),
                               {attachment(QStringLiteral("2"), QStringLiteral("ticket-lighthouse-tour-2026-05-14.pdf"), 184320)}));
    });

    add("view.threeAttachments", 620, [](ScreenContext &context) {
        placeView(context);
        openRow(context, store(context, QStringLiteral("Photos from the market"), std::nullopt,
                               QStringLiteral("Three photos, as promised."),
                               {attachment(QStringLiteral("2"), QStringLiteral("market-stalls.jpg"), 2457600),
                                attachment(QStringLiteral("3"), QStringLiteral("fish-stand.jpg"), 1887436),
                                attachment(QStringLiteral("4"), QStringLiteral("a very long file name of the pier at sunset with boats, taken from the end of the "
                                                                          "breakwater on the evening of the harbour festival when every lantern was lit.jpg"), 3145728)}));
    }, [](ScreenContext &context) {
        if (!bodyShown(context))
            return false;
        // Ticks the boxes for parts 2 and 4 when they exist and are unticked, leaving 3 unticked;
        // the state is ready even if a box is missing.
        for (const char *key : {"message.selectAttachment.2", "message.selectAttachment.4"}) {
            if (auto *check = context.window.findChild<QCheckBox *>(QString::fromLatin1(key)); check && !check->isChecked())
                check->setChecked(true);
        }
        return true;
    });

    add("view.executable", 560, [](ScreenContext &context) {
        placeView(context);
        context.data.online();
        // Goes online before opening. The attachment's part bytes are the two characters "MZ".
        openRow(context, store(context, QStringLiteral("Invoice"), std::nullopt, QStringLiteral("Please see the invoice."),
                               {attachment(QStringLiteral("2"), QStringLiteral("invoice.pdf.exe"), 51200)},
                               {{QStringLiteral("2"), "MZ"}}));
    }, [](ScreenContext &context) {
        if (!bodyShown(context))
            return false;
        // The confirmation is looked for among all top-level widgets by its object name,
        // confirm.dialog, rather than below the capture window.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("confirm.dialog") && top->isVisible())
                return true;
        }
        // The open button is clicked only once: the dynamic property "clicked" marks it, so later
        // polls just wait for the dialog.
        if (QAbstractButton *open = button(context, QStringLiteral("message.openAttachment.2")); open && !open->property("clicked").toBool()) {
            open->setProperty("clicked", true);
            open->click();
        }
        return false;
    });

    add("view.draft", 520, [](ScreenContext &context) {
        placeView(context);
        // Takes the first row already in that account's Drafts and saves a text-only body for it
        // before opening.
        const MessageRow draft = context.data.rowsIn(context.data.anna, QStringLiteral("Drafts")).first();
        test::syncWait(context.data.temp->saveBody(
            draft.id, MessageContent{QStringLiteral("Liebe Lena,\n\nfür den Urlaub dachte ich an die zweite Juliwoche…"), {}, {}, {}}));
        openRow(context, draft);
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
