// Screen states of the desktop pieces: the tray picture per unread count, enlarged eight times
// without smoothing so every pixel shows, and the brand picture at the sizes the system asks for.

#include "desktop/tray_picture.h"
#include "screens/screen_registry.h"
#include "ui/common/asset_picture.h"

#include <QGridLayout>
#include <QLabel>

namespace pelnor::screens {

namespace {

QLabel *picture(const QImage &image, int size)
{
    auto *label = new QLabel;
    // FastTransformation scales without smoothing, so at eight times each source pixel becomes an
    // 8×8 block. The image is stretched to a square whatever its own aspect.
    label->setPixmap(QPixmap::fromImage(
        image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QGridLayout *grid(QWidget &window)
{
    QPalette p = window.palette();
    // The window background is a light grey.
    p.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF8));
    window.setPalette(p);
    // Without setAutoFillBackground, the palette's Window colour would not be painted behind the
    // labels.
    window.setAutoFillBackground(true);
    auto *layout = new QGridLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    return layout;
}

const bool trayRegistered = ScreenRegistry::add({
    .name = QStringLiteral("desktop.tray"),
    .height = 660,
    .widths = {880},
    .build =
        [](ScreenContext &context) {
            QGridLayout *layout = grid(context.window);
            // The counts run from none through single and double digits to 99 and 100, one tray
            // picture each.
            const int counts[] = {0, 1, 9, 42, 99, 100};
            for (int i = 0; i < 6; ++i) {
                // Each count takes two grid rows, picture above caption, in three columns. For
                // example, i = 4 gives row (4/3)*2 = 2 and column 4%3 = 1, with its caption at row
                // 3. The picture is 8 × kTrayIconSize wide.
                layout->addWidget(picture(renderTrayImage(counts[i]), 8 * kTrayIconSize),
                                  (i / 3) * 2, i % 3);
                layout->addWidget(caption(QString::number(counts[i])), (i / 3) * 2 + 1, i % 3);
            }
        },
});

const bool brandRegistered = ScreenRegistry::add({
    .name = QStringLiteral("desktop.brand"),
    .height = 340,
    .widths = {520},
    .build =
        [](ScreenContext &context) {
            QGridLayout *layout = grid(context.window);
            const QImage brand = assetImage(QStringLiteral("assets/brand/app-icon.webp"));
            int column = 0;
            for (const int size : {16, 32, 256}) {
                auto *label = new QLabel;
                // The brand image uses smooth scaling, unlike the pixel-exact tray pictures.
                label->setPixmap(QPixmap::fromImage(brand.scaled(
                    size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
                label->setAlignment(Qt::AlignCenter);
                layout->addWidget(label, 0, column);
                // column++ moves on only after the caption is placed, so sizes 16, 32 and 256 land
                // in columns 0, 1 and 2.
                layout->addWidget(caption(QStringLiteral("%1 px").arg(size)), 1, column++);
            }
        },
});

} // namespace

} // namespace pelnor::screens
