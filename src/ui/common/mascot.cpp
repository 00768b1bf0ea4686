/*
 * Draws a mascot picture tinted by the surface colour and keeps it out of the accessibility tree.
 * The asset path is chosen from pose and size at construction, the size hint comes from that
 * asset, and painting goes through blended, which multiplies the picture over a fill of the colour
 * and caches the result for one pixel size. setColor and setPicturePath drop that cache so the
 * next paint rebuilds it.
 */
#include "ui/common/mascot.h"

#include "ui/common/asset_picture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace pelnor {

namespace {

// Reports no text, no children and an invisible, unfocusable state, so the mascot has nothing to
// announce.
class HiddenAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// Answers only for Mascot widgets; returning null for every other object leaves them to Qt's other
// factories.
QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (qobject_cast<Mascot *>(widget))
        return new HiddenAccessible(widget);
    return nullptr;
}

// Pictures only: assistive technologies skip them.
void hideFromAssistiveTechnologies()
{
    // The static local runs the install once per process, however many mascots are built.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

QString mascotStem(MascotPose pose)
{
    switch (pose) {
    case MascotPose::empty:
        return QStringLiteral("404");
    case MascotPose::error:
        return QStringLiteral("stop");
    case MascotPose::soon:
        return QStringLiteral("soon");
    }
    return QStringLiteral("404");
}

QString Mascot::picturePath(MascotPose pose, qreal size)
{
    // A size that is not a number fails the comparison and takes the full picture.
    const bool small = size <= kSmallPictureUpTo;
    // For example, the empty pose at size 160 gives assets/mascot/404-320.webp, and at 161 it
    // gives assets/mascot/404.webp.
    return QStringLiteral("assets/mascot/") + mascotStem(pose)
           + (small ? QStringLiteral("-320.webp") : QStringLiteral(".webp"));
}

Mascot::Mascot(MascotPose pose, qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent), m_pose(pose), m_size(size), m_color(color), m_path(picturePath(pose, size))
{
    hideFromAssistiveTechnologies();
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Mascot::setColor(const QColor &color)
{
    m_color = color;
    m_cache = {};
    update();
}

void Mascot::setPicturePath(const QString &assetPath)
{
    m_path = assetPath;
    m_cache = {};
    updateGeometry();
    update();
}

QSize Mascot::sizeHint() const
{
    const QImage picture = assetImage(m_path);
    qreal width = m_size;
    if (std::isnan(width) || width < 0)
        width = picture.isNull() ? 0 : picture.width();
    // The pictures are square; a missing one keeps the square.
    if (picture.isNull() || picture.width() == 0)
        return {qRound(width), qRound(width)};
    // The height keeps the picture's aspect: a size of 120 with a 320 by 320 picture hints 120 by
    // 120.
    return {qRound(width), qRound(width * picture.height() / picture.width())};
}

QImage Mascot::blended(const QSize &pixels) const
{
    const QImage picture = assetImage(m_path);
    if (picture.isNull() || pixels.isEmpty())
        return {};
    // The cache is keyed by pixel size alone, so any change of colour or path must clear it first.
    if (m_cache.size() == pixels)
        return m_cache;
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QSize fitted = picture.size().scaled(pixels, Qt::KeepAspectRatio);
    const QRect target(QPoint((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                       fitted);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the fitted rectangle gets the colour, so letterbox margins stay transparent;
    // multiplying white with the fill gives the fill, while dark lines stay dark.
    painter.fillRect(target, m_color);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(target, picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.end();
    m_cache = out;
    return out;
}

void Mascot::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // Blends in device pixels: 120 logical pixels at a ratio of 2 ask for a 240 pixel image, and
    // setting the ratio on it draws it back at 120 logical pixels.
    QImage image = blended(QSize(qRound(width() * ratio), qRound(height() * ratio)));
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}

} // namespace pelnor
