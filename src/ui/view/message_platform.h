#pragma once
// How the program opens what lies outside it: a link in the browser or mail program, an
// attachment with its default application.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace pelnor {

class FileDialogs;

class MessagePlatform
{
public:
    virtual ~MessagePlatform() = default;

    // Opens http, https and mailto addresses outside the program; other schemes do nothing.
    virtual QCoro::Task<void> openLink(QUrl uri) = 0;
    // Writes the attachment to a file and opens it with its default application.
    virtual QCoro::Task<void> openFile(QString fileName, QByteArray bytes) = 0;
};

// The one implementation: the desktop's URL handlers, and a private folder for opened files.
class SystemMessagePlatform final : public MessagePlatform
{
public:
    // Opened attachments go to "attachments" in the user's cache folder.
    SystemMessagePlatform();
    // ...or to this folder (tests).
    explicit SystemMessagePlatform(QString attachmentsFolder);

    QString attachmentsFolder() const { return m_folder; }

    // The scheme, lower-cased, is http, https or mailto.
    static bool opensExternally(const QUrl &uri);

    QCoro::Task<void> openLink(QUrl uri) override;
    // Throws AttachmentFileError when the file cannot be written.
    QCoro::Task<void> openFile(QString fileName, QByteArray bytes) override;

private:
    QString m_folder;
};

// The save dialog with the cleaned name suggested; writes the bytes to the chosen path (replacing
// a file there) and returns it, or none when cancelled. Throws AttachmentFileError.
QCoro::Task<std::optional<QString>> saveAttachment(FileDialogs &dialogs, QWidget *context,
                                                   QString fileName, QByteArray bytes);

} // namespace pelnor
