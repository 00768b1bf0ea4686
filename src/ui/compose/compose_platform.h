#pragma once
// How the compose screen picks files to attach and pictures to embed, and the MIME type of a file
// by its name. SystemComposePlatform shows the desktop's open dialog; tests give a fake.

#include "compose/attachment_file.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace pelnor {

struct PickedFiles {
    QList<AttachmentFile> files; // in the dialog's order
    // Names of picked files that could not be read, are no regular file or are larger than
    // kMaxAttachmentBytes; the others are still given.
    QStringList refused;

    bool operator==(const PickedFiles &) const = default;
};

class ComposePlatform
{
public:
    virtual ~ComposePlatform() = default;
    // Empty when the dialog is cancelled. The dialog belongs to the context's window.
    virtual QCoro::Task<PickedFiles> pickFiles(QWidget *context) = 0;
    // The same, offering PNG, JPEG, GIF, BMP and WebP pictures only.
    virtual QCoro::Task<PickedFiles> pickImages(QWidget *context) = 0;
};

class SystemComposePlatform final : public ComposePlatform
{
public:
    QCoro::Task<PickedFiles> pickFiles(QWidget *context) override;
    QCoro::Task<PickedFiles> pickImages(QWidget *context) override;

    // Reads the files at the paths: only regular files (a pipe would block for ever), the size
    // checked before anything is read.
    static PickedFiles readFiles(const QStringList &paths);

private:
    static QCoro::Task<PickedFiles> pick(QWidget *context, bool images);
};

// The MIME type by the text after the name's last dot; "application/octet-stream" for anything
// the table does not know.
QString mimeTypeOf(const QString &fileName);

} // namespace pelnor
