#pragma once
// The compose page's recipient fields: one-line address fields that suggest known addresses as
// the last one is typed, in one floating list that the fields of a page share.

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

class QListWidget;

namespace pelnor {

class ComposeService;

class AddressField : public QLineEdit
{
public:
    // `suggestions` floats over the page, its parent, and stays within `column`.
    AddressField(const QString &key, QListWidget *suggestions, QWidget *column, QPointer<ComposeService> service,
                 QWidget *parent);

    // Takes the suggestion in that row of the list, hides the list and keeps the focus.
    void choose(int row);
    // Hides the list if it shows this field's suggestions; answers still on their way are dropped.
    void hidePopup();
    // The text as drawn: without the caret in it, a field too narrow for its addresses ends them
    // with an ellipsis instead of cutting a letter at its edge; with the caret, all of it, scrolled.
    QString shownText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void ask(const QString &text);
    void offer(const QStringList &answers, const QString &prefix);
    QRect textRoom() const;

    QListWidget *m_suggestions;
    QWidget *m_column;
    QPointer<ComposeService> m_service; // gone only while the program quits
    int m_asked = 0;
};

} // namespace pelnor
