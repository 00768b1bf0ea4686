#pragma once
// Small pieces the two account pages share: headings, muted lines, buttons and the tappable
// provider tile.

#include "ui/common/choice_box.h"
#include "ui/common/icons.h"
#include "ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

class QHBoxLayout;

namespace pelnor::accountui {

QLabel *heading(const QString &text, QWidget *parent = nullptr);
// Secondary text in the muted colour.
QLabel *mutedLine(const QString &text, TextStyle style = TextStyle::bodyMedium,
                  QWidget *parent = nullptr);
QPushButton *button(const QString &text, const char *variant, const QString &key,
                    QWidget *parent = nullptr);
// Deletes every widget and item of the layout (the widgets later, so a click handler that
// caused the change can finish).
void clearLayout(QLayout *layout);
// Shows at once what was just added under the widget (a layout would show it only on the next
// turn of the event loop); widgets hidden on purpose stay hidden.
void showAdded(QWidget *root);


using ::pelnor::ChoiceBox;

// A row that can be tapped: icon, title, optional second line, and something at its end.
class Tile : public QAbstractButton
{
    Q_OBJECT
public:
    Tile(IconName icon, const QString &title, const QString &secondLine, QWidget *trailing,
         QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_row;
    bool m_hover = false;
};

} // namespace pelnor::accountui
