#pragma once
// The save and folder dialogs that attachments use, behind an interface so tests answer them.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace pelnor {

class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // The path chosen for a file suggested under this name (any type, no title); empty when
    // cancelled.
    virtual QCoro::Task<QString> saveFile(QWidget *context, QString suggestedName) = 0;
    // The folder chosen; empty when cancelled.
    virtual QCoro::Task<QString> folder(QWidget *context, QString title) = 0;

    // The system's dialogs, opened over the context's window.
    static FileDialogs &system();
};

} // namespace pelnor
