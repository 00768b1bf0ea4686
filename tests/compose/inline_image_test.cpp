/*
 * Checks inline picture handling. imageSize reads width and height from a file header alone.
 * prepareInlineImage keeps small JPEG, GIF and PNG files as they are and re-encodes everything
 * else as a PNG of at most 1600 pixels per side, renaming it to match. newContentId makes
 * Content-IDs. The helpers build test pictures: encoded uses Qt's writers, gif builds bytes by
 * hand, and pngHeaderOnly writes a header with no picture data, signed with crc32Of. prepare waits
 * for the asynchronous preparation through syncWait, and errors reach the test as
 * InlineImageError.
 */
#include "compose/inline_image.h"

#include "compose_test_print.h"
#include "support/sync_wait.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace pelnor;
using pelnor::test::syncWait;

namespace {

// Encodes a width x height picture in the given Qt image format. It records a test failure, rather
// than throwing, if the writer cannot write that format.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The white dots are placed every 7 columns, at row x modulo height, so every dot stays inside
    // the picture whatever its size.
    image.fill(QColor(40, 120, 200));
    // A little detail, so that encoders have something to keep.
    for (int x = 0; x < width; x += 7)
        image.setPixelColor(x, x % height, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// A one-pixel GIF whose logical screen is width x height (Qt writes no GIFs).
QByteArray gif(quint8 width, quint8 height)
{
    // Width and height are each written as one byte followed by a zero byte, a little-endian
    // 16-bit value. That is why both parameters fit in quint8, which limits them to 255.
    QByteArray bytes("GIF89a", 6);
    bytes.append(char(width)).append('\0').append(char(height)).append('\0');
    bytes.append(QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                            "\x00\x02\x02\x44\x01\x00;",
                            25));
    return bytes;
}

// Computes the bit-by-bit CRC-32 that PNG chunks carry. It starts from all ones and inverts the
// result at the end.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QSize decodedSize(const QByteArray &bytes)
{
    // An empty QSize means Qt could not decode the bytes.
    return QImage::fromData(bytes).size();
}

InlineImage prepare(const QByteArray &bytes, std::optional<QString> name)
{
    // syncWait blocks until prepareInlineImage finishes and returns its result. An error thrown
    // during preparation passes through to the caller.
    return syncWait(prepareInlineImage(bytes, std::move(name)));
}

// A PNG whose header announces the size and that holds no picture data.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The CRC covers the chunk type and data but not the length field, so the chunk is built first
    // without its length.
    QByteArray chunk("IHDR");
    char numbers[8];
    qToBigEndian(width, numbers);
    qToBigEndian(height, numbers + 4);
    chunk.append(numbers, 8);
    chunk.append("\x08\x06\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char length[4];
    // 13 is the data length: 8 bytes for width and height plus the 5 bytes appended above.
    qToBigEndian(quint32(13), length);
    out.append(length, 4);
    out.append(chunk);
    char crc[4];
    qToBigEndian(crc32Of(chunk), crc);
    out.append(crc, 4);
    return out;
}

} // namespace

TEST(InlineImage, ImageSizeReadsEachHeader)
{
    QByteArray bmp = encoded(30, 20, "bmp");
    // A top-down bitmap: a negative height.
    const qint32 negative = -20;
    // The height field sits 22 bytes into the file. Writing -20 there keeps the same 20 rows,
    // stored top-down, so imageSize must report the absolute value.
    qToLittleEndian(negative, bmp.data() + 22);
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<ImageSize> size;
    };
    // The malformed JPEGs are one with a segment length of zero and one that ends without a frame
    // header. Both must give nullopt rather than loop or read past the end, as must text and empty
    // input.
    const Case cases[] = {
        {"png", encoded(321, 123, "png"), ImageSize{321, 123}},
        {"gif", gif(64, 48), ImageSize{64, 48}},
        {"bmp top-down", bmp, ImageSize{30, 20}},
        {"jpeg", encoded(640, 480, "jpeg"), ImageSize{640, 480}},
        {"short png", QByteArray("\x89PNG\r\n\x1a\n", 8), std::nullopt},
        {"jpeg segment length 0", QByteArray("\xFF\xD8\xFF\xE0\x00\x00" "0123456789", 16), std::nullopt},
        {"jpeg without frame", QByteArray("\xFF\xD8\xFF\xE0\x00\x04" "ab\xFF\xD9" "0123456789", 20),
         std::nullopt},
        {"text", QByteArray("hello, this is no picture"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imageSize(c.bytes), c.size) << c.what;
}

TEST(InlineImage, SmallPicturesPassUnchanged)
{
    struct Case {
        QByteArray bytes;
        std::optional<QString> name;
        QString type;
        QString expectedName;
    };
    // A 1600 x 1200 JPEG is still small enough, so 1600 is allowed on the long side. With no name,
    // or a name of only spaces, the name becomes "image." with the type's extension. The bytes
    // must come back identical, not re-encoded.
    const Case cases[] = {
        {encoded(1600, 1200, "jpeg"), QStringLiteral("photo.jpeg"), QStringLiteral("image/jpeg"),
         QStringLiteral("photo.jpeg")},
        {encoded(200, 100, "jpeg"), std::nullopt, QStringLiteral("image/jpeg"), QStringLiteral("image.jpg")},
        {gif(20, 10), QStringLiteral("  "), QStringLiteral("image/gif"), QStringLiteral("image.gif")},
        {encoded(300, 300, "png"), QStringLiteral("shot.png"), QStringLiteral("image/png"),
         QStringLiteral("shot.png")},
    };
    for (const Case &c : cases) {
        const InlineImage image = prepare(c.bytes, c.name);
        EXPECT_EQ(image.bytes, c.bytes) << c.expectedName.toStdString();
        EXPECT_EQ(image.mimeType, c.type);
        EXPECT_EQ(image.name, c.expectedName);
    }
}

TEST(InlineImage, OthersBecomePngsOfAtMost1600Pixels)
{
    // A fill byte before the first marker: decoders skip it, the header walk loses its way.
    const QByteArray wideJpeg = encoded(2000, 1000, "jpeg");
    // Inserts one extra 0xFF right after the first two bytes, the start marker. Qt still decodes
    // the result, but imageSize cannot read the size.
    const QByteArray padded = wideJpeg.left(2) + QByteArray("\xFF", 1) + wideJpeg.mid(2);
    const QByteArray smallJpeg = encoded(100, 50, "jpeg");
    const QByteArray smallPadded = smallJpeg.left(2) + QByteArray("\xFF", 1) + smallJpeg.mid(2);
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<QString> name;
        QSize size;
        QString expectedName;
    };
    // The short side is scaled in proportion and rounded. 3000 x 1000 gives 1000 × 1600 / 3000 =
    // 533.3, so 533. 1601 x 800 gives 799.5003, so 800, which shows the value is rounded rather
    // than truncated. A large PNG is re-encoded and keeps its name. BMP, WebP and JPEGs of unknown
    // size become PNGs even when small, and take a .png extension.
    const Case cases[] = {
        {"1601 x 800 jpeg", encoded(1601, 800, "jpeg"), QStringLiteral("photo.jpeg"), QSize(1600, 800),
         QStringLiteral("photo.png")},
        {"3000 x 1000 jpeg", encoded(3000, 1000, "jpeg"), QStringLiteral("photo.jpeg"), QSize(1600, 533),
         QStringLiteral("photo.png")},
        {"portrait jpeg", encoded(1000, 3000, "jpeg"), std::nullopt, QSize(533, 1600), QStringLiteral("image.png")},
        {"3200 x 1600 png", encoded(3200, 1600, "png"), QStringLiteral("shot.png"), QSize(1600, 800),
         QStringLiteral("shot.png")},
        {"bmp", encoded(40, 30, "bmp"), QStringLiteral("scan.bmp"), QSize(40, 30), QStringLiteral("scan.png")},
        {"webp", encoded(50, 40, "webp"), std::nullopt, QSize(50, 40), QStringLiteral("image.png")},
        {"jpeg of unknown size, large", padded, QStringLiteral("big.jpg"), QSize(1600, 800),
         QStringLiteral("big.png")},
        {"jpeg of unknown size, small", smallPadded, std::nullopt, QSize(100, 50), QStringLiteral("image.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const InlineImage image = prepare(c.bytes, c.name);
        EXPECT_EQ(image.mimeType, QStringLiteral("image/png"));
        EXPECT_TRUE(image.bytes.startsWith("\x89PNG"));
        EXPECT_EQ(decodedSize(image.bytes), c.size);
        EXPECT_EQ(image.name, c.expectedName);
    }
}

TEST(InlineImage, UnreadableBytesFailAndNothingElseIsDecoded)
{
    const QByteArray svg("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                         "height=\"10\"><image href=\"file:///etc/passwd\"/></svg>");
    struct Case {
        const char *what;
        QByteArray bytes;
        QString name;
    };
    // The SVG fails even though its name ends in .png, so the name does not decide how the bytes
    // are decoded. The 100000 x 100000 header would need 100000 × 100000 × 4 bytes, about 40 GB,
    // at 32 bits per pixel.
    const Case cases[] = {
        {"svg named photo.png", svg, QStringLiteral("photo.png")},
        {"text named .png", QByteArray("not a picture at all"), QStringLiteral("x.png")},
        {"jpeg segment length 0", QByteArray("\xFF\xD8\xFF\xE0\x00\x00" "0123456789", 16), QStringLiteral("a.jpg")},
        // Qt's allocation limit stays on: no attempt to hold 40 GB.
        {"header of 100000 x 100000", pngHeaderOnly(100000, 100000), QStringLiteral("huge.png")},
        {"truncated png", encoded(2000, 20, "png").left(100), QStringLiteral("cut.png")},
    };
    for (const Case &c : cases)
        EXPECT_THROW(prepare(c.bytes, c.name), InlineImageError) << c.what;
}

TEST(InlineImage, ContentIdsAreFreshAndWellFormed)
{
    // Twelve lowercase letters or digits, then the fixed domain.
    const QRegularExpression form(QStringLiteral("^[0-9a-z]{12}@pelnor\\.invalid$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newContentId();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // All 200 ids must be different, since the set keeps each value only once.
    EXPECT_EQ(seen.size(), 200);
    const QByteArray bytes = encoded(10, 10, "png");
    // Preparing the same bytes twice gives two different Content-IDs, so each call draws a fresh
    // id.
    EXPECT_NE(prepare(bytes, std::nullopt).contentId, prepare(bytes, std::nullopt).contentId);
}
