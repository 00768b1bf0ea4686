#pragma once
// The row of formatting tools between the subject and the body editor. Every tool works through
// the editor's own operations (format, replace, undo, redo); the row redraws on each of the
// editor's notifications, so its highlights follow the style at the caret. It is 44 pixels high
// and scrolls sideways when the window is too narrow for it.

#include "common/json.h"

#include <QCoroTask>
#include <QList>
#include <QRgb>
#include <QScrollArea>
#include <QString>

#include <array>
#include <functional>

class QFrame;

namespace pelnor {

class MailEditor;

class FormatToolbar : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kToolSize = 36;
    static constexpr int kIconSize = 20;

    // The colour menu's colours, in order.
    static constexpr std::array<QRgb, 8> kTextColors = {0xFF182B3A, 0xFF4B5E6B, 0xFFC2362B, 0xFFA3400A,
                                                         0xFF087266, 0xFF1F5470, 0xFF2B8193, 0xFF6A4FD0};
    // "#RRGGBB", the value a colour sets.
    static QString colorText(QRgb color);

    // A null onImage or onEmoji leaves its tool disabled.
    FormatToolbar(MailEditor *controller, std::function<void()> onImage, std::function<void()> onEmoji,
                  QWidget *parent = nullptr);

    MailEditor *controller() const { return m_controller; }
    void setImageAction(std::function<void()> action);
    void setEmojiAction(std::function<void()> action);

    // Whether the style holds the attribute with that value.
    static bool has(const Json &style, const QString &name, const Json &value);
    // Removes the attribute from the selection when it already holds that value, else sets it.
    void toggle(const QString &name, const Json &value);
    // Asks for an address and links the selection (or inserts the address as a link).
    QCoro::Task<void> link();
    // Removes every attribute of the selected text and lines, and the pending style.
    void clear();

    // Draws the tools for the editor's present state.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class Tool;
    class Face;
    class Menu;

    void build();
    void retranslate();
    void openMenu(Face *face);
    void fillStyleMenu(Menu *menu);
    void fillColorMenu(Menu *menu);
    void fillAlignMenu(Menu *menu);
    void backToEditor();

    MailEditor *m_controller; // null once the editor is gone
    std::function<void()> m_onImage;
    std::function<void()> m_onEmoji;
    QWidget *m_row = nullptr;
    Tool *m_undo = nullptr;
    Tool *m_redo = nullptr;
    Face *m_textStyle = nullptr;
    Face *m_color = nullptr;
    Face *m_align = nullptr;
    Tool *m_link = nullptr;
    Tool *m_image = nullptr;
    Tool *m_emoji = nullptr;
    // The tools that toggle an attribute, with the attribute they show.
    struct Toggle {
        Tool *tool;
        QString name;
        Json value;
    };
    QList<Toggle> m_toggles;
};

} // namespace pelnor
