// The message view's cost of opening: newsletter-like bodies of 256 KB, 1 MB and 4 MB from the
// message's HTML to the whole body laid out in a shown 900-pixel pane, through the body the pane
// shows; the earlier path (preparation, a second parse, the import and the layout at once on the
// window's thread) for 1 MB beside it, the two taking turns; the longest time the event loop
// does not turn while the 1 MB and 4 MB bodies and a header whose Subject holds 20,000 encoded
// words open, and the header of a plain Subject beside it; the resident memory that 20 inline 3000 x 3000 pictures add
// once decoded within the cap; and the most resident memory that a shown view playing 20
// animated pictures adds while they play, over the bytes of one frame of each.
//
// Last line: open_ms_256k, open_ms_1m, open_ms_4m, growth (ms per MB at 4 MB over 256 KB),
// earlier_ms_1m, open_vs_earlier_1m, first_paint_ms_1m (until the first screen of 1 MB is
// painted, while the rest is laid out), first_paint_vs_earlier_1m, ui_block_ms_1m, ui_block_ms_4m, ui_block_ms_subject,
// header_ms_plain, header_ms_subject, picture_rss_mb, capped_mb, anim_mem_ratio.

#include "bench_support.h"
#include "../tests/support/animated_gif.h"

#include "mail/imap/header_text.h"
#include "store/message_row.h"
#include "ui/message/mail_body.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"
#include "ui/view/message_body.h"
#include "ui/view/message_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace pelnor;

namespace {

// Hands freed heap back to the system, so that neither what an earlier round left behind nor
// its fragments count in the next one.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QString newsletterOfSize(qsizetype bytes)
{
    QFile file(QStringLiteral(PELNOR_TEST_DATA_DIR "/html/newsletter.html"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no newsletter sample");
    const QString sample = QString::fromUtf8(file.readAll());
    const qsizetype open = sample.indexOf(QStringLiteral("<body"));
    const qsizetype start = sample.indexOf(u'>', open) + 1;
    const qsizetype end = sample.lastIndexOf(QStringLiteral("</body>"));
    const QString head = sample.left(start);
    const QString body = sample.mid(start, end - start);
    QString html = head;
    for (int i = 0; html.size() < bytes; ++i)
        html += body + QStringLiteral("<p>Issue %1</p>").arg(i);
    return html + QStringLiteral("</body></html>");
}

// The longest gap between two turns of the event loop while `opened` is false, from the start.
class Turns
{
public:
    Turns()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    void runUntil(const std::function<bool()> &opened)
    {
        while (!opened())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        tick();
    }

    double longestMs() const { return double(m_longest) / 1e6; }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct Opening {
    double ms = 1e12;      // best of the rounds
    double blockMs = 1e12; // the longest stop of the event loop, in the best round for it
    double paintMs = 1e12; // until the body's first screen is painted, best of the rounds
};

// Notes when the watched widget is first painted.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::function<double()> clock) : m_clock(std::move(clock)) {}
    double ms = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ms < 0)
            ms = m_clock();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<double()> m_clock;
};

// The body as the reading pane shows it, in a shown pane: from the message's HTML until the
// whole body is laid out.
Opening openBody(const QString &html, int rounds)
{
    Opening best;
    for (int round = 0; round < rounds; ++round) {
        releaseFreedMemory();
        // As the reading pane holds it: in a column that scrolls.
        QScrollArea pane;
        pane.resize(900, 700);
        pane.setWidgetResizable(true);
        pane.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        pane.setWidget(content);
        pane.show();
        QCoreApplication::processEvents();
        Turns turns;
        MessageRow row;
        row.id = 1;
        auto *body = new MessageBody(row, MessageContent{std::nullopt, html, {}, {}}, {}, content);
        column->addWidget(body, 0, Qt::AlignTop);
        FirstPaint painted([&turns] { return turns.elapsedMs(); });
        bool watched = false;
        turns.runUntil([&] {
            if (!watched && body->htmlView()) {
                body->htmlView()->viewport()->installEventFilter(&painted);
                watched = true;
            }
            return body->isShown() && painted.ms >= 0;
        });
        if (body->htmlView()->document()->size().height() <= 0)
            throw std::runtime_error("nothing laid out");
        best.ms = std::min(best.ms, turns.elapsedMs());
        best.blockMs = std::min(best.blockMs, turns.longestMs());
        best.paintMs = std::min(best.paintMs, painted.ms);
        body->htmlView()->viewport()->removeEventFilter(&painted);
        QThreadPool::globalInstance()->waitForDone();
    }
    return best;
}

// The earlier path: the preparation off the window's thread, then the body parsed again, imported
// and laid out at once.
double earlierMs(const QString &html, int rounds)
{
    double best = 1e12;
    for (int round = 0; round < rounds; ++round) {
        releaseFreedMemory();
        QElapsedTimer timer;
        timer.start();
        const PreparedMailBody prepared = prepareMailBody(html, QString());
        QWidget pane;
        pane.resize(900, 700);
        auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, QMap<QString, QByteArray>{}),
                                      prepared.html, &pane);
        view->resize(900, 700);
        view->document()->setTextWidth(900);
        const qreal height = view->document()->size().height();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (height <= 0)
            throw std::runtime_error("nothing laid out");
        best = qMin(best, ms);
    }
    return best;
}

// A Subject of this many encoded words, as a sync stores it.
QString hostileSubject(int words)
{
    QByteArray raw;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            raw += ' ';
        raw += "=?UTF-8?B?" + QStringLiteral("Wort%1 ").arg(i).toUtf8().toBase64() + "?=";
    }
    return decodeHeaderText(raw);
}

// A header shown in a shown pane, until it is laid out and drawn.
Opening openHeader(const QString &subject)
{
    Opening best;
    for (int round = 0; round < 3; ++round) {
        QWidget pane;
        pane.resize(900, 700);
        auto *column = new QVBoxLayout(&pane);
        pane.show();
        QCoreApplication::processEvents();
        MessageRow row;
        row.id = 1;
        row.subject = subject;
        row.from = Address{QStringLiteral("Nora Quist"), QStringLiteral("nora@example.com")};
        row.to = {Address{QStringLiteral("Anna Berg"), QStringLiteral("anna@example.com")}};
        Turns turns;
        QWidget *header = MessageView::makeHeader(row);
        column->addWidget(header, 0, Qt::AlignTop);
        int turnsShown = 0;
        turns.runUntil([&] { return header->isVisible() && ++turnsShown > 3; });
        pane.repaint();
        best.ms = std::min(best.ms, turns.elapsedMs());
        best.blockMs = std::min(best.blockMs, turns.longestMs());
    }
    return best;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

QByteArray bigPicture(int seed)
{
    QImage image(3000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3000, 3000);
    gradient.setColorAt(0, QColor::fromHsv(seed * 17 % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 41 % 360, 180, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 90); // light compression: making the samples is not what is measured
    return bytes;
}

// Resident memory that 20 inline 3000 x 3000 pictures add once decoded, in MB. Measured before
// anything else runs, so that no heap an earlier part left behind is reused by the frames.
double pictureGrowthMb()
{
    QMap<QString, QByteArray> images;
    QString html;
    for (int i = 0; i < 20; ++i) {
        images.insert(QStringLiteral("p%1@bench").arg(i), bigPicture(i));
        html += QStringLiteral("<p><img src=\"cid:p%1@bench\"></p>").arg(i);
    }
    QThreadPool::globalInstance()->waitForDone();
    releaseFreedMemory();
    const qint64 before = residentBytes();
    QWidget pane;
    pane.resize(900, 700);
    auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
    view->resize(900, 700);
    // The pane is never shown, so nothing gives the document its width: without one it is never
    // laid out and asks for no picture at all.
    view->document()->setTextWidth(900);
    view->document()->size();
    MailWidgetFactory &factory = view->factory();
    auto allDecoded = [&] {
        for (int id = 1; id <= 20; ++id) {
            if (factory.frame(MailWidgetFactory::pictureName(id)).isNull())
                return false;
        }
        return true;
    };
    while (!allDecoded()) {
        if (factory.hasFailures())
            throw std::runtime_error("a picture failed to decode");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // What is kept, not freed heap the allocator has not handed back yet.
    releaseFreedMemory();
    const qint64 after = residentBytes();
    return double(after - before) / (1024.0 * 1024.0);
}

// Turns the event loop as the program does (so objects deleted later go too) for this long.
void turnFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The most resident memory a shown view adds while it plays 20 animated 600 x 400 pictures of
// four frames for two seconds, over the bytes of one frame of each (what the view holds).
double animationMemoryRatio()
{
    constexpr int kPictures = 20;
    constexpr int kWidth = 600;
    constexpr int kHeight = 400;
    QMap<QString, QByteArray> images;
    QString html;
    for (int i = 0; i < kPictures; ++i) {
        QList<QColor> frames;
        for (int f = 0; f < 4; ++f)
            frames.append(QColor::fromHsv((i * 17 + f * 90) % 360, 200, 220));
        images.insert(QStringLiteral("a%1@bench").arg(i), test::animatedGif(kWidth, kHeight, frames, 40));
        html += QStringLiteral("<p><img src=\"cid:a%1@bench\"></p>").arg(i);
    }
    QThreadPool::globalInstance()->waitForDone();
    releaseFreedMemory();
    const qint64 before = residentBytes();
    qint64 most = before;
    {
        QScrollArea pane;
        pane.resize(900, 700);
        pane.setWidgetResizable(true);
        auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html);
        pane.setWidget(view);
        pane.show();
        MailWidgetFactory &factory = view->factory();
        QElapsedTimer clock;
        clock.start();
        while (factory.playingAnimations() < kPictures && clock.elapsed() < 20000)
            turnFor(20);
        if (factory.playingAnimations() < kPictures)
            throw std::runtime_error("not every picture plays");
        clock.restart();
        // Scrolled through while they play, so that every picture is painted.
        while (clock.elapsed() < 2000) {
            turnFor(20);
            pane.verticalScrollBar()->setValue(int(pane.verticalScrollBar()->maximum() * clock.elapsed() / 2000));
            most = std::max(most, residentBytes());
        }
    }
    QThreadPool::globalInstance()->waitForDone();
    mailpictures::framePool().waitForDone();
    const double frames = double(kPictures) * kWidth * kHeight * 4;
    return double(most - before) / frames;
}

} // namespace

int main(int argc, char **argv)
{
    prepareMailViewEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const double pictureMb = pictureGrowthMb();
    const double animRatio = animationMemoryRatio();
    const double cappedMb = 20.0 * 800 * 800 * 4 / (1024.0 * 1024.0);
    const QString html1m = newsletterOfSize(1024 * 1024);
    const Opening open256 = openBody(newsletterOfSize(256 * 1024), 5);
    // The two paths take turns, so that whatever the machine or the parts before left behind
    // meets both alike.
    double earlier1m = 1e12;
    Opening open1m;
    for (int round = 0; round < 5; ++round) {
        earlier1m = std::min(earlier1m, earlierMs(html1m, 1));
        const Opening opened = openBody(html1m, 1);
        open1m.ms = std::min(open1m.ms, opened.ms);
        open1m.blockMs = std::min(open1m.blockMs, opened.blockMs);
        open1m.paintMs = std::min(open1m.paintMs, opened.paintMs);
    }
    const Opening open4m = openBody(newsletterOfSize(4 * 1024 * 1024), 3);
    const double ms256 = open256.ms;
    const double ms1m = open1m.ms;
    const double ms4m = open4m.ms;
    const double growth = (ms4m / 4.0) / (ms256 / 0.25);
    out << "open 256 KB: " << ms256 << " ms, 1 MB: " << ms1m << " ms, 4 MB: " << ms4m << " ms; the earlier path, 1 MB: "
        << earlier1m << " ms" << Qt::endl;
    out << "the first screen of 1 MB painted after " << open1m.paintMs << " ms" << Qt::endl;
    out << "longest stop of the event loop while opening 1 MB: " << open1m.blockMs << " ms, 4 MB: " << open4m.blockMs
        << " ms" << Qt::endl;
    const Opening plainHeader = openHeader(QStringLiteral("Spring letter"));
    const QString subject = hostileSubject(20000);
    const Opening hostileHeader = openHeader(subject);
    out << "header, plain Subject: " << plainHeader.ms << " ms; Subject of 20,000 encoded words (" << subject.size()
        << " characters): " << hostileHeader.ms << " ms, longest stop " << hostileHeader.blockMs << " ms" << Qt::endl;

    out << "20 pictures of 3000 x 3000: resident memory grew by " << pictureMb << " MB (capped frames: "
        << cappedMb << " MB)" << Qt::endl;
    out << "20 animated pictures playing: at most " << animRatio << " times their frames' bytes" << Qt::endl;

    out << "open_ms_256k: " << ms256 << " open_ms_1m: " << ms1m << " open_ms_4m: " << ms4m
        << " growth: " << growth << " earlier_ms_1m: " << earlier1m << " open_vs_earlier_1m: " << ms1m / earlier1m
        << " first_paint_ms_1m: " << open1m.paintMs << " first_paint_vs_earlier_1m: " << open1m.paintMs / earlier1m
        << " ui_block_ms_1m: " << open1m.blockMs << " ui_block_ms_4m: " << open4m.blockMs
        << " ui_block_ms_subject: " << hostileHeader.blockMs << " header_ms_plain: " << plainHeader.ms
        << " header_ms_subject: " << hostileHeader.ms << " picture_rss_mb: " << pictureMb
        << " capped_mb: " << cappedMb << " anim_mem_ratio: " << animRatio << Qt::endl;
    const bool linear = growth <= 1.3;
    const bool capped = pictureMb <= 1.5 * cappedMb && animRatio <= 1.5;
    const bool answering = open1m.blockMs <= 100 && open4m.blockMs <= 100 && hostileHeader.blockMs <= 100;
    return linear && capped && answering && ms1m <= 0.6 * earlier1m ? 0 : 1;
}
