// Pictures of the message view against a loopback HTTP server: while they are blocked nothing
// reaches the network, however the HTML refers to it; once allowed, each picture is fetched once
// and style sheets, imports and fonts never; local files never reach the document.
#include "view_fixture.h"

#include "l10n/l10n.h"
#include "support/loopback_http_server.h"
#include "ui/view/mail_widget_factory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// The view's own environment, as the program's entry sets it.
const bool kEnvironment = (prepareMailViewEnvironment(), true);

// Encodes a solid-colour PNG. The tests recognise a fetched or decoded picture by its width and
// height.
QByteArray png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Noise does not compress, so the picture is well above what is decoded in place.
QByteArray noisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the noise, and so the PNG bytes, the same on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 rows are 32-bit pixels; the top byte is forced to 0xff and the low 24 bits
        // are random colour.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every way HTML can make a renderer fetch something.
QString everyWay(const QString &http, const QString &hostPort)
{
    // The three bases are %1 plain http, %2 https on the same host and port, and %3
    // protocol-relative.
    const QString https = QStringLiteral("https://") + hostPort;
    const QString relative = QStringLiteral("//") + hostPort;
    return QStringLiteral(
               "<html><head><base href=\"%1/base/\"><meta http-equiv=\"refresh\" content=\"0; url=%1/refresh\">"
               "<link rel=\"stylesheet\" href=\"%1/sheet.css\">"
               "<style>@import url(%1/import.css); @import \"%1/import2.css\";"
               "@font-face { font-family: F; src: url(%1/font.woff); }"
               ".b { background-image: url('%1/style-block.png'); }"
               "li { list-style-image: url(%1/list.png); } p { cursor: url(%1/cursor.cur), auto; }</style></head>"
               "<body background=\"%1/body.png\"><p class=\"b\">Hello reader</p>"
               "<img src=\"%1/img.png\" alt=\"plain\"><img src=\"%2/secure.png\"><img src=\"%3/relative.png\">"
               "<img srcset=\"%1/srcset.png 2x\" src=\"%1/img.png\">"
               "<table background=\"%1/table.png\"><tr><td style=\"background: #fff url(%1/inline-bg.png) repeat\">cell</td>"
               "<td style=\"background-image: url(%1/inline-bgi.png)\">cell</td></tr></table>"
               "<ul><li>item</li></ul><input type=\"image\" src=\"%1/input.png\">"
               "<video poster=\"%1/poster.png\"><source src=\"%1/video.mp4\"></video><audio src=\"%1/audio.mp3\"></audio>"
               "<iframe src=\"%1/frame.html\"></iframe><object data=\"%1/object.swf\"></object><embed src=\"%1/embed.swf\">"
               "<svg><image href=\"%1/svg.png\"></image></svg>"
               "<p>end</p></body></html>")
        .arg(http, https, relative);
}

// The fixture serves a picture on a loopback HTTP server and records each request, so a test can
// tell which references were fetched and how often.
class ViewPicturesTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        L10n::use(QLocale(QStringLiteral("en")));
        // Each image path gets a 12x8 green PNG. Style sheets, fonts, frames and media are left
        // unserved, and the tests check they are never asked for.
        for (const char *path : {"/img.png", "/secure.png", "/relative.png", "/srcset.png", "/body.png", "/table.png",
                                 "/inline-bg.png", "/inline-bgi.png", "/style-block.png", "/list.png", "/input.png",
                                 "/poster.png", "/svg.png"})
            server.serve(QString::fromLatin1(path), png(12, 8, Qt::green), 200, "image/png");
        hostPort = server.baseUrl().mid(QStringLiteral("http://").size());
    }

    // Lays the view out, paints it, scrolls to the end, selects everything and lets events run.
    void exercise()
    {
        window.resize(900, 700);
        view->resize(900, 700);
        settle();
        // Grabbing forces a real paint, so a fetch that starts only on painting would show up in
        // the server's records.
        view->grab();
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        // Scrolling to the end brings every element into view, so lazy loading of content below
        // the fold is exercised too.
        bar->setValue(bar->maximum());
        view->grab();
        if (MailHtmlView *body = view->body()->htmlView()) {
            // Selecting everything repaints the body with selection formats, which is another path
            // that could resolve resources.
            body->selectAll();
            body->grab();
        }
        settle();
        // Running the loop for a while lets late or repeated requests arrive before the counts are
        // read.
        runFor(300ms);
    }

    // Reduces each request target to its path and keeps duplicates, so counting a path reveals
    // repeated fetches.
    QStringList paths() const
    {
        QStringList out;
        for (const QString &target : server.requests())
            out.append(QUrl(target).path());
        return out;
    }

    LoopbackHttpServer server;
    QString hostPort;
};

} // namespace

// With pictures blocked, the banner must show and the document must open, yet the server sees no
// connection at all.
TEST_F(ViewPicturesTest, NothingReachesTheNetworkWhilePicturesAreBlocked)
{
    open(message(QStringLiteral("Every way"), everyWay(server.baseUrl(), hostPort), std::nullopt));
    ASSERT_TRUE(byKey(view, QStringLiteral("message.imagesBanner"))->isVisible());
    exercise();
    // Counting connections rather than requests means even an opened socket with no request fails
    // the test.
    EXPECT_EQ(server.connections(), 0) << server.requestLines().join(u'\n').toStdString();
    // The text is still rendered, so blocking pictures does not drop the document.
    EXPECT_TRUE(view->body()->htmlView()->toPlainText().contains(QStringLiteral("Hello reader")));
}

// After "show images", only plain pictures and backgrounds are fetched. Style sheets, imports,
// fonts, list and cursor images, refresh, frames, plugins and media are never fetched.
TEST_F(ViewPicturesTest, ShowFetchesEachKeptPictureOnceAndNeverSheetsImportsOrFonts)
{
    open(message(QStringLiteral("Every way"), everyWay(server.baseUrl(), hostPort), std::nullopt));
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.showImages")), Qt::LeftButton);
    const QStringList expected = {QStringLiteral("/body.png"), QStringLiteral("/img.png"), QStringLiteral("/table.png"),
                                  QStringLiteral("/inline-bg.png"), QStringLiteral("/inline-bgi.png"),
                                  QStringLiteral("/style-block.png")};
    // Waits until every kept picture has been requested at least once.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &path : expected) {
            if (!paths().contains(path))
                return false;
        }
        return true;
    })) << paths().join(u' ').toStdString();
    exercise();
    // Each kept path is fetched exactly once, even though img.png is referenced twice, as a plain
    // img and as the srcset fallback.
    for (const QString &path : expected)
        EXPECT_EQ(paths().count(path), 1) << path.toStdString();
    for (const char *never : {"/sheet.css", "/import.css", "/import2.css", "/font.woff", "/list.png", "/cursor.cur",
                              "/refresh", "/frame.html", "/object.swf", "/embed.swf", "/video.mp4", "/audio.mp3"})
        EXPECT_FALSE(paths().contains(QString::fromLatin1(never))) << never;
    // The fetched picture is in the document at its own size.
    MailHtmlView &body = *view->body()->htmlView();
    // Picture names count from 1 in the order of the factory's addresses, hence indexOf plus one.
    // An address that was never recorded gives index -1 and asks for picture 0.
    ASSERT_TRUE(waitUntil([&] {
        return body.document()->resource(QTextDocument::ImageResource, MailWidgetFactory::pictureName(
                                                                         body.factory().pictureAddresses().indexOf(
                                                                             server.baseUrl() + QStringLiteral("/img.png")) + 1))
                   .value<QImage>()
                   .size() == QSize(12, 8);
    }));
}

// A sender remembered as allowed, and later the global setting, both load pictures at once with no
// banner.
TEST_F(ViewPicturesTest, ARememberedSenderOrTheSettingLoadsPicturesWithoutABanner)
{
    const Address sender{QStringLiteral("Shop"), QStringLiteral("news@shop.example")};
    const QString html = QStringLiteral("<img src=\"%1/img.png\">").arg(server.baseUrl());
    // The allowance is stored for the sender's address and anna's account before the message
    // opens.
    syncWait(data.temp->allowImages(sender.address, data.anna.id));
    open(message(QStringLiteral("Remembered"), html, std::nullopt, {}, {}, sender));
    EXPECT_TRUE(waitUntil([&] { return paths().contains(QStringLiteral("/img.png")); }));
    EXPECT_FALSE(byKey(view, QStringLiteral("message.imagesBanner"))->isVisible());

    data.settings->setLoadRemoteImages(true);
    // The same address appears twice, yet after a short wait it must have been fetched only once.
    const QString other = QStringLiteral("<img src=\"%1/secure.png\"><img src=\"%1/secure.png\">").arg(server.baseUrl());
    open(message(QStringLiteral("Setting"), other, std::nullopt));
    EXPECT_FALSE(byKey(view, QStringLiteral("message.imagesBanner"))->isVisible());
    EXPECT_TRUE(waitUntil([&] { return paths().contains(QStringLiteral("/secure.png")); }));
    runFor(200ms);
    EXPECT_EQ(paths().count(QStringLiteral("/secure.png")), 1);
}

// A picture that fails to load is replaced by its alt text, else its title, else a cross mark.
TEST_F(ViewPicturesTest, AFailedPictureShowsItsAltTextElseTitleElseAMark)
{
    data.settings->setLoadRemoteImages(true);
    // Served with status 200 and an image content type, but the bytes do not decode. missing.png
    // and gone.png are not served at all.
    server.serve(QStringLiteral("/broken.png"), "not a picture", 200, "image/png");
    const QString html = QStringLiteral("<p><img src=\"%1/missing.png\" alt=\"Our logo\"> <img src=\"%1/broken.png\" title=\"Title only\">"
                                        " <img src=\"%1/gone.png\"></p>")
                             .arg(server.baseUrl());
    MailHtmlView &body = open(message(QStringLiteral("Failures"), html, std::nullopt));
    ASSERT_TRUE(waitUntil([&] {
        const QString text = view->body()->htmlView()->toPlainText();
        return text.contains(QStringLiteral("Our logo")) && text.contains(QStringLiteral("Title only"))
               && text.contains(QStringLiteral("❌"));
    })) << view->body()->htmlView()->toPlainText().toStdString();
    // Only the waiting inside open() is needed here; the returned reference is not used.
    Q_UNUSED(body);
}

// Neither absolute paths, file URLs nor names relative to the working directory may pull a local
// file into the document, with pictures allowed or not.
TEST_F(ViewPicturesTest, LocalFilesNeverReachTheDocumentWhateverTheAllowance)
{
    QTemporaryDir dir;
    const QString absolute = dir.path() + QStringLiteral("/local.png");
    const QByteArray bytes = png(37, 23, Qt::magenta);
    // The @2x copies cover a high-DPI lookup, which tries the doubled name. The 37x23 size appears
    // nowhere else, so it marks the local file.
    for (const QString &path : {absolute, dir.path() + QStringLiteral("/local@2x.png"),
                                QDir::current().filePath(QStringLiteral("pn-local-test.png")),
                                QDir::current().filePath(QStringLiteral("pn-local-test@2x.png"))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString html = QStringLiteral(
                             "<body background=\"%1\"><img src=\"%2\"><img src=\"%1\"><img src=\"pn-local-test.png\">"
                             "<table background=\"pn-local-test.png\"><tr><td style=\"background-image: url(%2)\">x</td></tr></table>"
                             "<p style=\"background: url(pn-local-test.png)\">y</p></body>")
                             .arg(absolute, QUrl::fromLocalFile(absolute).toString());
    // The same HTML is checked first with remote pictures off, then with them on.
    for (bool allowed : {false, true}) {
        data.settings->setLoadRemoteImages(allowed);
        MailHtmlView &body = open(message(QStringLiteral("Local"), html, std::nullopt));
        body.grab();
        settle();
        // Every picture the document holds, and every name it could look up, is not the file.
        for (QTextBlock block = body.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat()) {
                    const QString name = format.toImageFormat().name();
                    // Every image in the document must use the view's own pn-img: naming, never
                    // the path written in the HTML.
                    EXPECT_TRUE(name.startsWith(QStringLiteral("pn-img:"))) << name.toStdString();
                    EXPECT_NE(body.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size(),
                              QSize(37, 23));
                }
                // Background textures are checked too, since table and inline backgrounds arrive
                // as char-format textures rather than image fragments.
                EXPECT_NE(format.background().textureImage().size(), QSize(37, 23));
            }
        }
        // Looks each local name up directly, in case the document would resolve it on demand.
        for (const QUrl &name : {QUrl::fromLocalFile(absolute), QUrl(absolute), QUrl(QStringLiteral("pn-local-test.png")),
                                 QUrl(QStringLiteral("pn-local-test@2x.png"))}) {
            const QImage image = body.document()->resource(QTextDocument::ImageResource, name).value<QImage>();
            EXPECT_NE(image.size(), QSize(37, 23)) << name.toString().toStdString();
        }
    }
    // The working-directory copies are removed by hand; the temporary directory removes its own
    // files.
    QFile::remove(QDir::current().filePath(QStringLiteral("pn-local-test.png")));
    QFile::remove(QDir::current().filePath(QStringLiteral("pn-local-test@2x.png")));
}

// Reruns the local-file test in a child process at scale factor 2, where @2x lookups apply. The
// environment variable marks the child, so this wrapper skips itself there.
TEST(ViewPicturesScaled, LocalFilesStayOutAtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet("PELNOR_VIEW_SCALED_CHILD"))
        GTEST_SKIP() << "runs in the child only";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("PELNOR_VIEW_SCALED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ViewPicturesTest.LocalFilesNeverReachTheDocumentWhateverTheAllowance")});
    // The child gets up to 120 seconds, given in milliseconds.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A zero exit code alone could also come from a run of no tests, so the passed line is checked
    // too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Pictures above the in-place decode size are decoded away from the UI thread. Then they are shown
// at the capped size, or replaced by their alt text if decoding fails.
TEST(ViewLargePictures, DecodedOffTheUiThreadTheyShowAtTheCappedSizeOrTheirFailureText)
{
    // A 1000x200 noise PNG and 100 KiB of text bytes, both given by cid name.
    const QMap<QString, QByteArray> images{{QStringLiteral("big@x"), noisePng(1000, 200)},
                                           {QStringLiteral("broken@x"), QByteArray(100 * 1024, 'x')}};
    // Both inputs must exceed the in-place threshold, or this test would take the other decode
    // path.
    for (const QByteArray &bytes : images)
        ASSERT_GT(bytes.size(), mailpictures::kDecodeInPlaceBytes);
    QWidget pane;
    pane.resize(900, 700);
    pane.show();
    auto show = [&](const QString &html) {
        // Each view gets its own factory fed with the cid parts. No remote loading is involved.
        auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
        view->resize(900, 700);
        view->show();
        return view;
    };

    MailHtmlView *shown = show(QStringLiteral("<p>Before</p><p><img src=\"cid:big@x\"></p><p>After</p>"));
    // Expects 800x160: the 1000-pixel width is scaled to 800, and the height follows the same
    // factor, 200 × 0.8 = 160.
    ASSERT_TRUE(waitUntil([&] {
        return shown->document()->resource(QTextDocument::ImageResource, MailWidgetFactory::pictureName(1))
                   .value<QImage>()
                   .size()
               == QSize(800, 160);
    }));
    // Laid out again at that size, and the view as tall as its document.
    EXPECT_TRUE(waitUntil([&] { return shown->document()->size().height() >= 160 && shown->height() >= 160; }))
        << shown->document()->size().height() << " " << shown->height();

    // The non-decodable part falls back to its alt text once the background decode fails.
    MailHtmlView *failed = show(QStringLiteral("<p><img src=\"cid:broken@x\" alt=\"Spring sale\"></p>"));
    EXPECT_TRUE(waitUntil([&] { return failed->toPlainText().contains(QStringLiteral("Spring sale")); }))
        << failed->toPlainText().toStdString();
}
