#pragma once
// The clipboard's device-independent bitmap (CF_DIB) as the bytes of a BMP file. Plain C++ and
// header-only over a table of the seven Windows functions, so the steps run with fakes on any
// system; readClipboardImage() binds the real ones by name (Windows only).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace pelnor::win {

inline constexpr unsigned kClipboardDib = 8; // CF_DIB

struct ClipboardFunctions {
    int (*open)(void *owner) = nullptr;
    int (*close)() = nullptr;
    void *(*getData)(unsigned format) = nullptr;
    int (*isAvailable)(unsigned format) = nullptr;
    void *(*lock)(void *handle) = nullptr;
    std::intptr_t (*unlock)(void *handle) = nullptr;
    std::size_t (*size)(void *handle) = nullptr;

    bool complete() const { return open && close && getData && isAvailable && lock && unlock && size; }
};

namespace detail {

inline std::uint32_t readU32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16
           | std::uint32_t(at[3]) << 24;
}

inline void writeU32(std::uint8_t *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

} // namespace detail

// A DIB (header, optional masks and palette, pixels) with the 14-byte file header before it;
// none for less than a BITMAPINFOHEADER. Nothing else is checked: the decoder judges the rest.
inline std::optional<std::vector<std::uint8_t>> dibToBmp(const std::vector<std::uint8_t> &dib)
{
    const std::uint64_t n = dib.size();
    if (n < 40)
        return std::nullopt;
    const std::uint8_t *d = dib.data();
    const std::uint64_t headerSize = detail::readU32(d);
    const std::uint64_t bitsPerPixel = std::uint64_t(d[14]) | std::uint64_t(d[15]) << 8;
    const std::uint64_t compression = detail::readU32(d + 16);
    const std::uint64_t colorsUsed = detail::readU32(d + 32);
    // Only a 40-byte header is followed by the three masks; later headers hold them.
    const std::uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    std::uint64_t colors = colorsUsed;
    if (colors == 0)
        colors = bitsPerPixel <= 8 ? std::uint64_t(1) << bitsPerPixel : 0;
    const std::uint64_t offset = 14 + headerSize + masks + 4 * colors;
    std::vector<std::uint8_t> bmp(std::size_t(n + 14));
    bmp[0] = 0x42;
    bmp[1] = 0x4D;
    detail::writeU32(bmp.data() + 2, std::uint32_t(n + 14));
    detail::writeU32(bmp.data() + 10, std::uint32_t(offset));
    std::memcpy(bmp.data() + 14, d, std::size_t(n));
    return bmp;
}

// The steps over the given functions: the clipboard is closed and the memory unlocked on every
// way out once opened and locked, and the bytes are copied before unlocking.
inline std::optional<std::vector<std::uint8_t>> readClipboardImage(const ClipboardFunctions &f)
{
    try {
        if (!f.complete() || f.isAvailable(kClipboardDib) == 0)
            return std::nullopt;
        if (f.open(nullptr) == 0)
            return std::nullopt;
        struct Closer {
            const ClipboardFunctions &f;
            ~Closer() { f.close(); }
        } closer{f};
        void *handle = f.getData(kClipboardDib);
        if (!handle)
            return std::nullopt;
        const auto *bytes = static_cast<const std::uint8_t *>(f.lock(handle));
        if (!bytes)
            return std::nullopt;
        struct Unlocker {
            const ClipboardFunctions &f;
            void *handle;
            ~Unlocker() { f.unlock(handle); }
        } unlocker{f, handle};
        const std::size_t n = f.size(handle);
        std::vector<std::uint8_t> copy(bytes, bytes + n);
        return dibToBmp(copy);
    } catch (...) {
        return std::nullopt;
    }
}

// The real functions of user32 and kernel32, bound by name once; none when they cannot be.
std::optional<std::vector<std::uint8_t>> readClipboardImage();

} // namespace pelnor::win
