/*
 * Supplies the desktop file pickers for attachments and pictures and reads the chosen files into
 * memory, with a table lookup of MIME types by extension. pick opens a QFileDialog on the
 * context's window and awaits it. It then passes the selected paths to readFiles, which refuses by
 * name anything that is not a regular file, is too large, or cannot be opened or read in full. The
 * accepted files keep the dialog's order.
 */
#include "ui/compose/compose_platform.h"

#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "ui/common/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <filesystem>
#include <system_error>

namespace pelnor {

QString mimeTypeOf(const QString &fileName)
{
    // Keys are lower-case extensions, and the lookup lowers the extension first, so "Photo.JPG"
    // maps to image/jpeg.
    static const QHash<QString, QString> types = {
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("vcf"), QStringLiteral("text/vcard")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        // The old binary formats have their own types; recipients' programs pick by them.
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mp3")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
    };
    const QString fallback = QStringLiteral("application/octet-stream");
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A name with no dot, or ending in one as in "notes.", gets the fallback. ".zip" has its dot
    // at 0 and still maps to application/zip.
    if (dot < 0 || dot == fileName.size() - 1)
        return fallback;
    return types.value(fileName.mid(dot + 1).toLower(), fallback);
}

PickedFiles SystemComposePlatform::readFiles(const QStringList &paths)
{
    PickedFiles picked;
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        std::error_code error;
        // The path is built from the UTF-16 form, which std::filesystem::path accepts as it is.
        const std::filesystem::path where(path.toStdU16String());
        // The error_code overloads report failure through error instead of throwing, so one bad
        // path refuses only that file.
        const auto status = std::filesystem::status(where, error);
        if (error || !std::filesystem::is_regular_file(status)) {
            picked.refused.append(name);
            continue;
        }
        const auto size = std::filesystem::file_size(where, error);
        // The size reported by the file system is compared before any byte is read, so an
        // oversized file is never loaded.
        if (error || size > std::uintmax_t(kMaxAttachmentBytes)) {
            picked.refused.append(name);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            picked.refused.append(name);
            continue;
        }
        // The file may have grown since it was measured.
        QByteArray bytes = file.read(kMaxAttachmentBytes + 1);
        // One byte more than the limit is read to detect growth: a file of exactly
        // kMaxAttachmentBytes is kept, and one byte more refuses it.
        if (file.error() != QFileDevice::NoError || bytes.size() > kMaxAttachmentBytes) {
            picked.refused.append(name);
            continue;
        }
        picked.files.append(AttachmentFile{name, mimeTypeOf(name), std::move(bytes)});
    }
    return picked;
}

QCoro::Task<PickedFiles> SystemComposePlatform::pick(QWidget *context, bool images)
{
    // The dialog is parented to the context's window; with no context it has no parent.
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (images)
        dialog->setNameFilter(L10n::current().text(texts::composePictureFiles)
                              + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    // The dialog may be destroyed while it is awaited, for example with its window; the guard then
    // turns up null and nothing is read.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await openAndWait(dialog);
    if (!guard)
        co_return PickedFiles{};
    // A cancelled dialog gives no paths, and readFiles then returns an empty PickedFiles.
    const QStringList paths = result == QDialog::Accepted ? guard->selectedFiles() : QStringList();
    // deleteLater is used because the dialog may still be in the middle of its own event handling.
    guard->deleteLater();
    co_return readFiles(paths);
}

QCoro::Task<PickedFiles> SystemComposePlatform::pickFiles(QWidget *context)
{
    co_return co_await pick(context, false);
}

QCoro::Task<PickedFiles> SystemComposePlatform::pickImages(QWidget *context)
{
    co_return co_await pick(context, true);
}

} // namespace pelnor
