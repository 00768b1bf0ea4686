#pragma once
// Pictures that the body of a draft shows inline, sent as MIME parts that its HTML references
// with "cid:" sources, and how a pasted, dropped or inserted picture becomes one.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace pelnor {

// A picture of a draft that its HTML references as "cid:" + contentId.
struct InlineImage {
    QString contentId; // without "cid:" and without angle brackets
    QString name;
    QString mimeType;  // "image/png", "image/jpeg" or "image/gif"
    QByteArray bytes;

    bool operator==(const InlineImage &) const = default;
};

// Bytes that are no picture this program reads (PNG, JPEG, GIF, BMP, WebP, decided from the
// bytes), or that the decoder refused; what() is the decoder's message.
class InlineImageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The longest side a picture keeps; larger ones are scaled down to it.
inline constexpr int kInlineImageMaxSide = 1600;

// PNG, JPEG and GIF of at most kInlineImageMaxSide pixels pass byte for byte; everything else is
// decoded (on a worker thread, the decoder scaling it down) and becomes a PNG. Fails with
// InlineImageError.
QCoro::Task<InlineImage> prepareInlineImage(QByteArray bytes, std::optional<QString> name);
// The same, on the calling thread.
InlineImage prepareInlineImageNow(const QByteArray &bytes, const std::optional<QString> &name);

// A picture's size in pixels as its header gives it.
struct ImageSize {
    qint64 width = 0;
    qint64 height = 0;

    bool operator==(const ImageSize &) const = default;
};

// Width and height from a PNG, GIF, BMP or JPEG header; none when the header does not tell.
std::optional<ImageSize> imageSize(const QByteArray &bytes);

// Twelve random base-36 characters and a fixed domain.
QString newContentId();

} // namespace pelnor
