#pragma once
// Modal dialogs opened with open() and awaited, never exec(): the event loop goes on, and a
// dialog that goes away with its screen completes as cancelled.

#include <QCoroTask>
#include <QString>

class QDialog;
class QWidget;

namespace pelnor {

// Gives a dialog the theme's own frame: the surface with 24-px rounded corners and a thin
// outline instead of the system's title bar. Call before the dialog is shown.
void applyDialogFrame(QDialog *dialog);

// The dialog's result code once it finishes; QDialog::Rejected when it is destroyed first.
QCoro::Task<int> openAndWait(QDialog *dialog);

// A title, a text, "Cancel" and a filled confirm button carrying `key` (red when destructive).
// True only for the confirm button, which is the default (Enter); Escape, "Cancel" and closing
// give false. The dialog belongs to the context's window.
QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString confirmLabel,
                          QString key, bool destructive);

} // namespace pelnor
