// The message body in a narrow pane: fixed-width tables and pictures wider than the pane are
// narrowed to it, so nothing scrolls sideways, and get their own widths back when it grows. The
// outer table is written as the preparation leaves a fixed-width one: 100% wide, at most 600.
#include "support/event_loop.h"
#include "support/sync_wait.h"

#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pelnor;
using namespace pelnor::test;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The laid-out size of the picture with this document name (its given or its own size).
QSizeF imageSize(const MailHtmlView &view, int id)
{
    const QString name = MailWidgetFactory::pictureName(id).toString();
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
            if (!format.isValid() || format.name() != name)
                continue;
            const QImage frame = view.factory().frame(QUrl(name));
            const qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : frame.width();
            const qreal height = format.hasProperty(QTextFormat::ImageHeight)
                                     ? format.height()
                                     : (frame.isNull() ? 0 : width * frame.height() / frame.width());
            return {width, height};
        }
    }
    return {};
}

QTextTable *outerTable(const MailHtmlView &view)
{
    const QList<QTextFrame *> frames = view.document()->rootFrame()->childFrames();
    return frames.isEmpty() ? nullptr : qobject_cast<QTextTable *>(frames.first());
}

} // namespace

TEST(MailHtmlViewWidths, WideTablesAndPicturesFitANarrowPaneAndGetTheirWidthsBackWhenItGrows)
{
    const QMap<QString, QByteArray> images{{QStringLiteral("hero"), png(600, 200)},
                                           {QStringLiteral("one"), png(270, 150)},
                                           {QStringLiteral("two"), png(270, 151)},
                                           {QStringLiteral("own"), png(700, 140)}};
    const QString html = QStringLiteral(
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\""
        " style=\"width: 100%; max-width: 600px; margin-left: auto; margin-right: auto\">"
        "<tr><td><img src=\"cid:hero\" width=\"600\" height=\"200\"></td></tr>"
        "<tr><td style=\"padding:0 12px\"><table cellspacing=\"8\"><tr>"
        "<td width=\"280\"><img src=\"cid:one\" width=\"270\" height=\"150\"></td>"
        "<td width=\"280\"><img src=\"cid:two\" width=\"270\" height=\"150\"></td></tr></table></td></tr>"
        "<tr><td>This week at the harbour, with a line long enough to wrap in a narrow pane.</td></tr></table>"
        "<p><img src=\"cid:own\"></p>");
    QWidget pane;
    auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
    pane.show();
    const QStringList addresses = view->factory().pictureAddresses();
    ASSERT_EQ(addresses.size(), 4);

    const struct {
        int width;
        bool narrowed;
    } cases[] = {{900, false}, {420, true}, {300, true}, {1000, false}};
    for (const auto &c : cases) {
        pane.resize(c.width, 700);
        view->resize(c.width, view->height());
        settle();
        const qreal room = view->document()->textWidth();
        ASSERT_GT(room, 0);
        EXPECT_LE(view->document()->idealWidth(), room + 1) << c.width;
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << c.width;
        QTextTable *table = outerTable(*view);
        ASSERT_TRUE(table);
        const QTextLength width = table->format().width();
        const QSizeF hero = imageSize(*view, 1);
        const QSizeF own = imageSize(*view, 4);
        if (c.narrowed) {
            EXPECT_EQ(width.type(), QTextLength::PercentageLength) << c.width;
            EXPECT_LE(hero.width(), room) << c.width;
            EXPECT_NEAR(hero.height(), hero.width() / 3, 1) << c.width; // the shape is kept
            EXPECT_LE(own.width(), room) << c.width;
            EXPECT_LE(imageSize(*view, 2).width() + imageSize(*view, 3).width(), room) << c.width;
        } else {
            EXPECT_EQ(width, QTextLength(QTextLength::FixedLength, 600)) << c.width;
            EXPECT_EQ(table->format().alignment(), Qt::AlignHCenter) << c.width;
            EXPECT_EQ(table->format().leftMargin(), 0) << c.width;
            EXPECT_EQ(hero, QSizeF(600, 200)) << c.width;
            EXPECT_EQ(imageSize(*view, 2), QSizeF(270, 150)) << c.width;
            EXPECT_EQ(own, QSizeF(700, 140)) << c.width;
        }
    }
}

// A picture is narrowed to the tables around it and no others: one in a narrow inner table, one
// after that table in the same cell, one between tables, one in a later table, and one in a
// fixed-width table inside a table of half the pane (the outer table's share comes first).
TEST(MailHtmlViewWidths, PicturesTakeTheRoomOfTheTablesAroundThem)
{
    QMap<QString, QByteArray> images;
    for (int i = 1; i <= 5; ++i)
        images.insert(QStringLiteral("p%1").arg(i), png(450 + i, 100));
    const QString html = QStringLiteral(
        "<table width=\"500\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>"
        "<table width=\"150\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>"
        "<img src=\"cid:p1\" width=\"450\" height=\"100\"></td></tr></table>"
        "<img src=\"cid:p2\" width=\"450\" height=\"100\"></td></tr></table>"
        "<p><img src=\"cid:p3\" width=\"450\" height=\"100\"></p>"
        "<table width=\"200\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>"
        "<img src=\"cid:p4\" width=\"450\" height=\"100\"></td></tr></table>"
        "<table width=\"50%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>"
        "<table width=\"100\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>"
        "<img src=\"cid:p5\" width=\"450\" height=\"100\"></td></tr></table></td></tr></table>");
    QWidget pane;
    auto *view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
    pane.show();
    pane.resize(300, 700);
    view->resize(300, view->height());
    settle();
    const qreal room = view->document()->textWidth();
    ASSERT_GT(room, 200);
    const struct {
        int id;
        qreal width;
    } cases[] = {{1, 150}, {2, std::floor(room)}, {3, std::floor(room)}, {4, 200}, {5, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(imageSize(*view, c.id).width(), c.width) << c.id;
}

// Backgrounds drawn in their cells as the view shows them: a small picture (red on its left
// half, blue on its right) in cells of about 200 x 100 (held open by a refused, transparent
// picture), by its repeat and fit; the cells are white where nothing is drawn. Building over again with the placed pictures leaves the cells as they were.
TEST(MailHtmlViewBackgrounds, CellsShowTheirBackgroundsRepeatedAndFittedAsWritten)
{
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QColor red(Qt::red), blue(Qt::blue), white(Qt::white);
    const struct {
        const char *style;
        // Points of the cell and what each shows.
        std::vector<std::pair<QPoint, QColor>> points;
    } cases[] = {
        {"background: url(cid:p@x)", {{{5, 5}, red}, {{25, 5}, red}, {{5, 95}, red}, {{195, 95}, blue}}},
        {"background: url(cid:p@x) no-repeat", {{{5, 5}, red}, {{15, 5}, blue}, {{25, 5}, white}, {{5, 15}, white}}},
        {"background: url(cid:p@x) repeat-x", {{{5, 5}, red}, {{185, 5}, red}, {{5, 15}, white}}},
        {"background-image: url(cid:p@x); background-repeat: repeat-y", {{{5, 95}, red}, {{25, 50}, white}}},
        {"background: url(cid:p@x) no-repeat right bottom", {{{185, 95}, red}, {{195, 95}, blue}, {{5, 5}, white}}},
        // 20 x 10 covers the 200 x 100 cell exactly; contained it is as large.
        {"background: url(cid:p@x) center / cover no-repeat", {{{5, 5}, red}, {{50, 95}, red}, {{150, 5}, blue}}},
        {"background: url(cid:p@x) no-repeat; background-size: 100% 100%", {{{195, 95}, blue}, {{5, 95}, red}}},
    };
    QWidget pane;
    pane.resize(600, 400);
    pane.show();
    for (const auto &c : cases) {
        const QString html = QStringLiteral("<table cellpadding=0 cellspacing=0 border=0><tr><td width=200 "
                                            "style=\"%1\"><img src=\"cid:none@x\" width=200 height=100></td></tr></table>")
                                 .arg(QString::fromUtf8(c.style));
        auto *view = new MailHtmlView(
            std::make_unique<MailWidgetFactory>(false, QMap<QString, QByteArray>{{QStringLiteral("p@x"), bytes}}),
            html, &pane);
        view->resize(600, 400);
        view->show();
        const auto shows = [&] {
            const QImage shot = view->grab().toImage();
            for (const auto &[point, colour] : c.points) {
                if (shot.pixelColor(point) != colour)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(waitUntil(shows, std::chrono::seconds(5))) << c.style;
        settle();
        EXPECT_TRUE(shows()) << c.style;
        delete view;
    }
}

// Cells that share one background share one format in a document built on the window's thread,
// as they do in one built off it: Qt turns the picture into a new pixmap for every cell it is
// given as an image, and formats that all differ made each cell cost more than the one before.
TEST(MailHtmlViewBackgrounds, CellsWithOneBackgroundShareOneFormat)
{
    const QMap<QString, QByteArray> images = {{QStringLiteral("tile@x"), png(20, 20)}};
    const auto formats = [&](const QString &tiled, const QString &again) {
        QString html;
        for (int i = 0; i < 200; ++i)
            html += QStringLiteral("<table><tr><td %1>Cell %3</td><td %2>Again %3</td></tr></table>")
                        .arg(tiled, again)
                        .arg(i);
        QWidget pane;
        auto *here = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, images), html, &pane);
        return here->document()->allFormats().size();
    };
    // Against the same cells in one colour: the picture adds its few formats, not one a cell.
    const qsizetype coloured = formats(QStringLiteral("bgcolor=\"#336699\""), QStringLiteral("bgcolor=\"#336699\""));
    const qsizetype tiled =
        formats(QStringLiteral("style=\"background: url(cid:tile@x)\""), QStringLiteral("background=\"cid:tile@x\""));
    EXPECT_LE(tiled, coloured + 4);
}

// A long newsletter built off the window's thread and laid out in slices ends up laid out as the
// same HTML laid out at once: every block where it would be, and the view as tall.
TEST(MailHtmlViewSlices, ALongBodyLaidOutInSlicesMatchesOneLaidOutAtOnce)
{
    QString html;
    for (int i = 0; i < 300; ++i) {
        html += QStringLiteral(
                    "<table width=\"600\" align=\"center\" cellpadding=\"0\"><tr><td style=\"padding: 8px 20px\">"
                    "<h2>Issue %1</h2><table width=\"100%%\"><tr><td width=\"50%%\"><p>Left column %1 with words "
                    "enough to wrap at least once in its half of the table</p></td><td><p>Right %1</p></td></tr>"
                    "</table></td></tr></table><p>Between %1</p>")
                    .arg(i);
    }
    constexpr int kWidth = 700;
    QWidget pane;
    pane.resize(kWidth, 500);
    pane.show();
    auto *once = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, QMap<QString, QByteArray>{}), html, &pane);
    once->resize(kWidth, 500);
    auto *sliced = new MailHtmlView(
        syncWait(buildMailViewContent(html, nullptr, false, QMap<QString, QByteArray>{}, kWidth)), &pane);
    sliced->resize(kWidth, 500);
    ASSERT_FALSE(sliced->isLaidOut());
    ASSERT_TRUE(waitUntil([&] { return sliced->isLaidOut(); }));
    settle();
    // As the reader sees them: both painted.
    once->grab();
    sliced->grab();
    QTextDocument *a = once->document();
    QTextDocument *b = sliced->document();
    ASSERT_EQ(a->textWidth(), b->textWidth());
    ASSERT_EQ(a->blockCount(), b->blockCount());
    QTextBlock x = a->begin();
    for (QTextBlock y = b->begin(); y.isValid(); y = y.next(), x = x.next())
        ASSERT_EQ(a->documentLayout()->blockBoundingRect(x), b->documentLayout()->blockBoundingRect(y)) << y.text().toStdString();
    EXPECT_EQ(a->size(), b->size());
    EXPECT_EQ(sliced->height(), once->height());
}

namespace {

// Where two documents differ, block by block: text, formats, the runs of each block and the
// frames (tables, cells) around it; empty when they are the same. Formats compare as sets of
// properties: the order they were set in makes no difference.
std::string firstDifference(QTextDocument &a, QTextDocument &b)
{
    QTextBlock x = a.begin();
    QTextBlock y = b.begin();
    for (; x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        const std::string at = "block " + std::to_string(x.blockNumber()) + " \"" + x.text().left(40).toStdString() + "\": ";
        if (x.text() != y.text())
            return at + "text \"" + y.text().left(40).toStdString() + "\"";
        if (x.blockFormat().properties() != y.blockFormat().properties())
            return at + "block format";
        if (x.charFormat().properties() != y.charFormat().properties())
            return at + "char format";
        auto i = x.begin();
        auto j = y.begin();
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            if (i.fragment().text() != j.fragment().text()
                || i.fragment().charFormat().properties() != j.fragment().charFormat().properties())
                return at + "run \"" + i.fragment().text().left(20).toStdString() + "\"";
        }
        if (i.atEnd() != j.atEnd())
            return at + "runs";
        QTextCursor cx(x);
        QTextCursor cy(y);
        for (QTextFrame *f = cx.currentFrame(), *g = cy.currentFrame(); f || g;
             f = f->parentFrame(), g = g->parentFrame()) {
            if (!f || !g || f->format().properties() != g->format().properties()
                || (f->parentFrame() && (f->firstPosition() != g->firstPosition()
                                          || f->lastPosition() != g->lastPosition())))
                return at + "frames";
        }
        if (auto *t = cx.currentTable()) {
            const QTextTableCell c = t->cellAt(x.position());
            const QTextTableCell d = cy.currentTable()->cellAt(y.position());
            if (c.row() != d.row() || c.column() != d.column() || c.format().properties() != d.format().properties())
                return at + "cell";
        }
    }
    if (x.isValid() || y.isValid())
        return "blocks " + std::to_string(a.blockCount()) + " against " + std::to_string(b.blockCount());
    if (a.rootFrame()->frameFormat().properties() != b.rootFrame()->frameFormat().properties())
        return "root frame";
    return {};
}

// The long body imported in pieces against the same body imported at once.
void expectOneDocument(const QString &html, const std::string &label)
{
    QWidget pane;
    auto *once = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, QMap<QString, QByteArray>{}), html, &pane);
    std::shared_ptr<MailViewContent> pieces =
        syncWait(buildMailViewContent(html, nullptr, false, QMap<QString, QByteArray>{}, 0));
    EXPECT_EQ(firstDifference(*once->document(), *pieces->document), "") << label;
    EXPECT_TRUE(once->document()->toHtml() == pieces->document->toHtml()) << label;
}

const QString kPiecesHead = QStringLiteral("<html><head><style>p.note { color: #336699; margin-top: 18px } "
                                           "td { padding: 4px }</style></head><body bgcolor=\"#f2f2f2\" "
                                           "style=\"font-family: serif; color: #222222\">");

} // namespace

// A long body is imported in pieces side by side and joined; the document is the one a single
// import makes, whatever stands where the pieces meet.
TEST(MailHtmlViewPieces, ABodyImportedInPiecesIsTheDocumentOfOneImport)
{
    // Each case: what repeats, and a sheet the body holds after its first repeat.
    const std::vector<std::pair<QString, QString>> cases = {
        // paragraphs and headings
        {QStringLiteral("<h2>Issue %1</h2><p class=\"note\">A note %1</p><p style=\"margin-bottom: 30px\">Text "
                        "<b>bold</b> %1</p>"), {}},
        // tables meeting tables
        {QStringLiteral("<table width=\"600\" align=\"center\" bgcolor=\"#ffffff\"><tr><td>Cell %1</td><td "
                        "width=\"40%\"><table><tr><td>Inner %1</td></tr></table></td></tr></table>"), {}},
        // a table, a paragraph and lists, in every order where pieces meet
        {QStringLiteral("<table border=\"1\"><tr><td>T %1</td></tr></table><p>After %1</p><ul><li>One %1</li>"
                        "<li>Two</li></ul><ol><li>First</li></ol>"), {}},
        // centred wrappers, quotes, rules and preformatted text
        {QStringLiteral("<center><div style=\"background-color: #eeeeee\">Wrapped %1</div></center><blockquote>"
                        "Quoted %1</blockquote><hr><pre>  pre %1\n  line</pre>"), {}},
        // text at the body's own level between blocks, which is never cut
        {QStringLiteral("Loose %1 <i>text</i><br><div>Block %1</div> more loose text <p>Para %1</p>"), {}},
        // a sheet in the body applies to what follows it, in every piece
        {QStringLiteral("<div class=\"late\">Late %1</div><p>Plain %1</p>"),
         QStringLiteral("<style>div.late { color: #aa0000; margin-left: 12px }</style>")},
        // a rule that picks paragraphs by the heading before them, which a piece would not have
        {QStringLiteral("<h2>Head %1</h2><p>Text %1</p>"), QStringLiteral("<style>h2 + p { margin-left: 30px }</style>")},
    };
    for (const auto &[unit, sheet] : cases) {
        QString html = kPiecesHead + unit.arg(0) + sheet;
        for (int i = 1; html.size() < 300 * 1024; ++i)
            html += unit.arg(i);
        expectOneDocument(html + QStringLiteral("</body></html>"), QString(unit).toStdString());
    }
}

// The same for bodies of blocks in random order, empty ones and ones that end in a picture, an
// anchor or a line break among them.
TEST(MailHtmlViewPieces, ABodyOfBlocksInAnyOrderImportedInPiecesIsTheDocumentOfOneImport)
{
    const QStringList blocks = {
        "<p>text %1 words here</p>", "<p></p>", "<p>&nbsp;</p>", "<p>line %1<br></p>", "<h1>Head %1</h1>",
        "<div>div %1</div>", "<div><br></div>", "<div></div>", "<table><tr><td>cell %1</td></tr></table>",
        "<table align=\"left\" width=\"200\"><tr><td>float %1</td></tr></table>",
        "<center><table><tr><td>c %1</td></tr></table></center>", "<ul><li>a %1</li></ul>",
        "<ol start=\"3\"><li>o %1</li></ol>", "<blockquote><p>q %1</p></blockquote>", "<hr>", "<pre>pre %1\n x</pre>",
        "loose %1 ", "<span>inline %1</span>", "<a name=\"n%1\"></a>", "<img src=\"cid:x%1\">", "&nbsp;",
        "<div style=\"margin-top:20px; color: red\">m %1</div>", "<p align=\"right\">r %1</p>",
        "<div dir=\"rtl\">שלום %1</div>", "\n  ", "<!-- c -->", "<div><table><tr><td>dt %1</td></tr></table></div>",
        "<p><a name=\"q%1\"></a></p>", "<p style=\"background-color:#eee\">bg %1</p>", "<h3><i>it %1</i></h3>",
        "<div><p>nested %1</p><p>two</p></div>", "<table><tr><td>x</td></tr></table><br>",
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 pick(seed);
        QString html = kPiecesHead;
        for (int i = 0; html.size() < 300 * 1024; ++i)
            html += QString(blocks[int(pick() % blocks.size())]).replace(QStringLiteral("%1"), QString::number(i));
        expectOneDocument(html + QStringLiteral("</body></html>"), "seed " + std::to_string(seed));
    }
}
