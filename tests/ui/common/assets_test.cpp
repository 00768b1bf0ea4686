// The bundled pictures and fonts: every picture decodes (so the WebP reader is there), every
// weight the type scale asks for is the real font, and text in the four languages finds glyphs.

#include "ui/theme/app_fonts.h"
#include "ui/theme/app_theme.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImageReader>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

TEST(Assets, EveryNamedPictureDecodes)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp"))
        << "no WebP image reader: install qt6-image-formats-plugins";
    const struct {
        const char *path;
        bool opaque; // the poses stand on white so that multiplying leaves the surface's colour
    } pictures[] = {
        {"assets/brand/logo-light.webp", false}, {"assets/brand/logo-dark.webp", false},
        {"assets/brand/app-icon.webp", false},   {"assets/mascot/pelnor-nobg.webp", false},
        {"assets/mascot/404.webp", true},        {"assets/mascot/404-320.webp", true},
        {"assets/mascot/stop.webp", true},       {"assets/mascot/stop-320.webp", true},
        {"assets/mascot/soon.webp", true},       {"assets/mascot/soon-320.webp", true},
    };
    for (const auto &picture : pictures) {
        QImageReader reader(QStringLiteral(":/") + QLatin1String(picture.path));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << picture.path << ": " << reader.errorString().toStdString();
        if (picture.opaque) {
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << picture.path;
            EXPECT_EQ(image.width(), image.height()) << picture.path;
        }
    }
    EXPECT_EQ(QImage(QStringLiteral(":/assets/mascot/404-320.webp")).width(), 320);
    // The header band's mascot has no background of its own.
    EXPECT_EQ(QImage(QStringLiteral(":/assets/mascot/pelnor-nobg.webp")).pixelColor(0, 0).alpha(), 0);
}

TEST(Assets, EveryWeightOfTheTypeScaleIsTheBundledFont)
{
    EXPECT_TRUE(registerAppFonts().isEmpty()) << registerAppFonts().join(QLatin1Char(' ')).toStdString();
    const struct {
        const char *family;
        int weight;
    } faces[] = {{"Onest", 400}, {"Onest", 500}, {"Onest", 600}, {"Onest", 700}, {"Commissioner", 800}};
    for (const auto &face : faces) {
        QFont font(QString::fromLatin1(face.family));
        font.setPixelSize(20);
        font.setWeight(static_cast<QFont::Weight>(face.weight));
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid()) << face.family;
        EXPECT_EQ(raw.familyName(), QLatin1String(face.family)) << face.weight;
        // A missing weight would be stood in for by its neighbour.
        EXPECT_EQ(raw.weight(), face.weight) << face.family;
    }
}

// The fonts that draw the text, and how many of its glyphs are the missing-glyph box.
struct Drawn {
    QStringList families;
    int missing = 0;
};

Drawn draw(const QString &text, TextStyle style)
{
    QTextLayout layout(text, AppTheme::light().font(style));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn drawn;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        if (!drawn.families.contains(run.rawFont().familyName()))
            drawn.families.append(run.rawFont().familyName());
        for (quint32 glyph : run.glyphIndexes())
            drawn.missing += glyph == 0 ? 1 : 0;
    }
    return drawn;
}

TEST(Assets, LatinAndCyrillicAreSetInTheBrandFonts)
{
    const QString lines[] = {
        QStringLiteral("Posteingang: Größe, Übersicht — naïve façade, Łódź, Ğ"),
        QStringLiteral("Входящие: новые письма, объём, ёлка; Ґанок, Їжак"),
    };
    for (const QString &line : lines) {
        const Drawn body = draw(line, TextStyle::bodyMedium);
        EXPECT_EQ(body.families, QStringList{QStringLiteral("Onest")}) << line.toStdString();
        EXPECT_EQ(body.missing, 0) << line.toStdString();
        const Drawn title = draw(line, TextStyle::titleLarge);
        EXPECT_EQ(title.families, QStringList{QStringLiteral("Commissioner")}) << line.toStdString();
    }
}

TEST(Assets, ChineseFallsBackWithoutMissingGlyphs)
{
    const Drawn drawn = draw(QStringLiteral("收件箱：邮件服务器没有接受密码。"), TextStyle::bodyMedium);
    EXPECT_EQ(drawn.missing, 0) << drawn.families.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(drawn.families.isEmpty());
    const Drawn title = draw(QStringLiteral("文件夹是空的"), TextStyle::titleLarge);
    EXPECT_EQ(title.missing, 0);
}

} // namespace
} // namespace pelnor
