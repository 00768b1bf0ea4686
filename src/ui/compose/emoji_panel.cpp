/*
 * The emoji picker of the compose page: a fixed-height panel of category tabs above scrollable
 * grids of clickable emoji, shown in an overlay that dims the whole window. showEmojiPanel puts
 * the overlay on the context's window and suspends until the overlay is destroyed; OverlayEnd
 * passes that destruction on to the waiting coroutine. The EmojiPick handed to showEmojiPanel
 * travels through the overlay, the panel and each grid to every cell, and nothing here closes the
 * overlay after a pick. The overlay is a bottom sheet below 600 pixels of window width and a
 * centred dialog otherwise, and it follows window resizes through an event filter.
 */
#include "ui/compose/emoji_panel.h"

#include "l10n/emoji_texts.h"
#include "l10n/l10n.h"
#include "ui/common/keys.h"
#include "ui/common/page_stack.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/emoji_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QCoroSignal>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace pelnor {

namespace {

// Builds one string from each inner list, so a sequence of two code points becomes a single entry
// and a single cell in the grid.
QStringList fromCodePoints(std::initializer_list<std::initializer_list<char32_t>> sequences)
{
    QStringList out;
    for (const auto &sequence : sequences) {
        QString text;
        for (const char32_t cp : sequence)
            text += QString::fromUcs4(&cp, 1);
        out.append(text);
    }
    return out;
}

constexpr char32_t VS = 0xFE0F;

// Maps a category's label key to its catalogue text. Any key without a branch here, "emoji.faces"
// included, falls back to the faces text, so a new category needs its own branch to get its own
// label.
const CatalogueText &labelOf(const QString &key)
{
    if (key == QLatin1String("emoji.gestures"))
        return texts::emojiGestures;
    if (key == QLatin1String("emoji.hearts"))
        return texts::emojiHearts;
    if (key == QLatin1String("emoji.objects"))
        return texts::emojiObjects;
    if (key == QLatin1String("emoji.symbols"))
        return texts::emojiSymbols;
    return texts::emojiFaces;
}

// Draws the emoji into a transparent pixmap of size times ratio physical pixels that reports the
// ratio, so a size of 20 at ratio 2 gives 40x40 pixels painted in 20x20 logical units. The font is
// 2 pixels smaller than the square so the glyph stays inside it.
QIcon emojiIcon(const QString &emoji, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font;
    font.setFamilies(emojiFamilies());
    font.setPixelSize(size - 2);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, emoji);
    painter.end();
    return QIcon(pixmap);
}

QFont emojiFont(qreal points)
{
    QFont font;
    font.setFamilies(emojiFamilies());
    font.setPointSizeF(points);
    return font;
}

// One clickable emoji whose test key is "compose.emoji." followed by the emoji itself. With
// TabFocus a mouse click does not take the focus, so focus stays where the overlay put it.
class EmojiCell final : public QAbstractButton
{
public:
    EmojiCell(const QString &emoji, QWidget *parent) : QAbstractButton(parent)
    {
        setText(emoji);
        setKey(this, QStringLiteral("compose.emoji.") + emoji);
        setAccessibleName(emoji);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(emojiFont(24));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pressed cells get the primary container colour, and hovered or focused ones the highest
        // surface colour, as a rounded square inset by 2 pixels.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(isDown() ? QColor::fromRgba(theme::kPrimaryContainer)
                                      : QColor::fromRgba(theme::kSurfaceContainerHighest));
            painter.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 8, 8);
        }
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(theme::kOnSurface));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The category tabs as pills like the program's chips: the first emoji of the category, 4 pixels
// and the label; a tab whose label is taken away for room shows its emoji alone, centred.
class EmojiTabBar final : public QTabBar
{
public:
    // Hover and mouse tracking make the bar repaint while the pointer moves, which the hover pill
    // in paintEvent needs.
    explicit EmojiTabBar(QWidget *parent) : QTabBar(parent)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

protected:
    // Width is icon, gap and text, plus padding on both sides and the gap after the tab. An icon
    // of 20 with a 40-pixel label gives 20+4+40+2*12+4 = 92; with no label it gives 20+2*10+4 =
    // 44.
    QSize tabSizeHint(int index) const override
    {
        const QString text = tabText(index);
        const int icon = iconSize().width();
        const int content = icon + (text.isEmpty() ? 0 : kIconGap + fontMetrics().horizontalAdvance(text));
        const int padding = text.isEmpty() ? kIconPadding : kTextPadding;
        return {content + 2 * padding + kTabGap, std::max(icon, fontMetrics().height()) + 2 * kVerticalPadding};
    }
    // The minimum equals the hint, so Qt never squeezes a tab; fitTabs saves room by removing
    // labels instead.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The cursor is read here because the bar does not record which tab is hovered.
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        const int side = iconSize().width();
        for (int i = 0; i < count(); ++i) {
            // The trailing kTabGap is cut from each tab rectangle, so neighbouring pills are 4
            // pixels apart.
            const QRect tab = tabRect(i).adjusted(0, 0, -kTabGap, 0);
            // Tabs scrolled out of view are skipped.
            if (!tab.intersects(rect()))
                continue;
            const bool selected = i == currentIndex();
            if (selected || (underMouse() && tab.contains(mouse))) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(selected ? QColor::fromRgba(theme::kPrimaryContainer)
                                          : QColor::fromRgba(theme::kFocus));
                painter.drawRoundedRect(QRectF(tab), tab.height() / 2.0, tab.height() / 2.0);
            }
            const QString text = tabText(i);
            // An icon-only tab centres its icon; a labelled tab puts it after the text padding.
            // The +1 moves the icon one pixel right and down.
            const int left = text.isEmpty() ? tab.center().x() - side / 2 + 1 : tab.left() + kTextPadding;
            const QRect icon(left, tab.center().y() - side / 2 + 1, side, side);
            tabIcon(i).paint(&painter, icon);
            if (text.isEmpty())
                continue;
            painter.setPen(QColor::fromRgba(selected ? theme::kOnSurface : theme::kOnSurfaceVariant));
            painter.setFont(font());
            // The label runs from the icon's right edge plus the gap up to the right padding, over
            // the full tab height.
            const QRect label(icon.right() + 1 + kIconGap, tab.top(), tab.right() - kTextPadding - icon.right() - kIconGap,
                              tab.height());
            painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }

private:
    static constexpr int kIconGap = 4;
    static constexpr int kTextPadding = 12;
    static constexpr int kIconPadding = 10;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kTabGap = 4;
};

// Square cells at most 44 wide, as many per row as fit, no spacing.
class EmojiGrid final : public QWidget
{
public:
    // Creates one cell per emoji; a click calls pick with that cell's emoji only if a pick
    // callback was given.
    EmojiGrid(const QStringList &emoji, const EmojiPick &pick, QWidget *parent) : QWidget(parent)
    {
        // The scroll area asks a widget without a layout for its height at a width only when
        // its policy says it has one; else it gives the viewport's height and cuts the rows.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const QString &text : emoji) {
            auto *cell = new EmojiCell(text, this);
            m_cells.append(cell);
            connect(cell, &QAbstractButton::clicked, this, [pick, text] {
                if (pick)
                    pick(text);
            });
        }
    }
    bool hasHeightForWidth() const override { return true; }
    // Rows are the cell count divided by columns, rounded up, times the side. With a cell limit of
    // 44 and a width of 400: columns = ceil(400/44) = 10, side 40, and 54 emoji give 6 rows, so
    // 240 pixels.
    int heightForWidth(int width) const override
    {
        const auto [columns, side] = metrics(width);
        const int rows = (static_cast<int>(m_cells.size()) + columns - 1) / columns;
        return rows * side;
    }
    // Prefers a width of eight cells.
    QSize sizeHint() const override { return {EmojiPanel::kCell * 8, heightForWidth(EmojiPanel::kCell * 8)}; }

protected:
    // Places cells row by row at the side length metrics() gives for the current width.
    void resizeEvent(QResizeEvent *) override
    {
        const auto [columns, side] = metrics(width());
        for (int i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setGeometry((i % columns) * side, (i / columns) * side, side, side);
    }

private:
    // Columns are rounded up, so the side never exceeds kCell. Both values are at least 1, so a
    // width of 0 gives one column with a side of 1 and no division by zero.
    static std::pair<int, int> metrics(int width)
    {
        const int columns = std::max(1, static_cast<int>(std::ceil(width / double(EmojiPanel::kCell))));
        return {columns, std::max(1, width / columns)};
    }
    QList<EmojiCell *> m_cells;
};

// The barrier over the window holding the panel's box; closing it ends the wait.
class EmojiOverlay final : public QWidget
{
public:
    // Records the focus widget before taking focus itself, so closeEvent can give it back. setForm
    // runs before place() because place() compares against the form. The window filter keeps the
    // overlay covering the window.
    EmojiOverlay(QWidget *window, EmojiPick pick)
        : QWidget(window), m_window(window), m_returnFocus(QApplication::focusWidget())
    {
        setKey(this, QStringLiteral("compose.emoji.overlay"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::StrongFocus);
        m_box = new QWidget(this);
        m_box->setAttribute(Qt::WA_StyledBackground);
        m_box->setProperty("emojiBox", true);
        setForm(window->width() < kSheetBelow);
        auto *column = new QVBoxLayout(m_box);
        column->setContentsMargins(12, 12, 12, 12);
        m_panel = new EmojiPanel(std::move(pick), m_box);
        column->addWidget(m_panel);
        window->installEventFilter(this);
        setGeometry(window->rect());
        place();
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
        // Only the sheet animates: the box slides in 200 ms from the overlay's bottom edge up to
        // the position place() gave it.
        if (m_sheet && PageStack::animationsEnabled()) {
            auto *rise = new QPropertyAnimation(m_box, "pos", this);
            rise->setDuration(200);
            rise->setStartValue(QPoint(m_box->x(), height()));
            rise->setEndValue(m_box->pos());
            rise->setEasingCurve(QEasingCurve::OutCubic);
            rise->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor barrier = QColor::fromRgba(theme::kOnSurface);
        barrier.setAlphaF(0.12);
        painter.fillRect(rect(), barrier);
    }
    // Presses on the box's own background also reach this handler, but the geometry test keeps
    // them from closing it. Only a press outside the box or the mouse back button closes.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::BackButton || !m_box->geometry().contains(event->position().toPoint()))
            close();
    }
    // Escape, the Back key and Alt+Left close the overlay; other keys go to the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back
                          || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
        if (back) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // Back to where the emoji went, typically the body; else Qt hands focus to the next
        // field of the window (To) and the user's next words land there.
        if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->window() == window())
            m_returnFocus->setFocus(Qt::PopupFocusReason);
        QWidget::closeEvent(event);
    }
    // Follows window resizes, which can also switch the form between sheet and dialog.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize) {
            setGeometry(m_window->rect());
            place();
        }
        return QWidget::eventFilter(watched, event);
    }
    // Accepting the ShortcutOverride for Escape keeps window shortcuts from taking it, so
    // keyPressEvent receives it.
    bool event(QEvent *event) override
    {
        // Escape and the back keys belong to the panel before any shortcut of the window.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kSheetBelow = 600;

    // The key tells tests which form is shown; the sheet has 16-pixel corners and the dialog 24.
    void setForm(bool sheet)
    {
        m_sheet = sheet;
        setKey(m_box, m_sheet ? QStringLiteral("compose.emoji.sheet") : QStringLiteral("compose.emoji.dialog"));
        m_box->setStyleSheet(QStringLiteral("QWidget[emojiBox=\"true\"] { background: white; border-radius: %1px; }")
                                 .arg(m_sheet ? 16 : 24));
    }

    // The extra 24 is the 12-pixel layout margin above and below the panel. The sheet spans the
    // full width at the bottom. In an 800x600 window the dialog is 440 wide, at most 400 and 552
    // high, centred at x = 180.
    void place()
    {
        // A window resized across the limit while the panel is open changes its form too.
        if ((width() < kSheetBelow) != m_sheet)
            setForm(width() < kSheetBelow);
        const int margin = 24;
        const int boxHeight = EmojiPanel::kHeight + 24;
        if (m_sheet) {
            const int h = std::min(boxHeight, height());
            m_box->setGeometry(0, height() - h, width(), h);
        } else {
            const int w = std::min(440, width() - 2 * margin);
            const int h = std::min({400, boxHeight, height() - 2 * margin});
            m_box->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        }
    }

    // Guarded pointers, because the window or the earlier focus widget can be destroyed while the
    // overlay is open.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_returnFocus;
    QWidget *m_box;
    EmojiPanel *m_panel;
    bool m_sheet = false;
};

// Tells the waiting caller that the overlay is gone (a signal of its own outlives the overlay).
class OverlayEnd final : public QObject
{
    Q_OBJECT
public:
    // WA_DeleteOnClose makes closing destroy the overlay, and its destroyed signal becomes ended
    // here.
    explicit OverlayEnd(QObject *overlay)
    {
        connect(overlay, &QObject::destroyed, this, &OverlayEnd::ended);
    }
Q_SIGNALS:
    void ended();
};

} // namespace

// Built once on the first call and shared afterwards. The category order here is the tab order,
// and each label key has the form "emoji.<name>".
const QList<EmojiCategory> &emojiCategories()
{
    static const QList<EmojiCategory> categories = {
        {QStringLiteral("emoji.faces"),
         fromCodePoints({{0x1F600}, {0x1F603}, {0x1F604}, {0x1F601}, {0x1F606}, {0x1F605}, {0x1F602}, {0x1F923},
                         {0x1F60A}, {0x1F607}, {0x1F642}, {0x1F643}, {0x1F609}, {0x1F60C}, {0x1F60D}, {0x1F970},
                         {0x1F618}, {0x1F617}, {0x1F60B}, {0x1F61B}, {0x1F61C}, {0x1F92A}, {0x1F61D}, {0x1F917},
                         {0x1F914}, {0x1F928}, {0x1F610}, {0x1F611}, {0x1F636}, {0x1F644}, {0x1F60F}, {0x1F62C},
                         {0x1F62E}, {0x1F62F}, {0x1F632}, {0x1F633}, {0x1F97A}, {0x1F622}, {0x1F62D}, {0x1F624},
                         {0x1F620}, {0x1F621}, {0x1F92F}, {0x1F631}, {0x1F628}, {0x1F630}, {0x1F625}, {0x1F613},
                         {0x1F913}, {0x1F60E}, {0x1F973}, {0x1F634}, {0x1F912}, {0x1F927}})},
        {QStringLiteral("emoji.gestures"),
         fromCodePoints({{0x1F44D}, {0x1F44E}, {0x1F44C}, {0x270C, VS}, {0x1F91E}, {0x1F91F}, {0x1F918},
                         {0x1F919}, {0x1F448}, {0x1F449}, {0x1F446}, {0x1F447}, {0x261D, VS}, {0x270B},
                         {0x1F91A}, {0x1F590, VS}, {0x1F596}, {0x1F44B}, {0x1F44F}, {0x1F64C}, {0x1F450},
                         {0x1F932}, {0x1F91D}, {0x1F64F}, {0x270D, VS}, {0x1F4AA}, {0x1FAF6}, {0x1F90C},
                         {0x1F90F}, {0x270A}, {0x1F44A}, {0x1FAE1}})},
        {QStringLiteral("emoji.hearts"),
         fromCodePoints({{0x2764, VS}, {0x1F9E1}, {0x1F49B}, {0x1F49A}, {0x1F499}, {0x1F49C}, {0x1F5A4},
                         {0x1F90D}, {0x1F90E}, {0x1F494}, {0x2763, VS}, {0x1F495}, {0x1F49E}, {0x1F493},
                         {0x1F497}, {0x1F496}, {0x1F498}, {0x1F49D}})},
        {QStringLiteral("emoji.objects"),
         fromCodePoints({{0x1F4E7}, {0x2709, VS}, {0x1F4E8}, {0x1F4E9}, {0x1F4CE}, {0x1F4CC}, {0x1F4CD},
                         {0x1F4DD}, {0x1F4C4}, {0x1F4C5}, {0x1F4C6}, {0x1F5D3, VS}, {0x23F0}, {0x231B},
                         {0x1F4A1}, {0x1F511}, {0x1F512}, {0x1F4DE}, {0x1F4F1}, {0x1F4BB}, {0x1F5A5, VS},
                         {0x1F5A8, VS}, {0x1F4F7}, {0x1F381}, {0x1F389}, {0x1F382}, {0x2615}, {0x1F355},
                         {0x1F697}, {0x2708, VS}, {0x1F3E0}, {0x1F31E}})},
        {QStringLiteral("emoji.symbols"),
         fromCodePoints({{0x2705}, {0x2611, VS}, {0x2714, VS}, {0x274C}, {0x2757}, {0x2753}, {0x26A0, VS},
                         {0x26D4}, {0x1F525}, {0x2B50}, {0x1F31F}, {0x2728}, {0x1F4AF}, {0x2795}, {0x2796},
                         {0x27A1, VS}, {0x2B05, VS}, {0x2B06, VS}, {0x2B07, VS}, {0x1F504}, {0x1F197},
                         {0x1F195}, {0x1F198}, {0x00A9, VS}, {0x00AE, VS}, {0x2122, VS}})},
    };
    return categories;
}

// Tabs and pages are added in pairs, so tab i always shows page i. Switching tabs changes the page
// and also refits the row, because only the current tab may keep its label.
EmojiPanel::EmojiPanel(EmojiPick pick, QWidget *parent)
    : QWidget(parent), m_pick(std::move(pick)), m_tabs(new EmojiTabBar(this)), m_pages(new QStackedWidget(this))
{
    setKey(this, QStringLiteral("compose.emoji.panel"));
    setFixedHeight(kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    setKey(m_tabs, QStringLiteral("compose.emoji.tabs"));
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->setFont(AppTheme::light().font(TextStyle::labelLarge));
    m_tabs->setIconSize(QSize(kTabIcon, kTabIcon));
    // The arrows that scroll a row of tabs too long for the panel, in the panel's colours.
    m_tabs->setStyleSheet(QStringLiteral("QTabBar QToolButton { background: %1; border: none; border-radius: 14px; }")
                              .arg(QColor::fromRgba(theme::kSurface).name()));
    column->addWidget(m_tabs, 0, Qt::AlignLeft);
    for (const EmojiCategory &category : emojiCategories()) {
        // Tabs start without text; retranslate() adds icons and labels.
        m_tabs->addTab(QString());
        auto *scroll = new QScrollArea(m_pages);
        scroll->setFrameShape(QFrame::NoFrame);
        // A resizable widget with no horizontal bar makes the grid take the viewport width and get
        // its height from heightForWidth.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(new EmojiGrid(category.emoji, m_pick, scroll));
        // The part of the label key after the first dot names the page, so "emoji.hearts" gives
        // "compose.emoji.page.hearts".
        setKey(scroll, QStringLiteral("compose.emoji.page.") + category.labelKey.section(QLatin1Char('.'), 1));
        m_pages->addWidget(scroll);
    }
    column->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_tabs, &QTabBar::currentChanged, this, &EmojiPanel::fitTabs);
    retranslate();
}

// Icons are drawn only while a tab has none; labels and tooltips are rebuilt on each call so a
// language change updates them.
void EmojiPanel::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    const QList<EmojiCategory> &categories = emojiCategories();
    m_labels.clear();
    for (int i = 0; i < categories.size(); ++i) {
        // The category's first emoji as the tab's icon, drawn in the colour font like the grid.
        if (m_tabs->tabIcon(i).isNull())
            m_tabs->setTabIcon(i, emojiIcon(categories[i].emoji.first(), kTabIcon, devicePixelRatioF()));
        m_labels.append(l10n.text(labelOf(categories[i].labelKey)));
        m_tabs->setTabToolTip(i, m_labels.last());
    }
    fitTabs();
}

// Returns early until retranslate() has filled one label per tab, as when the tab bar emits
// currentChanged for its first tab during construction.
void EmojiPanel::fitTabs()
{
    if (m_labels.size() != m_tabs->count())
        return;
    // When the labelled tabs do not fit, the others show their emoji alone, and when even that
    // is too wide, all of them (each label stays in its tooltip), so no label is cut at the edge;
    // the row still scrolls when the emoji alone are too wide.
    for (const bool current : {false, true}) {
        // Pass one labels every tab; pass two labels only the current one.
        for (int i = 0; i < m_tabs->count(); ++i)
            m_tabs->setTabText(i, !current || i == m_tabs->currentIndex() ? m_labels[i] : QString());
        // A panel not yet laid out (width 0) keeps all labels. Example: a 400-wide panel with a
        // 520-wide row drops to the current label; if that is still 430 wide, the current label
        // goes too.
        if (width() <= 0 || m_tabs->sizeHint().width() <= width())
            break;
        if (current)
            m_tabs->setTabText(m_tabs->currentIndex(), QString());
    }
    // The column keeps the row at the width it had; a changed label needs a new one.
    m_tabs->updateGeometry();
    // Invalidating the column makes it take the tab row's new width.
    layout()->invalidate();
}

// A new panel width can make labels fit again or crowd them out, so the row is refitted.
void EmojiPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTabs();
}

void EmojiPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// A null context completes at once. The overlay is a child of the window, which owns it; the
// OverlayEnd lives in the coroutine frame, so it is still there after the overlay is destroyed,
// and its ended signal resumes the wait.
QCoro::Task<void> showEmojiPanel(QWidget *context, EmojiPick pick)
{
    if (!context)
        co_return;
    auto *overlay = new EmojiOverlay(context->window(), std::move(pick));
    auto end = std::make_unique<OverlayEnd>(overlay);
    co_await qCoro(end.get(), &OverlayEnd::ended);
}

} // namespace pelnor

#include "emoji_panel.moc"
