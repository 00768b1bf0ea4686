/*
 * Keeps one process-wide clipboard service in a function-local shared pointer and sends the
 * editor's picture requests to it. connect gives the editor a lambda that looks the service up on
 * every call, so a later replace also reaches editors that are already connected. The mail service
 * uses its system reader only when the data is the clipboard's own object. Otherwise it encodes
 * the data's image as PNG bytes.
 */
#include "ui/compose/mail_clipboard.h"

#include "ui/compose/mail_editor.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#ifdef Q_OS_WIN
#include "os_win/clipboard_image.h"
#endif

namespace pelnor {

namespace {

// A function-local static, so the slot exists from its first use and stays empty until install or
// replace fills it.
std::shared_ptr<ClipboardService> &slot()
{
    static std::shared_ptr<ClipboardService> service;
    return service;
}

std::optional<QByteArray> imageAsPng(const QMimeData &data)
{
    if (!data.hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes straight into png. An image that fails to encode gives none, never an
    // empty byte array.
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace

MailClipboardService::MailClipboardService()
{
#ifdef Q_OS_WIN
    // Copies the bytes the platform reader returns into a QByteArray. When it finds no bitmap, the
    // answer is none.
    m_reader = []() -> std::optional<QByteArray> {
        std::optional<std::vector<std::uint8_t>> bmp = win::readClipboardImage();
        if (!bmp)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(bmp->data()), qsizetype(bmp->size()));
    };
#endif
}

std::optional<QByteArray> MailClipboardService::picture(const QMimeData &data)
{
    // A paste hands over the clipboard's own data object; a drop brings one of its own.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_reader && clipboard && clipboard->mimeData(QClipboard::Clipboard) == &data)
        return m_reader();
    return imageAsPng(data);
}

void MailClipboardService::install()
{
    if (!slot())
        slot() = std::make_shared<MailClipboardService>();
}

ClipboardService *MailClipboardService::current()
{
    return slot().get();
}

void MailClipboardService::replace(std::shared_ptr<ClipboardService> service)
{
    slot() = std::move(service);
}

void MailClipboardService::connect(MailEditor &editor)
{
    editor.setPictureSource([](const QMimeData &data) -> std::optional<QByteArray> {
        ClipboardService *service = current();
        return service ? service->picture(data) : std::nullopt;
    });
}

} // namespace pelnor
