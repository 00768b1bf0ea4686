#pragma once
// A small animated GIF writer for tests and benchmarks (Qt reads GIF but cannot write it): each
// frame is one colour of a 256-colour palette, written with the LZW codes as plain literals.

#include <QByteArray>
#include <QColor>
#include <QList>

namespace pelnor::test {

// Frames of `width` x `height`, frame i filled with colours[i], each shown `delayMs`; `loops` 0
// plays for ever, otherwise the number of extra rounds; -1 writes no loop block (played once).
inline QByteArray animatedGif(int width, int height, const QList<QColor> &colours, int delayMs = 20,
                              int loops = 0)
{
    QByteArray out("GIF89a");
    const auto word = [&](int value) {
        out += char(value & 0xff);
        out += char((value >> 8) & 0xff);
    };
    word(width);
    word(height);
    out += char(0xf7); // global colour table of 256 entries
    out += char(0);
    out += char(0);
    for (int i = 0; i < 256; ++i) {
        const QColor colour = i < colours.size() ? colours[i] : QColor(Qt::black);
        out += char(colour.red());
        out += char(colour.green());
        out += char(colour.blue());
    }
    if (loops >= 0) {
        out += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        word(loops);
        out += char(0);
    }
    for (int frame = 0; frame < colours.size(); ++frame) {
        out += QByteArray("\x21\xf9\x04\x04", 4); // graphic control: keep the frame, no transparency
        word((delayMs + 5) / 10);
        out += char(0);
        out += char(0);
        out += char(0x2c);
        word(0);
        word(0);
        word(width);
        word(height);
        out += char(0);
        out += char(8); // minimum code size: 9-bit codes, clear 256, end 257
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        const auto code = [&](int value) {
            bits |= quint32(value) << count;
            count += 9;
            while (count >= 8) {
                data += char(bits & 0xff);
                bits >>= 8;
                count -= 8;
            }
        };
        // A clear code often enough that the code width never grows.
        const int pixels = width * height;
        for (int i = 0; i < pixels; ++i) {
            if (i % 250 == 0)
                code(256);
            code(frame);
        }
        code(257);
        if (count > 0)
            data += char(bits & 0xff);
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out += char(block.size());
            out += block;
        }
        out += char(0);
    }
    out += char(0x3b);
    return out;
}

} // namespace pelnor::test
