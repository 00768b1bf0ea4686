// The composer's costs per megabyte, at two sizes each so that the growth shows: the draft HTML
// of a document and reading it back (a quoted reply, formatted runs, a picture), saving a draft
// on a backend that only takes the append, building a reply to stored HTML (ordinary, and
// crafted with unclosed "<style" runs), and preparing a 6000 x 4000 photo beside a bare decode
// to 1600 pixels with PNG encoding; the format toolbar's work after one typed character (the
// editor's notification, the selection style, the redraw) in a 10 KB and a 1 MB document; and the
// compose screen's editor: loading a document, reading it back, a whole autosave (the screen's
// sync of its draft and the save on a backend that only takes the append), and one character
// typed in the middle of a shown screen with everything it sets off.

#include "bench_support.h"

#include "accounts/account_service.h"
#include "accounts/credential_store.h"
#include "compose/inline_image.h"
#include "compose/mail_rich_text.h"
#include "drafting/compose_service.h"
#include "mail/mail_sender.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "store/sqlite_mail_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/format_toolbar.h"
#include "ui/compose/mail_editor.h"
#include "ui/context/ui_services.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace pelnor;
using pelnor::bench::NoCredentials;
using pelnor::bench::NoSender;
using pelnor::bench::run;

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// The best of a few runs, in milliseconds.
double bestMs(int runs, const std::function<void()> &work)
{
    // Starting far above any real time lets the first run set the minimum.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        // nsecsElapsed over 1e6 gives fractional milliseconds.
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Each line is plain text, a bold run, and a newline that ends the paragraph, with an image at
// every 500th line.
RichTextDocument document(qsizetype size)
{
    RichTextDocument doc;
    qsizetype written = 0;
    const Json bold = Json{{"bold", true}};
    const Json quote = Json{{"blockquote", true}};
    int line = 0;
    while (written < size) {
        const QString text = QStringLiteral("Line %1 of the message, with some words in it").arg(line);
        doc.insertText(text + QStringLiteral(" and "));
        doc.insertText(QStringLiteral("a bold run"), bold);
        doc.insertText(QStringLiteral("\n"), line % 3 == 0 ? quote : Json::object());
        if (line % 500 == 0)
            doc.insertEmbed(Json{{"image", "cid:picture@pelnor.invalid"}});
        written += text.size() + 20;
        ++line;
    }
    return doc;
}

// Stops at the first paragraph that reaches size, so the result overshoots by at most one
// paragraph plus the closing tags; all ASCII, so the length in characters equals the UTF-8 size.
QString ordinaryHtml(qsizetype size)
{
    QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>");
    int i = 0;
    while (html.size() < size)
        html += QStringLiteral("<p>Paragraph %1 with <b>bold</b> &amp; <i>italic</i> text<br>and a break</p>\n").arg(i++);
    return html + QStringLiteral("</body></html>");
}

// Repeats unclosed "<style" fragments, and no tag is ever closed.
QString craftedHtml(qsizetype size)
{
    QString html;
    while (html.size() < size)
        html += QStringLiteral("<style x <style <p>text ");
    return html;
}

// Every key reads back as an invalid QVariant and writes are dropped, so AppSettings::load finds
// nothing stored.
class NullSettingsStore final : public SettingsStore
{
public:
    QVariant value(const QString &) const override { return {}; }
    QCoro::Task<void> setValue(QString, QVariant) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

class NoAuthenticator final : public Authenticator
{
public:
    QCoro::Task<Credentials> credentialsFor(Account account) override
    {
        co_return Credentials{account.login, QStringLiteral("pw")};
    }
};

// Takes appends and deletions; nothing else is asked of it here.
class AppendOnlyBackend final : public MailBackend
{
public:
    QCoro::Task<void> connect(ServerConfig, Credentials) override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    QCoro::Task<QList<RemoteFolder>> listFolders() override { co_return {}; }
    QCoro::Task<FolderStatus> selectFolder(QString) override { co_return {}; }
    QCoro::Task<QList<MessageHeader>> fetchLatest(QString, int) override { co_return {}; }
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString, qint64, std::optional<qint64>) override { co_return {}; }
    QCoro::Task<QList<MessageHeader>> fetchOlder(QString, qint64, int) override { co_return {}; }
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlags(QString, QList<qint64>) override { co_return {}; }
    QCoro::Task<MessageContent> fetchBody(QString, qint64) override { co_return {}; }
    QCoro::Task<QByteArray> fetchAttachment(QString, qint64, QString) override { co_return {}; }
    QCoro::Task<void> setFlags(QString, QList<qint64>, MailFlags, MailFlags) override { co_return; }
    QCoro::Task<void> move(QString, QList<qint64>, QString) override { co_return; }
    QCoro::Task<void> deletePermanently(QString, QList<qint64>) override { co_return; }
    // uid is static, so the numbers keep rising across all backend instances, even though the
    // factory makes a new one on every call.
    QCoro::Task<std::optional<qint64>> append(QString, QByteArray message, MailFlags) override
    {
        static qint64 uid = 0;
        appended += message.size();
        std::optional<qint64> result = ++uid;
        co_return result;
    }
    QCoro::Task<QList<qint64>> search(QString, SearchQuery) override { co_return {}; }
    QCoro::Task<void> createFolder(QString) override { co_return; }
    QCoro::Task<void> renameFolder(QString, QString) override { co_return; }
    QCoro::Task<void> deleteFolder(QString) override { co_return; }
    std::unique_ptr<IdleStream> idle(QString) override { return nullptr; }

    static inline qint64 appended = 0;
};

// A deterministic pattern, so every run encodes the same JPEG; pixel (10, 2) is qRgb(72, 6, 8).
QByteArray photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so a scan line can be written as a QRgb array.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// Microseconds of the toolbar's work per typed character, the best of a few rounds.
double toolbarUs(const RichTextDocument &doc)
{
    QWidget window;
    window.resize(1000, 700);
    auto *column = new QVBoxLayout(&window);
    auto *editor = new MailEditor(&window);
    // Placing the bar above the editor in a shown window means its repaint does real layout and
    // drawing work.
    auto *bar = new FormatToolbar(editor, {}, [] {}, &window);
    column->addWidget(bar);
    column->addWidget(editor, 1);
    editor->load(doc);
    window.show();
    QApplication::processEvents();
    // The caret inside a bold run in the middle of the document.
    const int middle = editor->plainText().indexOf(QStringLiteral("a bold run"), editor->length() / 2) + 4;
    editor->setSelection(middle, middle);
    constexpr int kKeys = 200;
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        qint64 spent = 0;
        for (int i = 0; i < kKeys; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(editor, &press);
            // The editor's own repaint first: the bar's repaint below would flush it too.
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            // Only the explicit changed() emission and a synchronous repaint of the bar are timed;
            // the key handling and the editor's own repaint fall outside the timer.
            Q_EMIT editor->changed();
            bar->repaint();
            spent += timer.nsecsElapsed();
        }
        // Nanoseconds over 1e3 give microseconds per key; 2,000,000 ns over 200 keys is 10 µs.
        best = std::min(best, spent / 1e3 / kKeys);
    }
    return best;
}

// Microseconds per character typed in the middle of the shown compose screen, the event loop run
// after each so that everything the keystroke sets off (layout, notifications, the toolbar, the
// repaint) is counted. Qt repaints the whole viewport when the edited line is one where its layout
// keeps a checkpoint (one line in some eighty), so one caret place alone may land on that rare case:
// the figure is the median over several neighbouring lines of the best of a few rounds at each.
double keystrokeUs(ComposeScreen &screen)
{
    MailEditor *editor = screen.editor();
    // Keys go straight to the editor through sendEvent, but focus makes the screen treat it as the
    // active editor while they are handled.
    editor->setFocus();
    QApplication::processEvents();
    // Press and release are both sent, and the loop runs after each key, so the timed span covers
    // all the work the key sets off.
    auto typeKeys = [editor](int keys) {
        for (int i = 0; i < keys; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(editor, &release);
            QApplication::processEvents();
        }
    };
    constexpr int kPlaces = 7;
    constexpr int kKeys = 40;
    QList<double> places;
    // Searching from halfway keeps every caret place away from the document's ends.
    int from = editor->length() / 2;
    for (int place = 0; place < kPlaces; ++place) {
        const int at = editor->plainText().indexOf(QStringLiteral("a bold run"), from) + 4;
        editor->setSelection(at, at);
        QApplication::processEvents();
        // These ten keys are typed before the timer starts, so each place's first relayout does
        // not count.
        typeKeys(10); // warm-up: the line's first relayout and the caret's first move
        double best = 1e300;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            typeKeys(kKeys);
            best = std::min(best, timer.nsecsElapsed() / 1e3 / kKeys);
        }
        places.append(best);
        // Searching again from 10 characters past the caret skips the run just typed into, so the
        // next place is usually the next line's bold run.
        from = editor->selection().end + 10;
    }
    std::sort(places.begin(), places.end());
    // Seven sorted values give the median at index 3.
    return places[kPlaces / 2];
}

// The document as the editor keeps it: neighbours with equal attributes merged.
RichTextDocument merged(const RichTextDocument &document)
{
    RichTextDocument out;
    for (const RichTextOp &op : document.ops) {
        // Only adjacent text ops with equal attributes join; an embed, or any change of
        // attributes, starts a new op, so plain "a" followed by plain "b" becomes "ab".
        if (op.isText() && !out.ops.isEmpty() && out.ops.last().isText()
            && out.ops.last().attributes() == op.attributes())
            out.ops.last() = RichTextOp::ofText(out.ops.last().text() + op.text(), op.attributes());
        else
            out.ops.append(op);
    }
    return out;
}

// Both the plain text and the HTML come from the same document, so the screen opens on a draft
// whose two forms agree.
Draft draftOf(const QString &accountId, const RichTextDocument &doc)
{
    Draft draft(accountId, MailRichText::toPlain(doc));
    draft.subject = QStringLiteral("Long letter");
    draft.to = {Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")}};
    draft.html = MailRichText::draftHtml(doc);
    return draft;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is built, so that windows can be shown and painted
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Draft HTML and back.
    double htmlPerMb[2], fromPerMb[2], roundPerMb[2];
    const qsizetype docSizes[2] = {128 * 1024, 1024 * 1024};
    for (int i = 0; i < 2; ++i) {
        const RichTextDocument doc = document(docSizes[i]);
        QString html;
        const double toMs = bestMs(3, [&] { html = MailRichText::draftHtml(doc); });
        const double backMs = bestMs(3, [&] { (void)MailRichText::fromHtml(html); });
        // The per-megabyte figure divides by the UTF-8 size of the generated HTML, not by the
        // requested document size.
        const double mb = html.toUtf8().size() / kMegabyte;
        htmlPerMb[i] = toMs / mb;
        fromPerMb[i] = backMs / mb;
        roundPerMb[i] = (toMs + backMs) / mb;
        std::printf("document %lld KB: draftHtml %.1f ms, fromHtml %.1f ms (%.2f MB of HTML)\n",
                    (long long)(docSizes[i] / 1024), toMs, backMs, mb);
    }

    // Saving and replying, over a real store.
    QTemporaryDir dir;
    SqliteMailStore store;
    // The database lives in the temporary directory, which is removed when dir goes out of scope
    // at the end of main.
    run(store.open(dir.filePath(QStringLiteral("mail.db"))));
    Account account;
    account.id = QStringLiteral("acc");
    account.email = QStringLiteral("me@example.org");
    account.login = QStringLiteral("me");
    run(store.saveAccount(account));
    run(store.upsertFolders(account.id, {RemoteFolder{"INBOX", "/", FolderRole::inbox, {}},
                                         RemoteFolder{"Drafts", "/", FolderRole::drafts, {}}}));
    NoAuthenticator authenticator;
    NoSender sender;
    PendingQueue queue(store, sender, authenticator);
    // The timeout argument is ignored, and every call gives a new AppendOnlyBackend.
    MailBackendFactory factory = [](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
        return std::make_unique<AppendOnlyBackend>();
    };
    // The engine is handed a callback that does nothing for each account and backend.
    SyncEngine engine(store, factory, authenticator, [](Account, MailBackend &) -> QCoro::Task<void> { co_return; });
    std::unique_ptr<AppSettings> settings = run(AppSettings::load(std::make_shared<NullSettingsStore>()));
    ComposeService service(store, factory, authenticator, queue, engine, *settings);

    double savePerMb[2];
    for (int i = 0; i < 2; ++i) {
        // document() is deterministic, so the two calls below give identical content for the text
        // and the HTML.
        auto draft = std::make_shared<Draft>(account.id, MailRichText::toPlain(document(docSizes[i])));
        draft->subject = QStringLiteral("Saved");
        draft->html = MailRichText::draftHtml(document(docSizes[i]));
        // The same draft object is saved on each of the three runs.
        const double ms = bestMs(3, [&] { run(service.saveDraft(draft)); });
        // The size counts both stored forms, HTML and plain text, in UTF-8.
        const double mb = (draft->html->toUtf8().size() + draft->text.toUtf8().size()) / kMegabyte;
        savePerMb[i] = ms / mb;
        std::printf("saveDraft %lld KB document: %.1f ms\n", (long long)(docSizes[i] / 1024), ms);
    }

    // Stays 0 if no folder has the inbox role.
    qint64 folderId = 0;
    for (const LocalFolder &folder : run(store.folders(account.id))) {
        if (folder.role == FolderRole::inbox)
            folderId = folder.id;
    }
    // Stores a header under uid, finds its row by scanning the folder's messages, and attaches
    // html as the body; it throws if the row cannot be found.
    auto storedRow = [&](qint64 uid, const QString &html) {
        MessageHeader header;
        header.uid = uid;
        header.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
        header.subject = QStringLiteral("Question");
        run(store.upsertHeaders(folderId, {header}));
        MessageQuery query;
        query.folderId = folderId;
        for (const MessageRow &row : run(store.messages(query))) {
            if (row.uid == uid) {
                MessageContent content;
                content.html = html;
                run(store.saveBody(row.id, content));
                return row;
            }
        }
        throw std::runtime_error("row not stored");
    };
    const qsizetype quoteSizes[2] = {1024 * 1024, 4 * 1024 * 1024};
    double quotePerMb[2], craftedPerMb = 0;
    for (int i = 0; i < 2; ++i) {
        const QString html = ordinaryHtml(quoteSizes[i]);
        // Distinct uids (10 and 11 here, 20 below) keep each stored message separate from the
        // others.
        const MessageRow row = storedRow(10 + i, html);
        const double ms = bestMs(3, [&] { (void)run(service.replyDraft(row)); });
        quotePerMb[i] = ms / (html.toUtf8().size() / kMegabyte);
        std::printf("replyDraft of %lld MB ordinary HTML: %.1f ms\n", (long long)(quoteSizes[i] / 1024 / 1024), ms);
    }
    {
        const QString html = craftedHtml(quoteSizes[1]);
        const MessageRow row = storedRow(20, html);
        const double ms = bestMs(3, [&] { (void)run(service.replyDraft(row)); });
        // Divided later by the ordinary 4 MB figure, so a ratio of 1 means the crafted HTML costs
        // no more per megabyte.
        craftedPerMb = ms / (html.toUtf8().size() / kMegabyte);
        std::printf("replyDraft of 4 MB crafted HTML: %.1f ms\n", ms);
    }

    // The photo.
    const QByteArray jpeg = photo(6000, 4000);
    InlineImage prepared;
    // The last prepared image is kept so that its size and type can be reported.
    const double pictureMs = bestMs(3, [&] { prepared = run(prepareInlineImage(jpeg, QStringLiteral("photo.jpg"))); });
    const double decodeMs = bestMs(3, [&] {
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // 1600 x 1067 keeps the 6000:4000 aspect ratio: 1600 * 4000 / 6000 = 1066.7, rounded up.
        reader.setScaledSize(QSize(1600, 1067));
        const QImage image = reader.read();
        QByteArray out;
        QBuffer target(&out);
        target.open(QIODevice::WriteOnly);
        QImageWriter(&target, "png").write(image);
    });
    // Decodes the prepared bytes only to read their dimensions for the report line.
    const QSize preparedSize = QImage::fromData(prepared.bytes).size();
    std::printf("prepareInlineImage 6000 x 4000 JPEG: %.1f ms -> %d x %d %s; bare decode and PNG: %.1f ms\n",
                pictureMs, preparedSize.width(), preparedSize.height(), qPrintable(prepared.mimeType), decodeMs);

    // The format toolbar per keystroke.
    const double toolbarSmallUs = toolbarUs(document(10 * 1024));
    const double toolbarLargeUs = toolbarUs(document(1024 * 1024));
    std::printf("format toolbar per typed character: 10 KB document %.1f us, 1 MB document %.1f us\n",
                toolbarSmallUs, toolbarLargeUs);

    // The compose screen's editor, over the screen context of the program.
    NoCredentials credentials;
    AccountService accounts(store, credentials, sender, {factory, {}, {}, {}});
    run(accounts.load());
    MailboxService mailbox(accounts, engine, store, factory, authenticator);
    MailActions actions(store, factory, authenticator, queue);
    MessageSelection selection;
    UiServices services(*settings, store, accounts, authenticator, engine, actions, selection, mailbox);
    services.provide<ComposeService>(service);
    // 24 hours (86,400,000 ms) keeps the timed autosave from firing during the runs; save() is
    // called directly instead.
    ComposeScreen::setAutosaveInterval(24 * 3600 * 1000);

    double loadPerMb[2], readPerMb[2], autosavePerMb[2];
    for (int i = 0; i < 2; ++i) {
        const RichTextDocument doc = document(docSizes[i]);
        // Unlike the figures above, these per-megabyte values use the requested document size.
        const double mb = docSizes[i] / kMegabyte;
        QWidget window;
        window.resize(1000, 700);
        auto *column = new QVBoxLayout(&window);
        auto *editor = new MailEditor(&window);
        column->addWidget(editor);
        window.show();
        QApplication::processEvents();
        // The same editor loads the document three times, replacing its content on each run.
        const double loadMs = bestMs(3, [&] { editor->load(doc); });
        RichTextDocument back;
        const double readMs = bestMs(3, [&] { back = editor->richDocument(); });
        // The editor merges equal neighbours, so it is compared with the merged form; a mismatch
        // is only printed and the timings still count.
        if (back != merged(doc))
            std::printf("the editor did not give the %lld KB document back\n", (long long)(docSizes[i] / 1024));

        QWidget host;
        // The services are provided to host before the ComposeScreen is created under it.
        services.provideTo(&host);
        host.resize(1000, 700);
        auto *hostColumn = new QVBoxLayout(&host);
        auto *screen = new ComposeScreen(draftOf(account.id, doc), &host);
        hostColumn->addWidget(screen);
        host.show();
        QApplication::processEvents();
        // Each run goes through the screen's own save, so its sync of the draft is timed along
        // with the service's save.
        const double autosaveMs = bestMs(3, [&] { run(screen->save()); });
        loadPerMb[i] = loadMs / mb;
        readPerMb[i] = readMs / mb;
        autosavePerMb[i] = autosaveMs / mb;
        std::printf("editor %lld KB document: load %.1f ms, read back %.1f ms, autosave %.1f ms\n",
                    (long long)(docSizes[i] / 1024), loadMs, readMs, autosaveMs);
        // The screen is deleted here, and whenIdle is awaited so that its pending work ends before
        // the next size runs.
        delete screen;
        run(service.whenIdle());
    }

    double keystroke[2];
    const qsizetype keystrokeSizes[2] = {10 * 1024, 1024 * 1024};
    for (int i = 0; i < 2; ++i) {
        QWidget host;
        services.provideTo(&host);
        host.resize(1000, 700);
        auto *hostColumn = new QVBoxLayout(&host);
        auto *screen = new ComposeScreen(draftOf(account.id, document(keystrokeSizes[i])), &host);
        hostColumn->addWidget(screen);
        host.show();
        // Activating the window lets the editor actually take the focus that keystrokeUs gives it.
        host.activateWindow();
        QApplication::processEvents();
        keystroke[i] = keystrokeUs(*screen);
        std::printf("one character typed in the compose screen, %lld KB document: %.1f us\n",
                    (long long)(keystrokeSizes[i] / 1024), keystroke[i]);
        delete screen;
        run(service.whenIdle());
    }

    // Each growth value is the per-megabyte cost at the larger size over the cost at the smaller;
    // 12 ms/MB at 128 KB and 15 ms/MB at 1 MB give 1.25, and 1.00 would mean linear growth.
    std::printf("draft_html_ms_per_mb_128k: %.2f draft_html_ms_per_mb_1m: %.2f from_html_ms_per_mb_128k: %.2f "
                "from_html_ms_per_mb_1m: %.2f save_ms_per_mb_128k: %.2f save_ms_per_mb_1m: %.2f "
                "quote_ms_per_mb_1m: %.2f quote_ms_per_mb_4m: %.2f crafted_ms_per_mb_4m: %.2f picture_ms: %.1f "
                "decode_ms: %.1f roundtrip_growth: %.2f save_growth: %.2f quote_growth: %.2f "
                "crafted_vs_ordinary: %.2f picture_vs_decode: %.2f toolbar_us_10kb: %.1f toolbar_us_1mb: %.1f "
                "toolbar_1mb_vs_10kb: %.2f load_ms_per_mb_128k: %.2f load_ms_per_mb_1m: %.2f read_ms_per_mb_128k: %.2f "
                "read_ms_per_mb_1m: %.2f autosave_ms_per_mb_128k: %.2f autosave_ms_per_mb_1m: %.2f keystroke_us_10kb: %.1f "
                "keystroke_us_1mb: %.1f load_growth: %.2f read_growth: %.2f autosave_growth: %.2f "
                "keystroke_1mb_vs_10kb: %.2f\n",
                htmlPerMb[0], htmlPerMb[1], fromPerMb[0], fromPerMb[1], savePerMb[0], savePerMb[1], quotePerMb[0],
                quotePerMb[1], craftedPerMb, pictureMs, decodeMs, roundPerMb[1] / roundPerMb[0],
                savePerMb[1] / savePerMb[0], quotePerMb[1] / quotePerMb[0], craftedPerMb / quotePerMb[1],
                pictureMs / decodeMs, toolbarSmallUs, toolbarLargeUs, toolbarLargeUs / toolbarSmallUs, loadPerMb[0],
                loadPerMb[1], readPerMb[0], readPerMb[1], autosavePerMb[0], autosavePerMb[1], keystroke[0], keystroke[1],
                loadPerMb[1] / loadPerMb[0], readPerMb[1] / readPerMb[0], autosavePerMb[1] / autosavePerMb[0],
                keystroke[1] / keystroke[0]);
    // Closes the store before dir removes the directory that holds its file.
    run(store.close());
    return 0;
}
