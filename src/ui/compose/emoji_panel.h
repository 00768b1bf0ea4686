#pragma once
// The emoji panel of the compose toolbar: 162 built-in emoji in five tabs; a tap hands the emoji
// text to the pick action and leaves the panel open, so several can go in one after the other.
// From 600 pixels wide it opens as a dialog over a dimmed barrier, narrower as a sheet rising
// from the bottom; a click outside, Escape or the back action closes it.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;

namespace pelnor {

struct EmojiCategory {
    QString labelKey; // the tab's catalogue row key
    QStringList emoji;
};

// The five categories in tab order.
const QList<EmojiCategory> &emojiCategories();

using EmojiPick = std::function<void(const QString &emoji)>;

class EmojiPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 340;
    static constexpr int kCell = 44;

    explicit EmojiPanel(EmojiPick pick, QWidget *parent = nullptr);

    QTabBar *tabs() const { return m_tabs; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kTabIcon = 20;

    void retranslate();
    void fitTabs();

    EmojiPick m_pick;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QStringList m_labels;
};

// Shows the panel over the context's window; completes when it is closed.
QCoro::Task<void> showEmojiPanel(QWidget *context, EmojiPick pick);

} // namespace pelnor
