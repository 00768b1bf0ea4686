#pragma once
// "Move to…": one dense line per folder with its role icon, indented by its depth; the current
// folder is shown but cannot be chosen. A tap on any other line closes the dialog with it.

#include "store/local_folder.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class QListWidget;

namespace pelnor {

class MoveDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kListWidth = 360;

    MoveDialog(QList<LocalFolder> folders, qint64 currentFolderId, QWidget *parent = nullptr);

    std::optional<LocalFolder> chosen() const { return m_chosen; }
    QListWidget *list() const { return m_list; }

    // Opens the dialog over the context's window; none when it closes without a folder or goes
    // away with its screen.
    static QCoro::Task<std::optional<LocalFolder>> pick(QWidget *context, QList<LocalFolder> folders,
                                                        qint64 currentFolderId);

private:
    QList<LocalFolder> m_folders;
    QListWidget *m_list;
    std::optional<LocalFolder> m_chosen;
};

} // namespace pelnor
