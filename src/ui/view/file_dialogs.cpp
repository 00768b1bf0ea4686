/*
 * Puts the system's file dialogs behind FileDialogs. Each call builds a QFileDialog over the
 * context's window (or with no parent), and the dialog deletes itself when closed. The path it
 * reports through fileSelected is kept in a local, and the coroutine returns that path only when
 * the dialog ends Accepted; otherwise it returns an empty string.
 */
#include "ui/view/file_dialogs.h"

#include "ui/common/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace pelnor {

namespace {

class SystemFileDialogs final : public FileDialogs
{
public:
    QCoro::Task<QString> saveFile(QWidget *context, QString suggestedName) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The save dialog opens in the user's download folder with the suggested name already
        // filled in.
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        dialog->selectFile(suggestedName);
        QString chosen;
        // The lambda writes to this coroutine's local by reference, and the connection ends when
        // the dialog that owns it is deleted.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [&chosen](const QString &file) { chosen = file; });
        const int result = co_await openAndWait(dialog);
        co_return result == QDialog::Accepted ? chosen : QString();
    }

    QCoro::Task<QString> folder(QWidget *context, QString title) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        QString chosen;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [&chosen](const QString &file) { chosen = file; });
        const int result = co_await openAndWait(dialog);
        co_return result == QDialog::Accepted ? chosen : QString();
    }
};

} // namespace

FileDialogs &FileDialogs::system()
{
    // Built on the first call, this one instance serves every later call.
    static SystemFileDialogs dialogs;
    return dialogs;
}

} // namespace pelnor
