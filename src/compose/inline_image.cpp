/*
 * Turns picture bytes into an InlineImage. The header gives size and type; PNG, JPEG and GIF no
 * larger than kInlineImageMaxSide keep their bytes, and anything else is decoded by Qt's image
 * reader, scaled while it is read, and written as PNG. The coroutine runs this on the global
 * thread pool only when decoding is needed, passing the result or exception back through a shared
 * QPromise. Each prepared image gets a newly drawn content id.
 */
#include "compose/inline_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pelnor {

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kJpeg = QStringLiteral("image/jpeg");
const QString kGif = QStringLiteral("image/gif");

// The domain of every generated content id.
const QString kContentIdSuffix = QStringLiteral("@pelnor.invalid");

// Cast to unsigned so that bytes above 0x7F do not sign-extend when shifted.
quint8 byteAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint8>(bytes.at(at));
}

qint64 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return (qint64(byteAt(bytes, at)) << 24) | (qint64(byteAt(bytes, at + 1)) << 16)
           | (qint64(byteAt(bytes, at + 2)) << 8) | qint64(byteAt(bytes, at + 3));
}

qint64 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return (qint64(byteAt(bytes, at)) << 8) | qint64(byteAt(bytes, at + 1));
}

qint64 littleEndian16(const QByteArray &bytes, qsizetype at)
{
    return qint64(byteAt(bytes, at)) | (qint64(byteAt(bytes, at + 1)) << 8);
}

// Read as signed because a BMP height may be negative for a top-down picture; imageSize() takes
// the absolute value.
qint64 littleEndianSigned32(const QByteArray &bytes, qsizetype at)
{
    const quint32 value = quint32(byteAt(bytes, at)) | (quint32(byteAt(bytes, at + 1)) << 8)
                          | (quint32(byteAt(bytes, at + 2)) << 16) | (quint32(byteAt(bytes, at + 3)) << 24);
    return qint64(static_cast<qint32>(value));
}

// The three types that may pass unchanged, from the first bytes.
std::optional<QString> mailMime(const QByteArray &bytes)
{
    if (bytes.size() >= 4 && byteAt(bytes, 0) == 0x89 && byteAt(bytes, 1) == 0x50)
        return kPng;
    if (bytes.size() >= 3 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8)
        return kJpeg;
    if (bytes.size() >= 3 && bytes.startsWith("GIF"))
        return kGif;
    return std::nullopt;
}

// Walks the segments from offset 2 while each begins with 0xFF. A start-of-frame segment holds the
// height at +5 and the width at +7. The loop needs ten bytes ahead, so these reads stay inside the
// array.
std::optional<ImageSize> jpegSize(const QByteArray &bytes)
{
    const qsizetype length = bytes.size();
    qsizetype position = 2;
    while (position + 9 < length && byteAt(bytes, position) == 0xFF) {
        const quint8 marker = byteAt(bytes, position + 1);
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                                  && marker != 0xCC;
        if (startOfFrame)
            return ImageSize{bigEndian16(bytes, position + 7), bigEndian16(bytes, position + 5)};
        // Every step moves on by at least two bytes, so the walk ends.
        position += bigEndian16(bytes, position + 2) + 2;
    }
    return std::nullopt;
}

// For example, a BMP is always re-encoded because mailMime() does not know it, as is a
// 2000-pixel-wide PNG because of its size.
bool needsReencoding(const std::optional<ImageSize> &size, const std::optional<QString> &type)
{
    return !size || std::max(size->width, size->height) > kInlineImageMaxSide || !type;
}

// The longer side becomes the limit, the shorter one in proportion, rounded half up.
std::optional<QSize> targetSize(const std::optional<ImageSize> &size)
{
    if (!size)
        return std::nullopt;
    const qint64 longer = std::max(size->width, size->height);
    if (longer <= kInlineImageMaxSide)
        return std::nullopt;
    const qint64 shorter = std::min(size->width, size->height);
    const int scaled = int(std::max<qint64>(1, (2 * shorter * kInlineImageMaxSide + longer) / (2 * longer)));
    if (size->width >= size->height)
        return QSize(kInlineImageMaxSide, scaled);
    return QSize(scaled, kInlineImageMaxSide);
}

// Formats whose decoders read only the picture itself. SVG is left out: it can load other files.
bool isDecodable(const QByteArray &format)
{
    static const QByteArray formats[] = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return std::find(std::begin(formats), std::end(formats), format.toLower()) != std::end(formats);
}

// The first frame, decoded at the target size when there is one. The reader keeps Qt's
// allocation limit, so a header that announces a giant picture fails instead of taking memory.
QImage decode(const QByteArray &bytes, const std::optional<QSize> &target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader;
    reader.setDecideFormatFromContent(true);
    reader.setDevice(&buffer);
    const QByteArray format = reader.format();
    if (!isDecodable(format))
        throw InlineImageError("not a picture this program reads");
    // Set before read() so the decoder can scale while decoding, without first building the full
    // picture.
    if (target)
        reader.setScaledSize(*target);
    const QImage image = reader.read();
    if (image.isNull())
        throw InlineImageError(reader.errorString().toStdString());
    return image;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw InlineImageError(writer.errorString().toStdString());
    return out;
}

// Without a header size, for example for WebP, the picture is decoded at full size. If it is too
// large, it is written as PNG and decoded again with the size now known; that second call never
// recurses.
QByteArray reencode(const QByteArray &bytes, const std::optional<ImageSize> &size)
{
    const QImage image = decode(bytes, targetSize(size));
    if (!size && std::max(image.width(), image.height()) > kInlineImageMaxSide) {
        // Its size is known now: a second pass lets the decoder scale it.
        const QByteArray full = encodePng(image);
        const std::optional<ImageSize> known = ImageSize{image.width(), image.height()};
        return reencode(full, known);
    }
    return encodePng(image);
}

QString extensionOf(const QString &type)
{
    if (type == kJpeg)
        return QStringLiteral("jpg");
    if (type == kGif)
        return QStringLiteral("gif");
    return QStringLiteral("png");
}

// The given name is kept only when the final type equals the sniffed one. Otherwise its extension
// is replaced: "photo.bmp" becomes "photo.png", "photo" becomes "photo.png", and no name gives
// "image.png". A large "big.png" keeps its name because it stays a PNG.
QString fileName(const std::optional<QString> &given, const QString &finalType,
                 const std::optional<QString> &sniffedType)
{
    const bool hasName = given && !given->trimmed().isEmpty();
    if (hasName && sniffedType && finalType == *sniffedType)
        return *given;
    QString base = QStringLiteral("image");
    if (hasName) {
        const qsizetype dot = given->lastIndexOf(u'.');
        base = dot < 0 ? *given : given->left(dot);
    }
    return base + u'.' + extensionOf(finalType);
}

} // namespace

// Only JPEG needs a walk; the others have fixed offsets. GIF is little-endian, and BMP sizes are
// made positive. Any other format, WebP included, gives none and is therefore re-encoded.
std::optional<ImageSize> imageSize(const QByteArray &bytes)
{
    const qsizetype length = bytes.size();
    if (length >= 24 && byteAt(bytes, 0) == 0x89 && bytes.mid(1, 3) == "PNG")
        return ImageSize{bigEndian32(bytes, 16), bigEndian32(bytes, 20)};
    if (length >= 10 && bytes.startsWith("GIF"))
        return ImageSize{littleEndian16(bytes, 6), littleEndian16(bytes, 8)};
    if (length >= 26 && bytes.startsWith("BM"))
        return ImageSize{std::abs(littleEndianSigned32(bytes, 18)), std::abs(littleEndianSigned32(bytes, 22))};
    if (length >= 4 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8)
        return jpegSize(bytes);
    return std::nullopt;
}

// bounded(36) picks an index from 0 to 35 into the digit table, using the system generator.
QString newContentId()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QRandomGenerator *random = QRandomGenerator::system();
    QString id;
    id.reserve(12 + kContentIdSuffix.size());
    for (int i = 0; i < 12; ++i)
        id += QLatin1Char(digits[random->bounded(36)]);
    return id + kContentIdSuffix;
}

// Throws InlineImageError when decoding or writing fails; bytes that pass unchanged never reach
// the decoder.
InlineImage prepareInlineImageNow(const QByteArray &bytes, const std::optional<QString> &name)
{
    const std::optional<ImageSize> size = imageSize(bytes);
    const std::optional<QString> sniffed = mailMime(bytes);
    InlineImage image;
    if (needsReencoding(size, sniffed)) {
        image.bytes = reencode(bytes, size);
        image.mimeType = kPng;
    } else {
        image.bytes = bytes;
        image.mimeType = *sniffed;
    }
    image.name = fileName(name, image.mimeType, sniffed);
    image.contentId = newContentId();
    return image;
}

// Bytes that pass unchanged are handled at once on the calling thread, since there is nothing to
// decode.
QCoro::Task<InlineImage> prepareInlineImage(QByteArray bytes, std::optional<QString> name)
{
    if (!needsReencoding(imageSize(bytes), mailMime(bytes)))
        co_return prepareInlineImageNow(bytes, name);
    // The promise is shared so that it outlives this frame for as long as the worker holds it;
    // bytes and name are captured by value for the same reason.
    auto promise = std::make_shared<QPromise<InlineImage>>();
    QFuture<InlineImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes, name] {
        try {
            promise->addResult(prepareInlineImageNow(bytes, name));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // finish() runs after either a result or an exception, so the awaited future always
        // completes.
        promise->finish();
    });
    co_return co_await future;
}

} // namespace pelnor
