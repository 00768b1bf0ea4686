/*
 * The compose editor's formatting toolbar: a horizontally scrolling row of icon tools that set or
 * toggle rich-text attributes on the MailEditor's selection, plus three faces that pop up menus
 * for heading level, text colour and alignment. Each tool holds an action and is enabled only
 * while it has one and, for undo and redo, while the editor has a step. The editor's change,
 * selection and undo signals all run refresh, which reads the selection's style and sets each
 * tool's highlight and the alignment icon. Actions work through the controller and then hand focus
 * back to the editor; multi-call changes sit in one edit block so one undo reverts them.
 */
#include "ui/compose/format_toolbar.h"

#include "l10n/format_texts.h"
#include "l10n/l10n.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/compose/link_dialog.h"
#include "ui/compose/mail_editor.h"
#include "ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace pelnor {

namespace {

// QColor::fromRgba keeps the value's alpha byte, which the QColor(QRgb) constructor would force to
// opaque.
QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

// Every tool, menu and row key sits under one prefix, e.g. keyOf("bold") gives
// "compose.format.bold".
QString keyOf(const QString &name)
{
    return QStringLiteral("compose.format.") + name;
}

// One item of a menu: an optional icon and a label side by side.
class MenuRow final : public QAbstractButton
{
public:
    // StrongFocus lets a row take focus by click and by Tab, which the menu's Up and Down keys
    // rely on; WA_Hover makes entering and leaving the row repaint it, so underMouse is current
    // when painting.
    MenuRow(const QIcon &icon, const QString &label, const QFont &font, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        setFont(font);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    // The width is the left pad, the icon and gap when there is an icon, the text advance, and
    // twice the pad on the right; with a 20 px icon and a 60 px label that is 16 + 32 + 60 + 32 =
    // 140. The height is the font height plus 16, but never under 40.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int iconPart = m_icon.isNull() ? 0 : FormatToolbar::kIconSize + kGap;
        return {kPad + iconPart + metrics.horizontalAdvance(text()) + 2 * kPad,
                std::max(40, metrics.height() + 16)};
    }

protected:
    // A pressed row takes the container colour, which wins over hover and focus; the text box
    // starts after the icon and stops one pad short of the right edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), rgba(theme::kPrimaryContainer));
        else if (underMouse() || hasFocus())
            painter.fillRect(rect(), rgba(theme::kSurfaceContainerHighest));
        int x = kPad;
        if (!m_icon.isNull()) {
            const int side = FormatToolbar::kIconSize;
            m_icon.paint(&painter, QRect(x, (height() - side) / 2, side, side));
            x += side + kGap;
        }
        painter.setFont(font());
        painter.setPen(rgba(theme::kOnSurface));
        painter.drawText(QRect(x, 0, width() - x - kPad, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // QAbstractButton already activates on Space; Return and Enter are added so a keyboard choice
    // works from the focused row.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    static constexpr int kPad = 16;
    static constexpr int kGap = 12;
    QIcon m_icon;
};

// A colour's swatch, 20 x 20 with slightly rounded corners.
QIcon swatch(QRgb color)
{
    // The pixmap has twice the pixels at a device pixel ratio of 2, so it keeps its logical side x
    // side size but stays sharp on high-density screens; the transparent fill leaves the rounded
    // corners clear.
    const int side = FormatToolbar::kIconSize;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba(color));
    painter.drawRoundedRect(QRectF(0, 0, side, side), 4, 4);
    return QIcon(pixmap);
}

// Starts from the light theme's bodyLarge font whatever theme is active; a points value of 0 keeps
// the theme size, so the heading rows preview their size, e.g. Heading 1 at 22 pt bold.
QFont menuFont(qreal points, bool bold)
{
    QFont font = AppTheme::light().font(TextStyle::bodyLarge);
    if (points > 0)
        font.setPointSizeF(points);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

} // namespace

// A tool: a 36 x 36 icon button, disabled without an action, tinted while its attribute holds.
class FormatToolbar::Tool : public QAbstractButton
{
public:
    // The button is checkable only so isChecked can carry the highlight, and it starts disabled
    // until setAction gives it an action.
    Tool(IconName icon, const CatalogueText &tip, const QString &name, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_tip(&tip)
    {
        setKey(this, keyOf(name));
        setProperty("iconName", QString::fromLatin1(iconLigature(icon)));
        setCheckable(true);
        // Clicks leave the focus in the editor; Tab still reaches the tools.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedSize(kToolSize, kToolSize);
        // The action is checked again here because setAction may have stored an empty function.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
        retranslate();
        setEnabled(false);
    }

    // An empty function, such as an image or emoji callback that was never given, leaves the tool
    // disabled.
    void setAction(std::function<void()> action)
    {
        m_action = std::move(action);
        updateEnabled();
    }
    // Undo and Redo: whether the editor has a step.
    void setAllowed(bool allowed)
    {
        m_allowed = allowed;
        updateEnabled();
    }
    // setChecked is called only on a real change, so the refresh on every selection move does not
    // emit toggled or repaint each tool.
    void setActive(bool active)
    {
        if (active != isChecked())
            setChecked(active);
    }
    // Returns early when the icon is unchanged, so refresh repaints the alignment face only when
    // the alignment differs.
    void setIconName(IconName icon)
    {
        if (icon == m_icon)
            return;
        m_icon = icon;
        setProperty("iconName", QString::fromLatin1(iconLigature(icon)));
        update();
    }
    IconName iconName() const { return m_icon; }
    // m_tip points at catalogue text that is looked up in the current language on each call, so
    // after a language change re-calling this is enough.
    void retranslate()
    {
        const QString tip = L10n::current().text(*m_tip);
        setToolTip(tip);
        setAccessibleName(tip);
    }

protected:
    // The editor's state decides the highlight, not the click.
    void nextCheckState() override {}

    // Checked beats pressed, which beats hover, and hover shows only on an enabled tool; the focus
    // ring is drawn one pixel further inside the background box, and a disabled tool's icon drops
    // to 38% alpha.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor background;
        if (isChecked())
            background = rgba(theme::kPrimaryContainer);
        else if (isDown())
            background = rgba(theme::kOutlineVariant);
        else if (isEnabled() && underMouse())
            background = rgba(theme::kSurfaceContainerHighest);
        if (background.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(background);
            painter.drawRoundedRect(box, 8, 8);
        }
        if (hasFocus()) {
            painter.setPen(QPen(rgba(theme::kSecondary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        }
        QColor color = isChecked() ? rgba(theme::kSecondary) : rgba(theme::kOnSurfaceVariant);
        if (!isEnabled())
            color.setAlphaF(0.38);
        const int side = kIconSize;
        // A face draws its icon near the left edge to leave room for its arrow; a plain tool
        // centres it, e.g. (36 - 20) / 2 = 8 for a 36 px tool and a 20 px icon.
        const int x = m_arrow ? 4 : (width() - side) / 2;
        const int y = (height() - side) / 2;
        painter.drawPixmap(x, y, iconPixmap(m_icon, color, side, devicePixelRatioF()));
        if (m_arrow) {
            // A small down arrow right of the icon.
            QPainterPath arrow;
            // The triangle is 7 px wide and 4 px tall, centred 5.5 px right of the icon and one
            // pixel below the middle.
            const qreal cx = x + side + 5.5, cy = height() / 2.0 + 1;
            arrow.moveTo(cx - 3.5, cy - 2);
            arrow.lineTo(cx + 3.5, cy - 2);
            arrow.lineTo(cx, cy + 2);
            arrow.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(arrow);
        }
    }

    // Protected so that Face can set it; it decides both where the icon sits and whether the arrow
    // is drawn.
    bool m_arrow = false;

private:
    // Both must hold: an action that is set and, for undo and redo, a step the editor allows.
    void updateEnabled() { setEnabled(m_action && m_allowed); }

    IconName m_icon;
    const CatalogueText *m_tip;
    std::function<void()> m_action;
    // Starts true, and in this file only undo and redo ever change it, through refresh.
    bool m_allowed = true;
};

// The face of a tool that opens a menu: its icon and a small down arrow.
class FormatToolbar::Face final : public Tool
{
public:
    // Differs from Tool only in turning on the arrow; its action opens the menu.
    Face(IconName icon, const CatalogueText &tip, const QString &name, QWidget *parent)
        : Tool(icon, tip, name, parent)
    {
        m_arrow = true;
    }
};

// A menu of rows below its face; closes on a choice, Escape or a click outside.
class FormatToolbar::Menu final : public QFrame
{
public:
    // The Qt::Popup flag makes the frame close on a click outside it, and WA_DeleteOnClose frees
    // it on close, which matters because openMenu builds a new menu on every opening.
    Menu(const QString &key, QWidget *parent) : QFrame(parent, Qt::Popup)
    {
        setKey(this, key);
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(true);
        QPalette surface = palette();
        surface.setColor(QPalette::Window, rgba(theme::kSurface));
        setPalette(surface);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(1, 6, 1, 6);
        m_column->setSpacing(0);
    }

    // The row's click closes the menu before running the choice, so the popup is gone when the
    // choice hands focus back to the editor; closing only schedules the deletion, so the lambda
    // and its captures are still alive while choose runs.
    void addRow(const QString &key, const QIcon &icon, const QString &label, const QFont &font,
                std::function<void()> choose)
    {
        auto *row = new MenuRow(icon, label, font, this);
        setKey(row, key);
        m_column->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, choose = std::move(choose)] {
            close();
            choose();
        });
    }

    // adjustSize comes first so width and height are known when the position is computed.
    void popupBelow(QWidget *anchor)
    {
        adjustSize();
        QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
        if (const QScreen *screen = anchor->screen()) {
            const QRect room = screen->availableGeometry();
            // Keeps the right edge on screen; the max keeps the upper bound no lower than the left
            // edge when the menu is wider than the screen, as std::clamp needs.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
            // When the menu would run past the bottom it flips above the anchor, e.g. an anchor at
            // y 900 with a 300 px menu moves it to 900 - 300 - 2 = 598, but never above the
            // screen's top.
            if (at.y() + height() > room.bottom())
                at.setY(std::max(room.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 2));
        }
        move(at);
        show();
        // Focusing the first row lets arrow keys and Enter work at once, without a click.
        if (auto *first = findChild<MenuRow *>())
            first->setFocus(Qt::PopupFocusReason);
    }

protected:
    // The outline is drawn after the frame has filled its background; the -1 shrink keeps the
    // one-pixel rectangle inside the widget.
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setPen(rgba(theme::kOutline));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Down and Up move focus to the next or previous row; Escape closes, which also deletes the
    // menu.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        default:
            QFrame::keyPressEvent(event);
        }
    }

private:
    QVBoxLayout *m_column;
};

// Drops the alpha byte and pads to six upper-case hex digits, e.g. 0xFF0000AB gives "#0000AB"; the
// colour menu uses this text as the stored value, the label and part of the row key.
QString FormatToolbar::colorText(QRgb color)
{
    return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// The area itself never takes focus, so Tab goes straight to the tools. build must run before
// retranslate, which walks the row's tools; the destroyed connection nulls m_controller, which is
// why every action checks it first; and the closing refresh sets the first enabled and highlight
// state.
FormatToolbar::FormatToolbar(MailEditor *controller, std::function<void()> onImage,
                             std::function<void()> onEmoji, QWidget *parent)
    : QScrollArea(parent), m_controller(controller), m_onImage(std::move(onImage)), m_onEmoji(std::move(onEmoji))
{
    setKey(this, QStringLiteral("compose.format"));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    // A thin bar in the row's bottom margin, so the row keeps its height when it scrolls.
    horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 4px; background: transparent; border: none; margin: 0; }"
        "QScrollBar::handle:horizontal { background: #C9D5DA; border-radius: 2px; min-width: 32px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
    // With no viewport fill, the toolbar's own background shows behind the row.
    viewport()->setAutoFillBackground(false);
    build();
    retranslate();

    connect(controller, &MailEditor::changed, this, &FormatToolbar::refresh);
    connect(controller, &MailEditor::selectionMoved, this, &FormatToolbar::refresh);
    connect(controller, &MailEditor::undoStateChanged, this, &FormatToolbar::refresh);
    connect(controller, &QObject::destroyed, this, [this] { m_controller = nullptr; });
    refresh();
}

// The order of calls here is both the visual order and the Tab order of the tools.
void FormatToolbar::build()
{
    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("compose.format.row"));
    m_row->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    // The 36-px tools leave 12 px between their icons already; without more, the whole row fits
    // the compose card from its narrowest width (712 px inside) and scrolls only below that.
    row->setSpacing(0);

    // Each helper captures the layout and the row by reference, which holds only while build runs;
    // the actions themselves capture this instead.
    auto tool = [&](IconName icon, const CatalogueText &tip, const char *name, std::function<void()> action) {
        auto *t = new Tool(icon, tip, QString::fromLatin1(name), m_row);
        t->setAction(std::move(action));
        row->addWidget(t, 0, Qt::AlignVCenter);
        return t;
    };
    // Each toggle is also recorded in m_toggles so refresh can highlight it; the two list tools
    // share the "list" attribute with different values, so only the one matching the selection
    // lights up.
    auto toggleTool = [&](IconName icon, const CatalogueText &tip, const char *name, const char *attribute,
                          Json value) {
        const QString attributeName = QString::fromLatin1(attribute);
        Tool *t = tool(icon, tip, name, [this, attributeName, value] {
            toggle(attributeName, value);
            backToEditor();
        });
        m_toggles.append({t, attributeName, value});
        return t;
    };
    // The face captures itself, so openMenu can tell which of the three menus to build.
    auto face = [&](IconName icon, const CatalogueText &tip, const char *name) {
        auto *f = new Face(icon, tip, QString::fromLatin1(name), m_row);
        f->setAction([this, f] { openMenu(f); });
        row->addWidget(f, 0, Qt::AlignVCenter);
        return f;
    };
    // A 20 px vertical divider with 4 px on each side separates the tool groups.
    auto gap = [&] {
        QFrame *line = makeDivider(m_row, Qt::Vertical);
        line->setObjectName(QStringLiteral("compose.format.gap"));
        line->setFixedHeight(20);
        row->addSpacing(4);
        row->addWidget(line, 0, Qt::AlignVCenter);
        row->addSpacing(4);
    };

    // Undo and redo start enabled by their actions, but refresh switches them by canUndo and
    // canRedo.
    m_undo = tool(IconName::undo, texts::formatUndo, "undo", [this] {
        if (m_controller)
            m_controller->undo();
        backToEditor();
    });
    m_redo = tool(IconName::redo, texts::formatRedo, "redo", [this] {
        if (m_controller)
            m_controller->redo();
        backToEditor();
    });
    gap();
    m_textStyle = face(IconName::textStyle, texts::formatTextStyle, "textStyle");
    toggleTool(IconName::formatBold, texts::formatBold, "bold", "bold", true);
    toggleTool(IconName::formatItalic, texts::formatItalic, "italic", "italic", true);
    toggleTool(IconName::formatUnderlined, texts::formatUnderline, "underline", "underline", true);
    toggleTool(IconName::strikethrough, texts::formatStrike, "strike", "strike", true);
    m_color = face(IconName::textColor, texts::formatColor, "color");
    gap();
    toggleTool(IconName::bulletList, texts::formatBulletList, "bulletList", "list", "bullet");
    toggleTool(IconName::numberList, texts::formatNumberList, "numberList", "list", "ordered");
    m_align = face(IconName::alignLeft, texts::formatAlign, "align");
    toggleTool(IconName::formatQuote, texts::formatQuote, "quote", "blockquote", true);
    toggleTool(IconName::code, texts::formatCode, "code", "code", true);
    toggleTool(IconName::codeBlock, texts::formatCodeBlock, "codeBlock", "code-block", true);
    gap();
    // The click starts the link coroutine through launchOwned; the weak pointer keeps it from
    // calling into a toolbar that is gone.
    m_link = tool(IconName::link, texts::formatLink, "link", [this] {
        launchOwned(this, [self = QPointer<FormatToolbar>(this)]() -> QCoro::Task<void> {
            if (self)
                co_await self->link();
        });
    });
    // These tools take the stored callbacks; an empty one keeps the tool disabled until
    // setImageAction or setEmojiAction gives it a callback.
    m_image = tool(IconName::insertPhoto, texts::formatImage, "image", m_onImage);
    m_emoji = tool(IconName::emoji, texts::formatEmoji, "emoji", m_onEmoji);
    gap();
    tool(IconName::formatClear, texts::formatClear, "clear", [this] {
        clear();
        backToEditor();
    });
    // The stretch keeps the tools packed to the left when the area is wider than the row.
    row->addStretch(1);
    setWidget(m_row);
}

// A copy is kept in m_onImage before the action is moved into the tool, so both hold the same
// callback.
void FormatToolbar::setImageAction(std::function<void()> action)
{
    m_onImage = action;
    m_image->setAction(std::move(action));
}

void FormatToolbar::setEmojiAction(std::function<void()> action)
{
    m_onEmoji = action;
    m_emoji->setAction(std::move(action));
}

// findChildren reaches every Tool, faces included, since Face derives from Tool.
void FormatToolbar::retranslate()
{
    setAccessibleName(L10n::current().text(texts::formatBar));
    for (Tool *tool : m_row->findChildren<Tool *>())
        tool->retranslate();
}

void FormatToolbar::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Whichever axis moved more drives the scroll, so a vertical wheel also scrolls sideways: a 120
// notch moves the bar back by 60. With nothing to scroll the event is ignored and goes on to the
// parent.
void FormatToolbar::wheelEvent(QWheelEvent *event)
{
    // A plain wheel scrolls the row sideways.
    const QPoint delta = event->angleDelta();
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    if (bar->maximum() == 0) {
        event->ignore();
        return;
    }
    bar->setValue(bar->value() - steps / 2);
    event->accept();
}

// True only if the attribute exists and equals the value exactly, so "list": "bullet" does not
// count as "ordered".
bool FormatToolbar::has(const Json &style, const QString &name, const Json &value)
{
    const auto it = style.find(toStd(name));
    return it != style.end() && *it == value;
}

// An attribute that already holds is removed by sending a null value; otherwise it is set, e.g.
// bold on a bold selection becomes formatSelection("bold", null).
void FormatToolbar::toggle(const QString &name, const Json &value)
{
    if (!m_controller)
        return;
    const bool holds = has(m_controller->selectionStyle(), name, value);
    m_controller->formatSelection(name, holds ? Json() : value);
}

// Both objects are held by weak pointers because either may be destroyed while the dialog is
// awaited; an existing string link is passed to the dialog as the starting address.
QCoro::Task<void> FormatToolbar::link()
{
    QPointer<FormatToolbar> self(this);
    QPointer<MailEditor> editor(m_controller);
    if (!editor)
        co_return;
    const Json style = editor->selectionStyle();
    std::optional<QString> href;
    if (const auto it = style.find("link"); it != style.end() && it->is_string())
        href = fromStd(it->get<std::string>());
    const std::optional<QString> answer = co_await showLinkDialog(this, href);
    // A null answer means the dialog was dismissed, and then nothing changes.
    if (!self || !editor || !answer)
        co_return;
    const QString address = answer->trimmed();
    const QTextCursor cursor = editor->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // An empty address or the bare scheme counts as removing the link.
    if (address.isEmpty() || address == QLatin1String("https://")) {
        // Only where a link is: confirming the default on plain text changes nothing.
        const MailEditor::RangeStyles styles = editor->stylesIn(start, end);
        // The caret style and every run in the selection are checked, so a link anywhere inside
        // the selection is enough to unlink.
        bool linked = style.contains("link");
        for (const Json &run : styles.runs)
            linked = linked || run.contains("link");
        if (linked)
            editor->formatSelection(QStringLiteral("link"), Json());
    } else if (start == end) {
        // The address itself becomes the link's text, in one undo step.
        QTextCursor group(editor->document());
        group.beginEditBlock();
        // With no selection the address is inserted at the caret and then formatted over its own
        // length; the edit block makes both one undo step.
        editor->replace(start, 0, address, true);
        editor->format(start, static_cast<int>(address.size()), QStringLiteral("link"), toStd(address));
        group.endEditBlock();
    } else {
        editor->formatSelection(QStringLiteral("link"), toStd(address));
    }
    // self is used rather than this because only self was checked after the await.
    self->backToEditor();
}

// Clears every attribute found in the selection's runs, embeds and lines and in the caret style,
// e.g. runs with bold and color plus a bulleted line give three removals: bold, color, list.
void FormatToolbar::clear()
{
    if (!m_controller)
        return;
    const QTextCursor cursor = m_controller->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const MailEditor::RangeStyles styles = m_controller->stylesIn(start, end);
    QList<Json> all = styles.runs;
    all += styles.embeds;
    all += styles.lines;
    all.append(m_controller->selectionStyle());
    // Removal goes by name: each name once, whatever its values.
    QStringList names;
    for (const Json &style : all) {
        for (auto it = style.begin(); it != style.end(); ++it) {
            const QString name = fromStd(it.key());
            if (!names.contains(name))
                names.append(name);
        }
    }
    // With no attribute found it returns, so no empty edit block is opened.
    if (names.isEmpty())
        return;
    // Every removal sits in one edit block, so a single undo restores all the formatting.
    QTextCursor group(m_controller->document());
    group.beginEditBlock();
    for (const QString &name : names)
        m_controller->format(start, end - start, name, Json());
    group.endEditBlock();
}

// Reads the selection style once and derives all tool states from it; a header counts only when
// present and not null.
void FormatToolbar::refresh()
{
    if (!m_controller)
        return;
    const Json style = m_controller->selectionStyle();
    m_undo->setAllowed(m_controller->canUndo());
    m_redo->setAllowed(m_controller->canRedo());
    const auto header = style.find("header");
    m_textStyle->setActive(header != style.end() && !header->is_null());
    for (const Toggle &toggle : std::as_const(m_toggles))
        toggle.tool->setActive(has(style, toggle.name, toggle.value));
    m_link->setActive(style.contains("link"));
    // A missing or unknown alignment shows the left icon, matching the align menu, where left is
    // sent as null.
    IconName align = IconName::alignLeft;
    if (const auto it = style.find("align"); it != style.end() && it->is_string()) {
        const std::string value = it->get<std::string>();
        if (value == "center")
            align = IconName::alignCenter;
        else if (value == "right")
            align = IconName::alignRight;
        else if (value == "justify")
            align = IconName::alignJustify;
    }
    m_align->setIconName(align);
}

// Focus moves only if the editor lacks it, so a click on a tool does not needlessly re-focus it.
void FormatToolbar::backToEditor()
{
    if (m_controller && !m_controller->hasFocus())
        m_controller->setFocus(Qt::OtherFocusReason);
}

// A fresh menu is built on every opening and parented to its face; any face other than text style
// and colour gets the alignment menu.
void FormatToolbar::openMenu(Face *face)
{
    auto *menu = new Menu(face->objectName() + QStringLiteral(".menu"), face);
    if (face == m_textStyle)
        fillStyleMenu(menu);
    else if (face == m_color)
        fillColorMenu(menu);
    else
        fillAlignMenu(menu);
    menu->popupBelow(face);
}

// Level 0 sends a null header, which removes the heading, while levels 1 to 3 set it; each row's
// font previews its level's size and weight.
void FormatToolbar::fillStyleMenu(Menu *menu)
{
    const AppLocalizations &l10n = L10n::current();
    struct Item {
        const CatalogueText &label;
        int level;
        qreal points;
    };
    const Item items[] = {{texts::formatNormal, 0, 0},
                          {texts::formatHeading1, 1, 22},
                          {texts::formatHeading2, 2, 19},
                          {texts::formatHeading3, 3, 16}};
    for (const Item &item : items) {
        const int level = item.level;
        menu->addRow(keyOf(QStringLiteral("textStyle.%1").arg(level)), QIcon(), l10n.text(item.label),
                     menuFont(item.points, level > 0), [this, level] {
                         if (m_controller)
                             m_controller->formatSelection(QStringLiteral("header"), level ? Json(level) : Json());
                         backToEditor();
                     });
    }
}

// The default row removes the colour attribute; each colour in kTextColors is stored as its
// "#RRGGBB" text and shown with its swatch.
void FormatToolbar::fillColorMenu(Menu *menu)
{
    const AppLocalizations &l10n = L10n::current();
    menu->addRow(keyOf(QStringLiteral("color.default")), appIcon(IconName::formatColorReset, rgba(theme::kOnSurface)),
                 l10n.text(texts::formatDefaultColor), menuFont(0, false), [this] {
                     if (m_controller)
                         m_controller->formatSelection(QStringLiteral("color"), Json());
                     backToEditor();
                 });
    for (const QRgb color : kTextColors) {
        const QString text = colorText(color);
        menu->addRow(keyOf(QStringLiteral("color.") + text), swatch(color), text, menuFont(0, false), [this, text] {
            if (m_controller)
                m_controller->formatSelection(QStringLiteral("color"), toStd(text));
            backToEditor();
        });
    }
}

// Left sends a null value, so left alignment is the absence of the attribute, as refresh assumes.
void FormatToolbar::fillAlignMenu(Menu *menu)
{
    const AppLocalizations &l10n = L10n::current();
    struct Item {
        const char *name;
        IconName icon;
        const CatalogueText &label;
        const char *value;
    };
    const Item items[] = {{"left", IconName::alignLeft, texts::formatAlignLeft, nullptr},
                          {"center", IconName::alignCenter, texts::formatAlignCenter, "center"},
                          {"right", IconName::alignRight, texts::formatAlignRight, "right"},
                          {"justify", IconName::alignJustify, texts::formatJustify, "justify"}};
    for (const Item &item : items) {
        const Json value = item.value ? Json(item.value) : Json();
        menu->addRow(keyOf(QStringLiteral("align.") + QString::fromLatin1(item.name)),
                     appIcon(item.icon, rgba(theme::kOnSurfaceVariant)), l10n.text(item.label), menuFont(0, false),
                     [this, value] {
                         if (m_controller)
                             m_controller->formatSelection(QStringLiteral("align"), value);
                         backToEditor();
                     });
    }
}

} // namespace pelnor
