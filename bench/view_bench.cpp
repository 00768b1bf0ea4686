// The message view's cost of opening: newsletter-like bodies of 256 KB, 1 MB and 4 MB from the
// prepared HTML to the first complete layout of the whole body in a 900-pixel pane, and the
// resident memory that 20 inline 3000 x 3000 pictures add once decoded within the cap.
//
// Last line: open_ms_256k, open_ms_1m, open_ms_4m, growth (ms per MB at 4 MB over 256 KB),
// picture_rss_mb, capped_mb.

#include "bench_support.h"

#include "ui/message/mail_body.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <QThreadPool>

#include <cstdio>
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

double openMs(const QString &html)
{
    double best = 1e12;
    for (int round = 0; round < 5; ++round) {
        releaseFreedMemory();
        QElapsedTimer timer;
        timer.start();
        const PreparedMailBody prepared = bench::run(prepareMailBodyAsync(html, QString()));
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

} // namespace

int main(int argc, char **argv)
{
    prepareMailViewEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const double pictureMb = pictureGrowthMb();
    const double cappedMb = 20.0 * 800 * 800 * 4 / (1024.0 * 1024.0);
    const double ms256 = openMs(newsletterOfSize(256 * 1024));
    const double ms1m = openMs(newsletterOfSize(1024 * 1024));
    const double ms4m = openMs(newsletterOfSize(4 * 1024 * 1024));
    const double growth = (ms4m / 4.0) / (ms256 / 0.25);
    out << "open 256 KB: " << ms256 << " ms, 1 MB: " << ms1m << " ms, 4 MB: " << ms4m << " ms" << Qt::endl;

    out << "20 pictures of 3000 x 3000: resident memory grew by " << pictureMb << " MB (capped frames: "
        << cappedMb << " MB)" << Qt::endl;

    out << "open_ms_256k: " << ms256 << " open_ms_1m: " << ms1m << " open_ms_4m: " << ms4m
        << " growth: " << growth << " picture_rss_mb: " << pictureMb << " capped_mb: " << cappedMb << Qt::endl;
    const bool linear = growth <= 1.3;
    const bool capped = pictureMb <= 1.5 * cappedMb;
    return linear && capped ? 0 : 1;
}
