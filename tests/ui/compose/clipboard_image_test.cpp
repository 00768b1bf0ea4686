// The clipboard picture: a DIB made into a BMP file, the reader's steps over fake Windows
// functions, and the process's clipboard service on this system.

#include "compose_ui_fixture.h"

// Qt-free and header-only; the Win32 layer stays outside the layer include trees.
#include "../../../src/os_win/clipboard_image.h"
#include "ui/compose/mail_clipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

namespace pelnor::test {

namespace {

// Builds a zero-filled DIB of the requested length, writing the header's little-endian fields:
// size at 0, bit count at 14, compression at 16 and colours used at 32; width and height stay
// zero.
std::vector<std::uint8_t> dib(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression,
                              std::uint32_t colorsUsed, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = std::uint8_t(value >> (8 * i));
    };
    put32(0, headerSize);
    bytes[14] = std::uint8_t(bits);
    bytes[15] = std::uint8_t(bits >> 8);
    put32(16, compression);
    put32(32, colorsUsed);
    return bytes;
}

// Reads a little-endian 32-bit value, the byte order the BMP headers use.
std::uint32_t u32(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
           | std::uint32_t(bytes[at + 3]) << 24;
}

// The fake clipboard: which steps fail, and what was called.
struct FakeClipboard {
    // Each flag set to false makes that clipboard step fail; the counters record how often the
    // reader opened, closed, locked and unlocked.
    bool hasDib = true;
    bool opens = true;
    bool hasData = true;
    bool locks = true;
    std::vector<std::uint8_t> memory;
    int opened = 0;
    int closed = 0;
    int locked = 0;
    int unlocked = 0;
};

// The lambdas below capture nothing, so they reach the current case's fake through this pointer;
// each case sets it before reading.
FakeClipboard *g_fake = nullptr;

win::ClipboardFunctions fakeFunctions()
{
    win::ClipboardFunctions f;
    f.isAvailable = [](unsigned format) -> int { return format == win::kClipboardDib && g_fake->hasDib; };
    f.open = [](void *) -> int {
        ++g_fake->opened;
        return g_fake->opens;
    };
    f.close = []() -> int {
        ++g_fake->closed;
        return 1;
    };
    // The fake's address serves only as a non-null handle.
    f.getData = [](unsigned) -> void * { return g_fake->hasData ? static_cast<void *>(g_fake) : nullptr; };
    // Only successful locks are counted, so a failed lock must not be followed by an unlock.
    f.lock = [](void *) -> void * {
        if (!g_fake->locks)
            return nullptr;
        ++g_fake->locked;
        return g_fake->memory.data();
    };
    f.unlock = [](void *) -> std::intptr_t {
        ++g_fake->unlocked;
        return 0;
    };
    f.size = [](void *) -> std::size_t { return g_fake->memory.size(); };
    return f;
}

} // namespace

TEST(ClipboardImage, DibToBmpPixelOffsetsAndSize)
{
    // The pixel offset is 14 + header + masks + palette: 14 + 40 = 54; three 4-byte masks after a
    // 40-byte header give 66; a 124-byte header already holds its masks, 138; 8 bits with no count
    // means 256 × 4 bytes of palette, 1078; 16 colours give 16 × 4, 118.
    struct Case {
        const char *name;
        std::uint32_t header;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t colors;
        std::uint32_t offset;
    } cases[] = {
        {"24-bit, 40-byte header", 40, 24, 0, 0, 54},
        {"32-bit bitfields, 40-byte header: masks after it", 40, 32, 3, 0, 66},
        {"32-bit bitfields, 124-byte header: masks inside", 124, 32, 3, 0, 138},
        {"8-bit, full palette", 40, 8, 0, 0, 1078},
        {"8-bit, 16 colours used", 40, 8, 0, 16, 118},
    };
    for (const Case &c : cases) {
        const std::vector<std::uint8_t> in = dib(c.header, c.bits, c.compression, c.colors, 200);
        const auto bmp = win::dibToBmp(in);
        ASSERT_TRUE(bmp) << c.name;
        // The output is the input with a 14-byte file header in front: the "BM" signature, the
        // total size at 2, a reserved zero at 6 and the pixel offset at 10.
        ASSERT_EQ(bmp->size(), in.size() + 14) << c.name;
        EXPECT_EQ((*bmp)[0], 0x42) << c.name;
        EXPECT_EQ((*bmp)[1], 0x4D) << c.name;
        EXPECT_EQ(u32(*bmp, 2), in.size() + 14) << c.name;
        EXPECT_EQ(u32(*bmp, 6), 0u) << c.name;
        EXPECT_EQ(u32(*bmp, 10), c.offset) << c.name;
        EXPECT_TRUE(std::equal(in.begin(), in.end(), bmp->begin() + 14)) << c.name;
    }
    // 39 bytes cannot hold a 40-byte header, so nothing comes back.
    EXPECT_FALSE(win::dibToBmp(std::vector<std::uint8_t>(39, 0)));
    // A header size near 2^32 is summed in 64 bits and cut to 32, not wrapped early.
    const auto huge = win::dibToBmp(dib(0xFFFFFFFFu, 24, 0, 0, 40));
    ASSERT_TRUE(huge);
    // 14 + 0xFFFFFFFF is 0x10000000D, which is cut to 13.
    EXPECT_EQ(u32(*huge, 10), std::uint32_t((14ull + 0xFFFFFFFFull) & 0xFFFFFFFFull));
}

TEST(ClipboardImage, ReaderClosesAndUnlocksOnEveryWayOut)
{
    struct Case {
        const char *name;
        bool hasDib, opens, hasData, locks;
        bool gives;
        int opened, closed, locked, unlocked;
    } cases[] = {
        {"text only never opens", false, true, true, true, false, 0, 0, 0, 0},
        {"open fails", true, false, true, true, false, 1, 0, 0, 0},
        {"no data: closed once", true, true, false, true, false, 1, 1, 0, 0},
        {"lock fails: closed once", true, true, true, false, false, 1, 1, 0, 0},
        {"read: closed and unlocked once", true, true, true, true, true, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        FakeClipboard fake;
        fake.hasDib = c.hasDib;
        fake.opens = c.opens;
        fake.hasData = c.hasData;
        fake.locks = c.locks;
        // A 64-byte, 24-bit DIB, so a successful read gives 64 + 14 bytes.
        fake.memory = dib(40, 24, 0, 0, 64);
        g_fake = &fake;
        const auto bmp = win::readClipboardImage(fakeFunctions());
        EXPECT_EQ(bmp.has_value(), c.gives) << c.name;
        EXPECT_EQ(fake.opened, c.opened) << c.name;
        EXPECT_EQ(fake.closed, c.closed) << c.name;
        EXPECT_EQ(fake.locked, c.locked) << c.name;
        EXPECT_EQ(fake.unlocked, c.unlocked) << c.name;
        if (bmp)
            EXPECT_EQ(bmp->size(), 64u + 14u);
    }
    g_fake = nullptr;
    // With no functions set, the reader gives nothing.
    EXPECT_FALSE(win::readClipboardImage(win::ClipboardFunctions{}));
}

class ClipboardPasteTest : public ComposeUiTest
{
protected:
    ComposeScreen *openNew()
    {
        // The open task is kept as a member so it lives as long as the test.
        m_task = launcher.open(service.newDraft(data.anna));
        return open(m_task);
    }
    QCoro::Task<void> m_task;
};

TEST_F(ClipboardPasteTest, InstallKeepsOneServiceAndAnImagePastesAsOnePngPicture)
{
    ComposeScreen *screen = openNew();
    ClipboardService *first = MailClipboardService::current();
    ASSERT_NE(first, nullptr);
    // A second install leaves the service that is already current in place.
    MailClipboardService::install();
    EXPECT_EQ(MailClipboardService::current(), first);

    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    MailEditor *editor = screen->editor();
    editor->setFocus();
    editor->paste();
    waitUntil([&] { return screen->images().size() == 1; });
    const InlineImage picture = screen->images().begin().value();
    EXPECT_EQ(picture.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(picture.name, QStringLiteral("image.png"));
    EXPECT_EQ(QImage::fromData(picture.bytes).size(), QSize(32, 16));
    // U+FFFC, the object replacement character, stands in the text for the inline picture.
    EXPECT_TRUE(editor->plainText().contains(QChar(0xFFFC)));
}

TEST_F(ClipboardPasteTest, HtmlWithAPicturePastesTheHtml)
{
    ComposeScreen *screen = openNew();
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<p>Hello <b>there</b></p>"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    mime->setImageData(image);
    QApplication::clipboard()->setMimeData(mime);
    screen->editor()->setFocus();
    screen->editor()->paste();
    settle();
    // When the clipboard holds HTML as well as a picture, the HTML is pasted and no picture is
    // added.
    EXPECT_TRUE(screen->images().isEmpty());
    EXPECT_TRUE(screen->editor()->plainText().contains(QStringLiteral("Hello there")));
}

// The Windows form: a paste reads the system clipboard through the reader, a drop its own data,
// so a dropped text never brings the clipboard's screenshot along.
TEST_F(ClipboardPasteTest, APasteReadsTheSystemClipboardAndADropOnlyItsOwnData)
{
    ComposeScreen *screen = openNew();
    int reads = 0;
    QImage system(4, 4, QImage::Format_RGB32);
    system.fill(Qt::green);
    QByteArray systemPng;
    QBuffer buffer(&systemPng);
    buffer.open(QIODevice::WriteOnly);
    system.save(&buffer, "PNG");
    // The replacement reader counts its calls and returns a 4 × 4 PNG; that the pasted picture is
    // 4 × 4 and not the 32 × 16 image on Qt's clipboard shows the paste went through the reader.
    MailClipboardService::replace(std::make_shared<MailClipboardService>(
        [&]() -> std::optional<QByteArray> {
            ++reads;
            return systemPng;
        }));

    QImage screenshot(32, 16, QImage::Format_RGB32);
    screenshot.fill(Qt::red);
    QApplication::clipboard()->setImage(screenshot);
    MailEditor *editor = screen->editor();
    editor->setFocus();
    editor->paste();
    waitUntil([&] { return screen->images().size() == 1; });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(QImage::fromData(screen->images().begin().value().bytes).size(), QSize(4, 4));

    // A drag entering the editor, then dropped there.
    const auto drop = [&](QMimeData &data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &event);
        settle();
    };
    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    drop(text);
    EXPECT_EQ(screen->images().size(), 1);
    EXPECT_TRUE(editor->plainText().contains(QStringLiteral("dropped words")));

    QMimeData picture;
    QImage dropped(8, 8, QImage::Format_RGB32);
    dropped.fill(Qt::blue);
    picture.setImageData(dropped);
    drop(picture);
    waitUntil([&] { return screen->images().size() == 2; });
    QList<QSize> sizes;
    for (const InlineImage &image : screen->images())
        sizes << QImage::fromData(image.bytes).size();
    EXPECT_TRUE(sizes.contains(QSize(8, 8)));
    // Still one read after both drops, so a drop never consults the system clipboard.
    EXPECT_EQ(reads, 1);

    // Puts back a default service so later tests do not use this test's reader.
    MailClipboardService::replace(std::make_shared<MailClipboardService>());
}

} // namespace pelnor::test
