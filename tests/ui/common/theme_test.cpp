// The theme: a style sheet Qt reads without complaint, the type scale's fractional sizes, and
// icons that are the glyphs their names say.

#include "ui/common/icons.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// Messages collected while the handler below is installed; each use clears it first, so only that
// test's messages are counted.
QStringList g_warnings;

// Debug and info messages are dropped, so only warnings and worse make the test fail.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The offscreen platform's own notices are not the style sheet's.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("propagateSizeHints")))
        g_warnings.append(message);
}

TEST(Theme, StyleSheetLoadsWithoutWarnings)
{
    g_warnings.clear();
    // Installed before any widget exists, so anything the style sheet raises while it is parsed or
    // applied is caught; the previous handler comes back once the host is gone.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        // Scoped so that the host and its children are destroyed while the handler still collects,
        // which catches messages from teardown too.
        QWidget host;
        host.setStyleSheet(AppTheme::light().styleSheet());
        auto *column = new QVBoxLayout(&host);
        // Each value gives the style sheet's variant selectors a widget to match.
        for (const char *variant : {"filled", "outlined", "text", "danger", "chip"}) {
            auto *button = new QPushButton(QStringLiteral("Button"), &host);
            AppTheme::setVariant(button, QString::fromLatin1(variant));
            column->addWidget(button);
        }
        column->addWidget(new QLineEdit(&host));
        column->addWidget(new QToolButton(&host));
        auto *card = new QFrame(&host);
        card->setProperty("card", true);
        column->addWidget(card);
        host.show();
        // Polishing now applies the style sheet at once instead of waiting for a later event.
        host.ensurePolished();
        for (QWidget *child : host.findChildren<QWidget *>())
            child->ensurePolished();
        // Deferred layout and polish events run here, so their warnings land before the handler is
        // removed.
        QApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(Theme, TypeScaleKeepsFractionalPixelSizes)
{
    // Points become pixels as points × dpi / 72; at 96 dpi, 11.25 pt is 15 px.
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    const struct {
        TextStyle style;
        qreal pixels;
        int weight;
    } cases[] = {
        {TextStyle::bodyMedium, 15, 400},    {TextStyle::displaySmall, 33.6, 800},
        {TextStyle::headlineSmall, 23.2, 800}, {TextStyle::titleLarge, 18.4, 800},
        {TextStyle::labelSmall, 13, 500},
    };
    for (const auto &c : cases) {
        const QFont font = AppTheme::light().font(c.style);
        // The request keeps the fraction; Qt's font engines draw at the nearest whole pixel size.
        EXPECT_NEAR(font.pointSizeF() * dpi / 72.0, c.pixels, 0.01) << c.pixels;
        // The resolved font is only held to half a pixel, because the engine may round the
        // requested size.
        EXPECT_NEAR(QFontInfo(font).pointSizeF() * dpi / 72.0, c.pixels, 0.5) << c.pixels;
        EXPECT_EQ(font.weight(), c.weight);
    }
    const QFont display = AppTheme::light().font(TextStyle::displaySmall);
    // value() gives an empty string for a missing index, so a short family list fails the check
    // instead of crashing.
    EXPECT_EQ(display.families().value(0), QStringLiteral("Commissioner"));
    EXPECT_EQ(display.families().value(2), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_NEAR(display.letterSpacing(), -0.672, 0.001);
    EXPECT_EQ(AppTheme::light().font(TextStyle::bodyMedium).families().value(0), QStringLiteral("Onest"));
    EXPECT_EQ(AppTheme::light().color(TextStyle::bodySmall), QColor(0x4B, 0x5E, 0x6B));
}

TEST(Icons, EveryCodePointIsTheGlyphOfItsName)
{
    QFont font(iconFontFamily());
    font.setPixelSize(24);
    // Without merging, a name the icon font cannot shape is not drawn from another font, which
    // would hide a wrong ligature.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Confirms that the icon font itself was found and no fallback family was substituted.
    ASSERT_EQ(raw.familyName(), QStringLiteral("Material Icons"));
    for (IconName name : allIcons()) {
        const QString ligature = QString::fromLatin1(iconLigature(name));
        // Shaping the ligature's name should collapse it into exactly one glyph, the same one the
        // code point maps to.
        QTextLayout layout(ligature, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> shaped;
        for (const QGlyphRun &run : layout.glyphRuns())
            shaped += run.glyphIndexes();
        const QChar point(iconCodePoint(name));
        quint32 glyph = 0;
        int count = 1;
        ASSERT_TRUE(raw.glyphIndexesForChars(&point, 1, &glyph, &count));
        ASSERT_EQ(shaped.size(), 1) << ligature.toStdString();
        EXPECT_EQ(shaped.first(), glyph) << ligature.toStdString();
    }
}

TEST(Icons, DrawnInTheColourAsked)
{
    const QImage image = iconPixmap(IconName::trash, QColor(0xC2, 0x36, 0x2B), 24).toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are compared; antialiased edge pixels carry partial alpha
            // and blended colours.
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel.rgb(), QColor(0xC2, 0x36, 0x2B).rgb());
                ++coloured;
            }
        }
    }
    // A lower bound on opaque pixels, so an icon that draws almost nothing still fails.
    EXPECT_GT(coloured, 40);
}

} // namespace
} // namespace pelnor
