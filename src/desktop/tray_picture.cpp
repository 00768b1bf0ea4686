#include "desktop/tray_picture.h"

#include "common/product.h"
#include "l10n/app_localizations.h"
#include "ui/common/asset_picture.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pelnor {

namespace {

constexpr qreal kSize = kTrayIconSize;
// The image's own resolution, so that a point size turns into the fractional pixel size wanted.
constexpr qreal kDpi = 96.0;
const QColor kFallbackDisc(0x1F, 0x54, 0x70);

void drawBrand(QPainter &painter, const QImage &brand)
{
    if (brand.isNull()) {
        // Never a blank icon, which could leave a hidden window out of reach.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kFallbackDisc);
        painter.drawEllipse(QRectF(0, 0, kSize, kSize));
        return;
    }
    const QImage scaled = brand.scaled(kTrayIconSize, kTrayIconSize, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    painter.drawImage(QPointF(0, 0), scaled);
}

void drawBadge(QPainter &painter, const QString &text)
{
    const qreal h = 0.56 * kSize;
    const qreal w = h + 0.18 * kSize * (text.size() - 1);
    const QRectF badge(kSize - w, kSize - h, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QRgb(kTrayBadgeColor)));
    painter.drawRoundedRect(badge, h / 2, h / 2);

    const qreal pixelSize = (text.size() < 3 ? 0.8 : 0.62) * h;
    QFont font(QStringLiteral("Onest"));
    font.setWeight(QFont::Bold);
    font.setPointSizeF(pixelSize * 72.0 / kDpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font, painter.device());
    // A line exactly one font size high, the ascent and descent shrunk in proportion.
    const qreal lineTop = kSize - h + (h - pixelSize) / 2;
    const qreal extent = metrics.ascent() + metrics.descent();
    const qreal baseline = lineTop + (extent > 0 ? pixelSize * metrics.ascent() / extent : pixelSize);
    const qreal x = kSize - w + (w - metrics.horizontalAdvance(text)) / 2;

    QPainterPath path;
    path.addText(QPointF(x, baseline), font, text);
    painter.setBrush(Qt::white);
    painter.drawPath(path);
}

} // namespace

QString trayTooltipText(const AppLocalizations &l10n, qint64 count)
{
    if (count < 1)
        return QString::fromLatin1(kProductName);
    return l10n.trayTooltip(count);
}

std::optional<QString> trayBadgeText(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    if (count < 100)
        return QString::number(count);
    return QStringLiteral("99+");
}

QImage renderTrayImage(qint64 count)
{
    return renderTrayImage(count, assetImage(QStringLiteral("assets/brand/app-icon.webp")));
}

QImage renderTrayImage(qint64 count, const QImage &brand)
{
    QImage image(kTrayIconSize, kTrayIconSize, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = qRound(kDpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform
                           | QPainter::TextAntialiasing);
    drawBrand(painter, brand);
    if (const auto text = trayBadgeText(count))
        drawBadge(painter, *text);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray renderTrayIconPng(qint64 count)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!renderTrayImage(count).save(&buffer, "PNG"))
        return {};
    return png;
}

QString trayIconDataText(const QByteArray &png)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString renderTrayIcon(qint64 count)
{
    return trayIconDataText(renderTrayIconPng(count));
}

} // namespace pelnor
