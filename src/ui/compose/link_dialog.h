#pragma once
// The link dialog of the format toolbar: one address field, "Remove link" when the selection
// has a link, "Cancel" and "Insert". Opened with open() and awaited.

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace pelnor {

class LinkDialog : public QDialog
{
    Q_OBJECT
public:
    // `href` is the selection's link, none when it has none.
    LinkDialog(std::optional<QString> href, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    // What the dialog closed with: the field's text, "" for "Remove link", none otherwise.
    std::optional<QString> answer() const { return m_answer; }

private:
    void finishWith(QString text);

    QLineEdit *m_field;
    std::optional<QString> m_answer;
};

// Shows the dialog over the context's window; completes with its answer.
QCoro::Task<std::optional<QString>> showLinkDialog(QWidget *context, std::optional<QString> href);

} // namespace pelnor
