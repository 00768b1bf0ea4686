#pragma once
// Modal dialogs opened with open() and awaited, never exec(): the event loop goes on, and a
// dialog that goes away with its screen completes as cancelled.

#include <QCoroTask>
#include <QList>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace pelnor {

// Gives a dialog the theme's own frame: the surface with 24-px rounded corners and a thin
// outline instead of the system's title bar. Call before the dialog is shown.
void applyDialogFrame(QDialog *dialog);

// A dialog of the program's look, made by makeDialog: the title over the content, then "Cancel"
// (which rejects) and the main button at the bottom right.
struct DialogParts {
    QDialog *dialog;
    QLabel *heading;
    QVBoxLayout *content;
    QPushButton *cancel;
    QPushButton *accept;
};

// A window-modal dialog of the context's window in the theme's frame, deleted when closed. The
// main button reads `acceptLabel` in the button variant given; what it does is the caller's.
DialogParts makeDialog(QWidget *context, const QString &objectName, const QString &title,
                       const QString &acceptLabel, const QString &acceptVariant);

// The row of a dialog's buttons (key "dialog.buttons"): side by side at the right while they fit,
// each on a line of its own in a narrow window. Takes the buttons as children.
QWidget *makeDialogButtonRow(QWidget *parent, const QList<QPushButton *> &buttons);

// The dialog's result code once it finishes; QDialog::Rejected when it is destroyed first.
QCoro::Task<int> openAndWait(QDialog *dialog);

// A title, a text, "Cancel" and a filled confirm button carrying `key` (red when destructive).
// True only for the confirm button, which is the default (Enter); Escape, "Cancel" and closing
// give false. The dialog belongs to the context's window.
QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString confirmLabel,
                          QString key, bool destructive);

} // namespace pelnor
