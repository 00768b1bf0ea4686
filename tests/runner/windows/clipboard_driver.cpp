// Checks of the clipboard picture reader, run under Wine by run-wine: "clipboard_driver dib"
// puts a bitmap on the clipboard with SetClipboardData and reads it back as a BMP file;
// "clipboard_driver text" puts text only and expects no picture.
#include "os_win/clipboard_image.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

int g_failures = 0;

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++g_failures;                                                                \
        }                                                                                \
    } while (0)

// A 2 x 2 24-bit bitmap: a 40-byte header and two rows of 8 bytes (padded to 4).
std::vector<std::uint8_t> sampleDib()
{
    std::vector<std::uint8_t> dib(40 + 16, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = 16;
    std::memcpy(dib.data(), &header, sizeof header);
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = std::uint8_t(i);
    return dib;
}

bool put(UINT format, const void *bytes, std::size_t size)
{
    for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt)
        Sleep(20);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) {
        CloseClipboard();
        return false;
    }
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    const bool ok = SetClipboardData(format, memory) != nullptr;
    CloseClipboard();
    return ok;
}

std::uint32_t u32(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
           | std::uint32_t(bytes[at + 3]) << 24;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    if (std::wcscmp(argv[1], L"dib") == 0) {
        const std::vector<std::uint8_t> dib = sampleDib();
        CHECK(put(CF_DIB, dib.data(), dib.size()));
        const auto bmp = pelnor::win::readClipboardImage();
        CHECK(bmp.has_value());
        if (bmp) {
            // The clipboard may round its memory up; the DIB comes first, unchanged.
            CHECK(bmp->size() >= dib.size() + 14);
            CHECK((*bmp)[0] == 'B' && (*bmp)[1] == 'M');
            CHECK(u32(*bmp, 2) == bmp->size());
            CHECK(u32(*bmp, 10) == 54);
            CHECK(std::memcmp(bmp->data() + 14, dib.data(), dib.size()) == 0);
        }
    } else if (std::wcscmp(argv[1], L"text") == 0) {
        const wchar_t text[] = L"only text";
        CHECK(put(CF_UNICODETEXT, text, sizeof text));
        CHECK(!pelnor::win::readClipboardImage().has_value());
    } else {
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
