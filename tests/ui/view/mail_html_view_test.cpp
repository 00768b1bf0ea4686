// The message body in a narrow pane: fixed-width tables and pictures wider than the pane are
// narrowed to it, so nothing scrolls sideways, and get their own widths back when it grows. The
// outer table is written as the preparation leaves a fixed-width one: 100% wide, at most 600.
#include "support/event_loop.h"

#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"

#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextTable>

#include <gtest/gtest.h>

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
