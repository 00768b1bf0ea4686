/*
 * Provides the desktop side of MessagePlatform. Links go to the system URL handler only when their
 * scheme is http, https or mailto; any other scheme does nothing. Opened attachments are first
 * written into a private folder, "attachments" under the user's cache location by default, and
 * then opened with their default application. saveAttachment asks the file dialogs for a path,
 * suggesting a cleaned name, and writes the bytes there.
 */
#include "ui/view/message_platform.h"

#include "ui/view/attachment_files.h"
#include "ui/view/file_dialogs.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace pelnor {

SystemMessagePlatform::SystemMessagePlatform()
    : SystemMessagePlatform(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                            + QStringLiteral("/attachments"))
{
}

SystemMessagePlatform::SystemMessagePlatform(QString attachmentsFolder)
    : m_folder(std::move(attachmentsFolder))
{
}

bool SystemMessagePlatform::opensExternally(const QUrl &uri)
{
    // Lower-casing lets "HTTPS" or "MailTo" match as well; an empty scheme matches none of the
    // three.
    const QString scheme = uri.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

QCoro::Task<void> SystemMessagePlatform::openLink(QUrl uri)
{
    if (opensExternally(uri))
        QDesktopServices::openUrl(uri);
    co_return;
}

QCoro::Task<void> SystemMessagePlatform::openFile(QString fileName, QByteArray bytes)
{
    const QString path = writePrivateAttachment(m_folder, fileName, bytes);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    co_return;
}

QCoro::Task<std::optional<QString>> saveAttachment(FileDialogs &dialogs, QWidget *context,
                                                   QString fileName, QByteArray bytes)
{
    const QString path = co_await dialogs.saveFile(context, safeFileName(fileName));
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty())
        co_return std::nullopt;
    writeFileReplacing(path, bytes);
    co_return path;
}

} // namespace pelnor
