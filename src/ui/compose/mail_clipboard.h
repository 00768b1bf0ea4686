#pragma once
// The process's clipboard service for the body editor: one seam that gives the clipboard
// picture as file bytes, or none. On Windows the clipboard's bitmap (CF_DIB) as a BMP file; on
// Linux the clipboard's image as PNG. HTML, Markdown and text stay with the editor's own paste.

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace pelnor {

class MailEditor;

class ClipboardService
{
public:
    virtual ~ClipboardService() = default;
    // The picture of the pasted data (the clipboard's contents), as file bytes, or none.
    virtual std::optional<QByteArray> picture(const QMimeData &data) = 0;
};

class MailClipboardService final : public ClipboardService
{
public:
    std::optional<QByteArray> picture(const QMimeData &data) override;

    // Makes the mail service the process's service unless one is in place: a mail service
    // stays, and so does one that something else installed.
    static void install();
    // The process's service; null before anything is installed.
    static ClipboardService *current();
    // Replaces the process's service (tests, another platform's reader).
    static void replace(std::shared_ptr<ClipboardService> service);
    // Has the editor paste pictures through the process's service.
    static void connect(MailEditor &editor);
};

} // namespace pelnor
