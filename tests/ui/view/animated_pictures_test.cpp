// Animated pictures in the message body: frames follow one another in place, each decoded on the
// frame pool within the cap, and playing ends with the view, with the message, or when the
// picture has played out.
#include "view_fixture.h"

#include "support/animated_gif.h"
#include "ui/view/mail_widget_factory.h"

#include <QSemaphore>
#include <QThreadPool>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Frame colours in order; each test checks a frame by its colour.
const QList<QColor> kColours{Qt::red, Qt::green, Qt::blue};

// Waits for both thread pools to finish and then settles the event loop so results sent back from
// workers are handled.
void waitForWorkers()
{
    QThreadPool::globalInstance()->waitForDone();
    mailpictures::framePool().waitForDone();
    settle();
}

// The colour the document shows for picture 1 now.
QColor shown(const MailHtmlView &view)
{
    // Reads picture 1 from the document's image resources and samples its centre pixel. Before any
    // frame arrives the image is null and an invalid QColor comes back, which matches no frame
    // colour.
    const QImage frame = view.document()
                             ->resource(QTextDocument::ImageResource, MailWidgetFactory::pictureName(1))
                             .value<QImage>();
    return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

// A null image gives QSize(0, 0), which differs from every size the tests expect.
QSize shownSize(const MailHtmlView &view)
{
    return view.document()
        ->resource(QTextDocument::ImageResource, MailWidgetFactory::pictureName(1))
        .value<QImage>()
        .size();
}

// The pane is shown so views placed in it are shown and laid out.
class AnimatedPicturesTest : public ::testing::Test
{
protected:
    AnimatedPicturesTest()
    {
        pane.resize(900, 700);
        pane.show();
    }
    ~AnimatedPicturesTest() override
    {
        // The QPointer is null if a test already deleted the view, and deleting null does nothing.
        // The workers are then awaited so no decode outlives the test.
        delete view;
        waitForWorkers();
    }

    MailHtmlView *show(const QByteArray &gif)
    {
        // One GIF under the content id a@x, referenced as cid:a@x by the only image in the HTML.
        view = new MailHtmlView(std::make_unique<MailWidgetFactory>(
                                    false, QMap<QString, QByteArray>{{QStringLiteral("a@x"), gif}}),
                                QStringLiteral("<p>Sale</p><p><img src=\"cid:a@x\"></p>"), &pane);
        view->resize(900, 700);
        view->show();
        return view;
    }

    QWidget pane;
    QPointer<MailHtmlView> view;
};

} // namespace

TEST_F(AnimatedPicturesTest, FramesFollowInPlaceDecodedOnTheFramePoolWithinTheCap)
{
    // Twice as wide as the cap: every frame is shown at 800 x 200.
    MailHtmlView &body = *show(animatedGif(1600, 400, kColours, 20));
    // Green is the second frame, so seeing it proves the picture has moved on from its first
    // frame.
    ASSERT_TRUE(waitUntil([&] { return shown(body) == QColor(Qt::green); }));
    EXPECT_EQ(shownSize(body), QSize(800, 200));
    // The revision and height are kept to show later frames neither rebuild nor relayout the
    // document.
    const int revision = body.document()->revision();
    const qreal height = body.document()->size().height();

    // With every worker of the frame pool held, no frame comes, yet the event loop goes on turning.
    QThreadPool &pool = mailpictures::framePool();
    QSemaphore release;
    QSemaphore held;
    // One blocking task per worker fills the frame pool; held.acquire(workers) returns only when
    // every task is running.
    const int workers = pool.maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool.start([&] {
            held.release();
            release.acquire();
        });
    }
    held.acquire(workers);
    const QColor before = shown(body);
    int turns = 0;
    QTimer ticker;
    // A 5 ms timer over 300 ms can fire about 60 times; more than 10 ticks shows the event loop is
    // not stuck waiting on a decode.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    runFor(300ms);
    EXPECT_EQ(shown(body), before);
    EXPECT_GT(turns, 10);
    // Releasing the held tasks frees the workers for frames again.
    release.release(workers);

    // Round and round, in the document's place for the picture: nothing is built or laid out again.
    for (const QColor &next : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::red)})
        ASSERT_TRUE(waitUntil([&] { return shown(body) == next; })) << next.name().toStdString();
    EXPECT_EQ(shownSize(body), QSize(800, 200));
    EXPECT_EQ(body.factory().frame(MailWidgetFactory::pictureName(1)).size(), QSize(800, 200));
    EXPECT_EQ(body.document()->revision(), revision);
    EXPECT_EQ(body.document()->size().height(), height);
}

TEST_F(AnimatedPicturesTest, PlayingEndsWithTheViewOrWhenThePicturePlayedOut)
{
    MailHtmlView *body = show(animatedGif(40, 30, kColours, 20));
    ASSERT_TRUE(waitUntil([&] { return shown(*body) == QColor(Qt::blue); }));
    // While the picture plays, one animation and one frame decoder are live; deleting the view
    // ends both.
    EXPECT_EQ(body->factory().playingAnimations(), 1);
    EXPECT_EQ(mailpictures::liveFrameDecoders(), 1);
    delete body;
    waitForWorkers();
    EXPECT_EQ(mailpictures::liveFrameDecoders(), 0);

    // Without a loop block a picture plays once and keeps its last frame; with one that says
    // one more round, twice.
    struct Case {
        int loops;
        int rounds;
    };
    // loops -1 makes a GIF without a loop block: blue, the last frame, comes once. loops 1 gives
    // two rounds, so blue comes twice.
    for (const Case c : {Case{-1, 1}, Case{1, 2}}) {
        body = show(animatedGif(40, 30, kColours, 20, c.loops));
        int blues = 0;
        QColor last;
        ASSERT_TRUE(waitUntil([&] {
            const QColor now = shown(*body);
            // A blue is counted only when the colour changes to blue, so a frame shown across
            // several polls counts once.
            if (now != last && now == QColor(Qt::blue))
                ++blues;
            last = now;
            return body->factory().playingAnimations() == 0;
        })) << c.loops;
        waitForWorkers();
        // After playing out, the last frame, blue, stays shown and no decoder remains.
        EXPECT_EQ(shown(*body), QColor(Qt::blue)) << c.loops;
        EXPECT_EQ(blues, c.rounds) << c.loops;
        EXPECT_EQ(mailpictures::liveFrameDecoders(), 0) << c.loops;
        delete body;
    }
}

TEST_F(AnimatedPicturesTest, FewFramesAreOutAtOnceAndEveryPictureStillPlays)
{
    // More pictures than frames may be out: with the frame pool held, the rest wait their turn.
    constexpr int kPictures = mailpictures::kFramesOut + 3;
    QMap<QString, QByteArray> images;
    QString html;
    for (int i = 0; i < kPictures; ++i) {
        const QString id = QStringLiteral("a%1@x").arg(i);
        // Each picture has two frames: its own hue (0, 30, 60 and so on) and then black.
        images.insert(id, animatedGif(40, 30, {QColor::fromHsv(i * 30, 200, 200), Qt::black}, 20));
        html += QStringLiteral("<img src=\"cid:%1\">").arg(id);
    }
    QThreadPool &pool = mailpictures::framePool();
    QSemaphore release;
    QSemaphore held;
    for (int i = 0; i < pool.maxThreadCount(); ++i) {
        pool.start([&] {
            held.release();
            release.acquire();
        });
    }
    // With every worker held, no frame finishes, so the count out stays at the cap and the rest
    // queue up.
    held.acquire(pool.maxThreadCount());
    view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
    view->resize(900, 700);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return mailpictures::framesWaiting() == kPictures - mailpictures::kFramesOut; }));
    runFor(100ms);
    EXPECT_EQ(mailpictures::framesOut(), mailpictures::kFramesOut);
    release.release(pool.maxThreadCount());

    // Every picture gets its turns: each shows its black frame.
    const auto black = [&](int id) {
        const QImage frame = view->factory().frame(MailWidgetFactory::pictureName(id));
        return !frame.isNull() && frame.pixelColor(0, 0) == QColor(Qt::black);
    };
    // Picture names run from 1 in document order.
    for (int id = 1; id <= kPictures; ++id)
        ASSERT_TRUE(waitUntil([&] { return black(id); })) << id;

    // A view that goes while its pictures wait gives back its turns and its decoders.
    for (int i = 0; i < pool.maxThreadCount(); ++i) {
        pool.start([&] {
            held.release();
            release.acquire();
        });
    }
    held.acquire(pool.maxThreadCount());
    ASSERT_TRUE(waitUntil([&] { return mailpictures::framesWaiting() > 0; }));
    delete view;
    release.release(pool.maxThreadCount());
    waitForWorkers();
    // Deleting the view gives back every turn, frees the waiting entries and ends every decoder.
    EXPECT_EQ(mailpictures::framesOut(), 0);
    EXPECT_EQ(mailpictures::framesWaiting(), 0);
    EXPECT_EQ(mailpictures::liveFrameDecoders(), 0);
}

TEST_F(AnimatedPicturesTest, ABackgroundKeepsItsFirstFrame)
{
    // The GIF is a table cell background, not an image tag.
    view = new MailHtmlView(std::make_unique<MailWidgetFactory>(
                                false, QMap<QString, QByteArray>{{QStringLiteral("a@x"),
                                                                  animatedGif(300, 300, kColours, 20)}}),
                            QStringLiteral("<table><tr><td background=\"cid:a@x\" width=300 height=300>x</td>"
                                           "</tr></table>"),
                            &pane);
    view->resize(900, 700);
    view->show();
    // The second argument asks for the background picture's name. Its first frame arrives, and
    // after 200 ms no animation plays and no decoder lives.
    ASSERT_TRUE(waitUntil([&] { return !view->factory().frame(MailWidgetFactory::pictureName(1, true)).isNull(); }));
    runFor(200ms);
    EXPECT_EQ(view->factory().playingAnimations(), 0);
    EXPECT_EQ(mailpictures::liveFrameDecoders(), 0);
}

// Uses the view fixture's sample data and message view.
class AnimatedMessageTest : public ViewFixture
{
};

TEST_F(AnimatedMessageTest, PlayingEndsWhenAnotherMessageOpens)
{
    data.online();
    const QByteArray gif = animatedGif(60, 40, kColours, 20);
    // The attachment's content id matches the cid in the HTML, so the GIF shows inline in the
    // body.
    AttachmentMeta part;
    part.partId = QStringLiteral("2");
    part.fileName = QStringLiteral("dance.gif");
    part.mimeType = QStringLiteral("image/gif");
    part.size = gif.size();
    part.contentId = QStringLiteral("dance@shop");
    const MessageRow animated = message(QStringLiteral("Dance"), QStringLiteral("<img src=\"cid:dance@shop\">"),
                                        std::nullopt, {}, {{QStringLiteral("2"), gif}},
                                        Address{QStringLiteral("Shop"), QStringLiteral("shop@example.com")}, {part});
    const MessageRow plain = message(QStringLiteral("Plain"), QStringLiteral("<p>Hello</p>"), std::nullopt);
    open(animated);
    ASSERT_TRUE(waitUntil([&] {
        // The body and its HTML view are built asynchronously, so each is checked before use.
        return view->body() && view->body()->htmlView() && view->body()->htmlView()->factory().playingAnimations() == 1;
    }));
    open(plain);
    ASSERT_TRUE(waitUntil([&] { return view->body()->row().id == plain.id; }));
    // Each check first waits for the workers, so decoders still finishing cannot hold the count
    // above zero.
    ASSERT_TRUE(waitUntil([&] {
        waitForWorkers();
        return mailpictures::liveFrameDecoders() == 0;
    }));
}
