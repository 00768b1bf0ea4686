#include "ui/common/header_mascot.h"

#include "app/theme/app_theme.h"
#include "ui/common/asset_picture.h"
#include "ui/common/mascot.h"

#include <QPainter>
#include <QPainterPath>

namespace pelnor {

HeaderMascot::HeaderMascot(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    hideMascotsFromAssistiveTechnologies();
    setFixedSize(size, size);
    setAccessibleName(QString());
    setAccessibleDescription(QString());
    setFocusPolicy(Qt::NoFocus);
}

void HeaderMascot::setDiameter(int size)
{
    m_size = size;
    setFixedSize(size, size);
    update();
}

QColor HeaderMascot::color() const
{
    return QColor::fromRgba(theme::kHeaderMascotDisc);
}

void HeaderMascot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF disc(0, 0, m_size, m_size);
    QPainterPath circle;
    circle.addEllipse(disc);
    painter.fillPath(circle, color());
    const QImage picture = assetImage(QString::fromLatin1(kPicture));
    if (picture.isNull())
        return;
    painter.setClipPath(circle);
    // Cropped to fill: scale so the shorter side covers the disc, centred.
    const qreal scale = qMax(disc.width() / picture.width(), disc.height() / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF target(disc.center().x() - drawn.width() / 2, disc.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.drawImage(target, picture);
}

} // namespace pelnor
