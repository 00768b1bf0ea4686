#pragma once
// The mascot pictures of the status boxes and empty places. They stand on white, and are
// multiplied with the colour of the surface under them so that the white takes that colour.
// Hidden from assistive technologies; a picture that cannot be decoded leaves an empty square of
// the same size.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace pelnor {

enum class MascotPose {
    empty, // "404"
    error, // "stop"
    soon,  // "soon"
};

// The stem of the pose's picture files ("404", "stop", "soon").
QString mascotStem(MascotPose pose);

class Mascot : public QWidget
{
    Q_OBJECT
public:
    // Up to this many logical pixels the smaller picture is sharp enough (it is 320 wide, enough
    // for twice the density).
    static constexpr qreal kSmallPictureUpTo = 160;

    // `size` is the drawn width in logical pixels; one that is not a number draws the full
    // picture at its own width.
    Mascot(MascotPose pose, qreal size, const QColor &color, QWidget *parent = nullptr);

    // "assets/mascot/" + stem + "-320.webp" up to 160 logical pixels, else stem + ".webp".
    static QString picturePath(MascotPose pose, qreal size);
    QString picturePath() const { return m_path; }

    MascotPose pose() const { return m_pose; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // For tests and previews: draw another asset in place of the pose's.
    void setPicturePath(const QString &assetPath);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage blended(const QSize &pixels) const;

    MascotPose m_pose;
    qreal m_size;
    QColor m_color;
    QString m_path;
    mutable QImage m_cache;
};

} // namespace pelnor
