/*
 * Checks the tray texts and the rendered tray picture. The tooltip and badge texts are checked
 * against a count table in several languages. renderTrayIcon's data URL is decoded back to a 32 x
 * 32 image, and its pixels are compared with the plain picture and with the badge geometry. The
 * badge is a pill of height 0.56 x 32 = 17.92 in the bottom-right corner, widening by 0.18 x 32 =
 * 5.76 for each character after the first.
 */
#include "desktop/tray_picture.h"

#include "l10n/app_localizations.h"

#include <QImage>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace pelnor {
namespace {

// Pixels are compared for exact equality with this colour, so anti-aliased edge pixels of the
// badge never count.
const QRgb kBadge = qRgb(0xE5, 0x48, 0x3B);

TEST(TrayTexts, TooltipAndBadgeFollowTheCount)
{
    const auto &en = lookupAppLocalizations(AppLanguage::English);
    struct Case {
        qint64 count;
        const char *tooltip;
        const char *badge; // null: no badge
    };
    // Counts of zero or below give no badge and the bare name. Above 99 the badge is capped at
    // "99+", while the tooltip keeps the full count.
    const Case cases[] = {
        {-1, "PelnorMail", nullptr},
        {0, "PelnorMail", nullptr},
        {1, "PelnorMail: 1 unread", "1"},
        {42, "PelnorMail: 42 unread", "42"},
        {99, "PelnorMail: 99 unread", "99"},
        {100, "PelnorMail: 100 unread", "99+"},
        {1000, "PelnorMail: 1000 unread", "99+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(trayTooltipText(en, c.count), QString::fromUtf8(c.tooltip));
        const auto badge = trayBadgeText(c.count);
        EXPECT_EQ(badge.has_value(), c.badge != nullptr);
        // Texts are compared only when both exist; a mismatch in presence is already reported by
        // the check above.
        if (badge && c.badge) {
            EXPECT_EQ(*badge, QString::fromUtf8(c.badge));
        }
    }
    // Other languages order the count and the words differently, and a zero count still gives the
    // bare name in German.
    EXPECT_EQ(trayTooltipText(lookupAppLocalizations(AppLanguage::Russian), 1000),
              QStringLiteral("PelnorMail: непрочитанных 1000"));
    EXPECT_EQ(trayTooltipText(lookupAppLocalizations(AppLanguage::Chinese), 3),
              QStringLiteral("PelnorMail：3 封未读"));
    EXPECT_EQ(trayTooltipText(lookupAppLocalizations(AppLanguage::German), 0),
              QStringLiteral("PelnorMail"));
}

// Strips the data URL prefix, decodes the base64 PNG and converts it to ARGB32, so that pixel()
// values can be compared directly with qRgb constants. A failed check still returns, with a null
// image.
QImage decoded(qint64 count)
{
    const QString text = renderTrayIcon(count);
    const QString prefix = QStringLiteral("data:image/png;base64,");
    EXPECT_TRUE(text.startsWith(prefix));
    const QByteArray png = QByteArray::fromBase64(text.mid(prefix.size()).toLatin1());
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels exactly equal to kBadge.
int badgeColoured(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == kBadge;
    return n;
}

TEST(TrayPicture, NoCountNoBadge)
{
    const QImage image = decoded(0);
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(badgeColoured(image), 0);
    // The brand picture is there: the icon is not blank.
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    // More than 512 of the 1024 pixels must have some opacity.
    EXPECT_GT(opaque, 32 * 32 / 2);
}

TEST(TrayPicture, WithoutTheBrandPictureTheBadgeSitsOnAPlainDisc)
{
    // An empty brand image makes the renderer fill a plain disc. At count 1 the badge is a circle
    // of width 17.92, so its centre lies at x = int(32 - 8.96) = 23; row 29 lies inside it.
    const QImage image = renderTrayImage(1, QImage());
    EXPECT_EQ(image.pixel(8, 8), qRgb(0x1F, 0x54, 0x70));
    EXPECT_EQ(image.pixel(int(32 - 0.56 * 32 / 2), 32 - 3), kBadge);
}

TEST(TrayPicture, BadgeSitsBottomRightWithItsWidth)
{
    const QImage plain = decoded(0);
    const qreal h = 0.56 * 32;
    const struct {
        qint64 count;
        qreal width;
    } cases[] = {{1, h}, {42, h + 0.18 * 32}, {100, h + 0.18 * 32 * 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        const QImage image = decoded(c.count);
        ASSERT_EQ(image.size(), QSize(32, 32));
        // Row 23 is the badge's vertical middle: int(32 - 8.96).
        const int mid = int(32 - h / 2);
        // For 42 the left edge is at 32 - 23.68 = 8.32. Pixel 9 must be badge-coloured and pixel 7
        // must not, leaving pixel 8 free for anti-aliasing.
        const int left = int(std::ceil(32 - c.width));
        EXPECT_EQ(image.pixel(left, mid), kBadge);
        EXPECT_NE(image.pixel(int(std::floor(32 - c.width)) - 1, mid), kBadge);
        // Nothing above the badge's top changes.
        const QRectF badge(32 - c.width, 32 - h, c.width, h);
        int white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == plain.pixel(x, y))
                    continue;
                // Any pixel that differs from the plain picture must lie within the badge
                // rectangle grown by one pixel on each side.
                EXPECT_TRUE(badge.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)))
                    << x << "," << y;
                if (qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240)
                    ++white;
            }
        }
        EXPECT_GT(white, 4) << "the number is drawn in white";
    }
}

TEST(TrayPicture, TheNumberStandsCentredInTheBadge)
{
    const qreal h = 0.56 * 32;
    for (const qint64 count : {1, 42, 100}) {
        SCOPED_TRACE(count);
        const QImage image = decoded(count);
        // The same widths as above, chosen by the number of digits, with 100 and over drawn as
        // "99+".
        const qreal w = count < 10 ? h : count < 100 ? h + 0.18 * 32 : h + 0.18 * 32 * 2;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(32 - w, 32 - h, w, h), h / 2, h / 2);
        // The bounds of the clearly white ink.
        QRectF ink;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = image.pixel(x, y);
                // Only pixels inside the pill whose green channel exceeds 200 count as the
                // number's ink.
                if (shape.contains(QPointF(x + 0.5, y + 0.5)) && qGreen(p) > 200)
                    ink |= QRectF(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty());
        // For 42 the ink must be centred within one pixel of 32 - 23.68 / 2 = 20.16.
        EXPECT_NEAR(ink.center().x(), 32 - w / 2, 1.0);
        // The line box is centred, not the ink: digits sit a little above the middle, as the
        // font's ascent holds room above its capitals.
        EXPECT_NEAR(ink.center().y(), 32 - h / 2, 2.5);
    }
}

} // namespace
} // namespace pelnor
