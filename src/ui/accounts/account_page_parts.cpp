/*
 * Builds the small widgets the account pages share, all styled from the app theme's light variant:
 * headings, muted lines and buttons. Tile is a QAbstractButton that paints its own rounded
 * background around an inner row layout. Tile passes every size question to that row, so the
 * layout sets its height for a given width. clearLayout empties a layout a page is about to
 * refill, and showAdded then makes the new children visible without waiting for the layout.
 */
#include "ui/accounts/account_page_parts.h"


#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelnor::accountui {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppTheme::light().applyStyle(label, TextStyle::titleLarge);
    return label;
}

QLabel *mutedLine(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(AppTheme::light().font(style));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(theme::kOnSurfaceVariant));
    label->setPalette(p);
    return label;
}

QPushButton *button(const QString &text, const char *variant, const QString &key,
                    QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    // The key becomes the object name, so the button can be found by that name.
    b->setObjectName(key);
    b->setFont(AppTheme::light().font(TextStyle::labelLarge));
    b->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(b, QString::fromLatin1(variant));
    return b;
}

void clearLayout(QLayout *layout)
{
    // takeAt(0) removes the first item each time, so the loop runs until the layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hiding makes the widget vanish at once, while deleteLater removes it only when
            // control returns to the event loop.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is the layout itself, so this also deletes the emptied
        // inner layout.
        delete item;
    }
}

void showAdded(QWidget *root)
{
    for (QWidget *child : root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Windows are skipped, and so is any child that was explicitly hidden, so widgets hidden
        // on purpose stay hidden; every other child is shown and then searched in turn.
        if (child->isWindow() || (child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        child->show();
        showAdded(child);
    }
}

Tile::Tile(IconName icon, const QString &title, const QString &secondLine, QWidget *trailing,
           QWidget *parent)
    : QAbstractButton(parent), m_row(new QHBoxLayout(this))
{
    const AppTheme &theme = AppTheme::light();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With a second line the accessible name becomes "title. second line"; without one it is just
    // the title.
    setAccessibleName(secondLine.isEmpty() ? title : title + QStringLiteral(". ") + secondLine);
    m_row->setContentsMargins(16, 12, 12, 12);
    m_row->setSpacing(14);
    auto *glyph = new QLabel(this);
    // The glyph is drawn at the widget's device pixel ratio, so the 24-pixel icon stays sharp on
    // high-density screens.
    glyph->setPixmap(iconPixmap(icon, QColor::fromRgba(theme::kSecondary), 24, devicePixelRatioF()));
    glyph->setFixedSize(24, 24);
    m_row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(title, this);
    name->setWordWrap(true);
    theme.applyStyle(name, TextStyle::titleMedium);
    texts->addWidget(name);
    if (!secondLine.isEmpty()) {
        QLabel *line = mutedLine(secondLine, TextStyle::bodySmall, this);
        texts->addWidget(line);
    }
    m_row->addLayout(texts, 1);
    if (trailing) {
        // The trailing widget is made a child of the tile, so the tile owns it from here on.
        trailing->setParent(this);
        m_row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    // Every child, the trailing widget included, lets the mouse pass through, so presses, hover
    // and clicks reach the tile itself. Only children that exist at this point get the attribute.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Tile::sizeHint() const
{
    // QAbstractButton has no size hint of its own, so the tile uses the one from its row layout.
    return m_row->sizeHint();
}

QSize Tile::minimumSizeHint() const
{
    return m_row->minimumSize();
}

int Tile::heightForWidth(int width) const
{
    return m_row->heightForWidth(width);
}

void Tile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Insetting by half a pixel puts the 1-pixel antialiased outline on pixel centres, which keeps
    // it crisp; the corner radius is 14.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The layers are painted in order: the base fill, which uses the container colour while
    // pressed; a focus tint on top when hovered or focused; then the outline, 2 pixels in the
    // secondary colour when focused and 1 pixel otherwise.
    painter.fillPath(path, QColor::fromRgba(isDown() ? theme::kPrimaryContainer : theme::kSurface));
    if (m_hover || hasFocus())
        painter.fillPath(path, QColor::fromRgba(theme::kFocus));
    painter.setPen(QPen(QColor::fromRgba(hasFocus() ? theme::kSecondary : theme::kOutlineVariant),
                        hasFocus() ? 2 : 1));
    painter.drawPath(path);
}

void Tile::enterEvent(QEnterEvent *event)
{
    // paintEvent reads this flag, and update() asks for a repaint so the hover tint appears.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Tile::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pelnor::accountui
