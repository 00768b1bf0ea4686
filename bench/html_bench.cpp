// Preparing mail HTML: the text pass and the document pass (prepareMailHtml), and the whole body
// preparation with the cleaning step (prepareMailBody), over a realistic newsletter and over a
// body crafted against the passes (regular-expression traps, deep table nesting, wide spacer
// rows, huge style attributes), at several sizes to show how the time grows. A third body nests
// past the parser's limit and shows the cost of refusing it.

#include "html/html_document.h"
#include "ui/message/mail_body.h"
#include "ui/message/mail_html.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pelnor;

namespace {

constexpr qsizetype kMegabyte = 1024 * 1024;

QString newsletter(qsizetype size)
{
    QFile file(QStringLiteral(PELNOR_TEST_DATA_DIR "/html/newsletter.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing tests/data/html/newsletter.html\n");
        std::exit(1);
    }
    const QString html = QString::fromUtf8(file.readAll());
    const qsizetype start = html.indexOf(u"<center>");
    const qsizetype end = html.indexOf(u"</center>") + 9;
    const QString block = html.mid(start, end - start);
    QString body;
    while (html.size() + body.size() < size)
        body += block + u'\n';
    return html.left(start) + body + html.mid(end);
}

// One balanced block of markup aimed at the passes; repeated to the wanted size.
QString adversarialBlock(int seed)
{
    QString s;
    // Nested wrappers, each with a max-width, a rounded cell and a fixed-width table.
    for (int level = 0; level < 24; ++level)
        s += QStringLiteral("<div style=\"max-width:%1px;padding:0 %2px\"><table width=\"%3\" style=\"border-radius:3px\">"
                            "<tr><td width=\"8\"></td><td style=\"border-radius:5px;background:#%4;height:9px;max-width:1px\">")
                 .arg(10 + level).arg(level % 7).arg(600 + level).arg(100 + (seed + level) % 800);
    s += u"deep";
    for (int level = 0; level < 24; ++level)
        s += u"</td><td width=\"8\"></td></tr></table></div>";
    // A wide row of spacer cells whose colours differ only at the end.
    s += u"<table><tr>";
    for (int i = 0; i < 150; ++i)
        s += QStringLiteral("<td width=\"5\" style=\"background-color:%1\"></td>")
                 .arg(i < 149 ? QStringLiteral("#eee") : QStringLiteral("#eef"));
    s += u"<td>x</td></tr></table>";
    // A style with hundreds of declarations for the style rewrite.
    s += u"<p style=\"FONT-SIZE:0;";
    for (int i = 0; i < 200; ++i)
        s += u"Min-Width : 1px;MAX-HEIGHT:0;font-size:0 !important;";
    s += u"\">t</p>";
    // Near misses for the title, hidden-cell, spacer-cell and link scanners.
    s += QStringLiteral("<title>") + QString(u'x').repeated(300) + QStringLiteral("</titl e>");
    s += QStringLiteral("<td") + QStringLiteral(" style=\"visibility : hidden\" height=\"12\"").repeated(80)
         + QStringLiteral(">") + QStringLiteral("&nbsp; ").repeated(100) + QStringLiteral("x</td>");
    s += QStringLiteral("<p>http://") + QStringLiteral(".,;:!?").repeated(100) + QStringLiteral(" https://a")
         + QString(u')').repeated(300) + QStringLiteral(" src = ") + QString(u' ').repeated(200)
         + QStringLiteral("x url(   </p>");
    s += QStringLiteral("<td bgcolor=") + QString(u'#').repeated(300) + QStringLiteral(" style='")
         + QString(u' ').repeated(200) + QStringLiteral("'></td>");
    return s;
}

QString adversarial(qsizetype size)
{
    QString s = QStringLiteral("<html><body>");
    for (int i = 0; s.size() < size; ++i)
        s += adversarialBlock(i);
    // An unclosed quote and tag at the very end, where scanners must not rescan the rest.
    return s + QStringLiteral("<td style=\"") + QString(u' ').repeated(1000);
}

QString tooDeep(qsizetype size)
{
    return QStringLiteral("<p>Hello</p>") + QStringLiteral("<b>").repeated(size / 3);
}

// The best wall time of a few runs, in milliseconds: the least disturbed by other work on the
// machine.
double timeIt(const std::function<void()> &work)
{
    double best = 0;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        best = i == 0 ? ms : std::min(best, ms);
    }
    return best;
}

struct Series
{
    const char *name;
    std::function<QString(qsizetype)> make;
};

} // namespace

int main()
{
    const std::vector<qsizetype> sizes = {kMegabyte / 4, kMegabyte / 2, kMegabyte, 2 * kMegabyte};
    const Series series[] = {{"newsletter", newsletter}, {"adversarial", adversarial}};
    double perMegabyte[2] = {};
    double growth[2] = {};
    double fullPerMegabyte[2] = {};

    std::printf("%-12s %8s %12s %12s %12s\n", "body", "size", "passes ms", "full ms", "ms per MB");
    for (int k = 0; k < 2; ++k) {
        double smallest = 0;
        for (qsizetype size : sizes) {
            const QString html = series[k].make(size);
            const double mb = double(html.size()) / double(kMegabyte);
            const double passes = timeIt([&] { (void)prepareMailHtml(html); });
            PreparedMailBody body;
            const double full = timeIt([&] { body = prepareMailBody(html, QString()); });
            if (body.shownAsText) {
                std::fprintf(stderr, "%s body of %lld characters was refused\n", series[k].name,
                             static_cast<long long>(html.size()));
                return 1;
            }
            std::printf("%-12s %7.2fM %12.1f %12.1f %12.1f\n", series[k].name, mb, passes, full, passes / mb);
            if (size == sizes.front())
                smallest = passes / mb;
            if (size == kMegabyte) {
                perMegabyte[k] = passes / mb;
                fullPerMegabyte[k] = full / mb;
            }
            if (size == sizes.back())
                growth[k] = (passes / mb) / smallest;
        }
    }

    const QString deep = tooDeep(kMegabyte);
    PreparedMailBody refused;
    const double refusedMs = timeIt([&] { refused = prepareMailBody(deep, QString()); });
    std::printf("%-12s %7.2fM %12s %12.1f   (shown as text: %s)\n", "too deep",
                double(deep.size()) / double(kMegabyte), "-", refusedMs, refused.shownAsText ? "yes" : "no");

    std::printf("newsletter_ms_per_mb: %.1f adversarial_ms_per_mb: %.1f newsletter_full_ms_per_mb: %.1f "
                "adversarial_full_ms_per_mb: %.1f newsletter_growth_2mb_vs_256kb: %.2f "
                "adversarial_growth_2mb_vs_256kb: %.2f refused_1mb_ms: %.1f\n",
                perMegabyte[0], perMegabyte[1], fullPerMegabyte[0], fullPerMegabyte[1], growth[0],
                growth[1], refusedMs);
    return 0;
}
