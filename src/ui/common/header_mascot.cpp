/*
 * Paints the header mascot as a filled disc with a picture clipped to it, and hides the widget
 * from assistive technologies. A factory, installed once per process on the first construction,
 * gives every HeaderMascot an accessible interface with no role, no text and the invisible state.
 * Other objects get null from the factory, so other factories handle them. When the picture fails
 * to load, only the disc is drawn, at the same fixed size.
 */
#include "ui/common/header_mascot.h"

#include "ui/common/asset_picture.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace pelnor {

namespace {

// A picture only: assistive technologies skip it.
class HiddenPicture final : public QAccessibleWidget
{
public:
    explicit HiddenPicture(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface *hiddenPictureFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && qobject_cast<HeaderMascot *>(object))
        return new HiddenPicture(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

HeaderMascot::HeaderMascot(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // The function-local static runs the installation exactly once, however many mascots are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(hiddenPictureFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFixedSize(size, size);
    setAccessibleName(QString());
    setAccessibleDescription(QString());
    setFocusPolicy(Qt::NoFocus);
}

void HeaderMascot::setDiameter(int size)
{
    m_size = size;
    // The fixed size follows the diameter, so the layout gives the widget exactly the disc's
    // square.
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
