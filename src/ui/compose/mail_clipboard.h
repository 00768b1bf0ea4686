#pragma once
// The process's clipboard service for the body editor: one seam that gives the picture of pasted
// or dropped data as file bytes, or none. A paste on Windows reads the system clipboard's bitmap
// (CF_DIB) as a BMP file; any other data gives its own image as PNG. HTML, Markdown and text stay
// with the editor's own paste.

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
    // The picture of the data being inserted (the clipboard's contents for a paste, the dragged
    // data for a drop), as file bytes, or none.
    virtual std::optional<QByteArray> picture(const QMimeData &data) = 0;
};

class MailClipboardService final : public ClipboardService
{
public:
    // The system clipboard's picture as file bytes, or none.
    using SystemReader = std::function<std::optional<QByteArray>()>;

    // With the system's reader: the clipboard's bitmap on Windows, none elsewhere.
    MailClipboardService();
    explicit MailClipboardService(SystemReader reader) : m_reader(std::move(reader)) {}

    // The system reader only when the data is the clipboard's own (a paste); a drop, or a
    // system without a reader, gives the data's own image.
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

private:
    SystemReader m_reader;
};

} // namespace pelnor
