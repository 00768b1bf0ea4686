#include "ui/view/mail_widget_factory.h"

#include "html/html_document.h"
#include "html/html_node.h"
#include "html/inline_style.h"
#include "ui/view/mail_html_pieces.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPromise>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelnor {

namespace mailpictures {

// Returns the size unchanged when it is empty or fits within kMaxWidth by kMaxHeight. Otherwise it
// is scaled into that box with its aspect ratio kept, and held to at least 1×1 so a very thin
// picture cannot round down to nothing.
QSize capped(QSize size)
{
    if (size.isEmpty())
        return size;
    if (size.width() <= kMaxWidth && size.height() <= kMaxHeight)
        return size;
    return size.scaled(QSize(kMaxWidth, kMaxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Repeats a small frame into a larger picture, so that along each axis the repeat allows, a brush
// tile is at least kMinTile pixels long. Frames already that large, and axes that do not repeat,
// are left as they are.
QImage tile(const QImage &frame, PictureRepeat repeat)
{
    if (frame.isNull())
        return frame;
    const bool alongX = repeat == PictureRepeat::both || repeat == PictureRepeat::x;
    const bool alongY = repeat == PictureRepeat::both || repeat == PictureRepeat::y;
    const int w = frame.width();
    const int h = frame.height();
    // This is a ceiling division: w * nx is the smallest multiple of w that is not below kMinTile,
    // so the result always holds whole copies of the frame.
    const int nx = alongX && w < kMinTile ? (kMinTile + w - 1) / w : 1;
    const int ny = alongY && h < kMinTile ? (kMinTile + h - 1) / h : 1;
    if (nx == 1 && ny == 1)
        return frame;
    QImage out(w * nx, h * ny, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        // Source mode copies the frame's alpha as it is, rather than blending it over the
        // transparent fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // A texture brush repeats the frame from the origin, so the filled rectangle holds exactly
        // nx × ny copies.
        painter.fillRect(out.rect(), QBrush(frame));
    }
    // Keeps the frame's device pixel ratio, so the tiled picture draws at the same scale as a
    // single copy.
    out.setDevicePixelRatio(frame.devicePixelRatio());
    return out;
}

namespace {

// The value's words, outside parentheses and quotes; "/" is a word of its own.
QStringList cssWords(QStringView value)
{
    QStringList words;
    QString word;
    // depth and quote keep spaces and slashes inside url(...) or a quoted string within one word.
    int depth = 0;
    QChar quote;
    for (const QChar c : value) {
        if (!quote.isNull()) {
            word += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            word += c;
        } else if (c == u'(') {
            ++depth;
            word += c;
        } else if (c == u')') {
            // Clamped so that a stray ")" cannot push depth below zero and glue later words
            // together.
            depth = qMax(0, depth - 1);
            word += c;
        } else if (depth == 0 && (c.isSpace() || c == u'/')) {
            // Example: "url(a b.png) center/cover" splits into "url(a b.png)", "center", "/" and
            // "cover".
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
            if (c == u'/')
                words.append(QStringLiteral("/"));
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.append(word);
    // Lowercasing every word makes all later keyword comparisons ignore case.
    for (QString &w : words)
        w = w.toLower();
    return words;
}

bool isRepeatWord(const QString &word)
{
    return word == u"repeat" || word == u"repeat-x" || word == u"repeat-y" || word == u"no-repeat"
           || word == u"space" || word == u"round";
}

// Keywords, plus any word that begins like a number, so "50%", "-10px" and ".5em" all count. Such
// words also count as sizes when they come after a slash.
bool isPositionWord(const QString &word)
{
    if (word == u"left" || word == u"right" || word == u"top" || word == u"bottom" || word == u"center")
        return true;
    return !word.isEmpty() && (word[0].isDigit() || word[0] == u'-' || word[0] == u'.');
}

// With one word, repeat-x, repeat-y and no-repeat map directly, and any other word (repeat, space,
// round) repeats both ways. With two words, the first sets x and the second sets y, and only
// "no-repeat" turns an axis off: "repeat no-repeat" gives x. With no words the result is both.
PictureRepeat repeatOf(const QStringList &words)
{
    if (words.size() == 1) {
        if (words[0] == u"repeat-x")
            return PictureRepeat::x;
        if (words[0] == u"repeat-y")
            return PictureRepeat::y;
        if (words[0] == u"no-repeat")
            return PictureRepeat::none;
        return PictureRepeat::both;
    }
    if (words.size() >= 2) {
        const bool x = words[0] != u"no-repeat";
        const bool y = words[1] != u"no-repeat";
        return x && y ? PictureRepeat::both : x ? PictureRepeat::x : y ? PictureRepeat::y : PictureRepeat::none;
    }
    return PictureRepeat::both;
}

// Only the size forms that match a PictureFit are recognised. "100%" alone or "100% auto" gives
// fitWidth, "auto 100%" gives fitHeight, "100% 100%" gives fill, and any pixel size gives none.
PictureFit fitOf(const QStringList &words)
{
    const QString first = words.value(0);
    const QString second = words.value(1, QStringLiteral("auto"));
    if (first == u"cover")
        return PictureFit::cover;
    if (first == u"contain")
        return PictureFit::contain;
    if (first == u"100%")
        return second == u"100%" ? PictureFit::fill : second == u"auto" ? PictureFit::fitWidth : PictureFit::none;
    if (first == u"auto" && second == u"100%")
        return PictureFit::fitHeight;
    return PictureFit::none;
}

// A share of the room: a keyword or a percentage; lengths count as 0.
qreal shareOf(const QString &word)
{
    if (word == u"center")
        return 0.5;
    if (word == u"right" || word == u"bottom")
        return 1;
    if (word.endsWith(u'%')) {
        bool ok = false;
        // "50%" gives 0.5, and a percentage whose number does not parse gives 0.
        const qreal percent = word.chopped(1).toDouble(&ok);
        return ok ? percent / 100 : 0;
    }
    return 0;
}

// Each axis is returned as a share of the free room, from 0 (left or top) to 1 (right or bottom).
// No words give (0, 0). A single vertical keyword sets y and centres x; any other single word sets
// x and centres y.
QPointF alignmentOf(QStringList words)
{
    if (words.isEmpty())
        return {};
    if (words.size() == 1) {
        const QString &word = words[0];
        if (word == u"top" || word == u"bottom")
            return {0.5, shareOf(word)};
        return {shareOf(word), 0.5};
    }
    // Vertical-first pairs are swapped so that x comes first: "top right" gives (1, 0), and
    // "center left" gives (0, 0.5).
    if (words[0] == u"top" || words[0] == u"bottom" || words[1] == u"left" || words[1] == u"right")
        std::swap(words[0], words[1]);
    return {shareOf(words[0]), shareOf(words[1])};
}

} // namespace

// Declarations are read in order, so a later background-size or background-position overrides what
// an earlier shorthand set.
BackgroundLayout backgroundLayout(QStringView declarations)
{
    BackgroundLayout layout;
    const InlineStyle style = InlineStyle::parse(declarations);
    for (const InlineStyle::Entry &entry : style.entries()) {
        QStringView value = entry.value;
        // A trailing "!important" is cut off before the value is split into words.
        const qsizetype bang = value.lastIndexOf(u'!');
        if (bang >= 0 && value.mid(bang + 1).trimmed().compare(u"important", Qt::CaseInsensitive) == 0)
            value = value.left(bang);
        const QStringList words = cssWords(value);
        if (entry.name == u"background") {
            // The shorthand sets all three, to their initial values where it says nothing.
            layout = {};
            QStringList repeat, position, size;
            // Once a slash has been seen, size keywords and lengths go to size: "center / cover"
            // puts center in position and cover in size. Words such as url() and colours match no
            // list and are ignored.
            bool afterSlash = false;
            for (const QString &word : words) {
                if (word == u"/")
                    afterSlash = true;
                else if (isRepeatWord(word))
                    repeat.append(word);
                else if (afterSlash && (word == u"cover" || word == u"contain" || word == u"auto"
                                        || isPositionWord(word)))
                    size.append(word);
                else if (isPositionWord(word))
                    position.append(word);
            }
            layout.repeat = repeatOf(repeat);
            layout.fit = fitOf(size);
            layout.alignment = alignmentOf(position);
        } else if (entry.name == u"background-repeat") {
            layout.repeat = repeatOf(words);
        } else if (entry.name == u"background-size") {
            layout.fit = fitOf(words);
        } else if (entry.name == u"background-position") {
            layout.alignment = alignmentOf(words);
        }
    }
    return layout;
}

// Draws the frame into a transparent image the size of the box. It is scaled by fit, offset by
// alignment, and repeated along the axes that repeat allows; a null frame or an empty box gives a
// null image.
QImage placeBackground(const QImage &frame, QSize box, PictureFit fit, PictureRepeat repeat,
                       QPointF alignment)
{
    if (frame.isNull() || box.isEmpty())
        return {};
    const QSizeF own = frame.size();
    QSizeF size = own;
    switch (fit) {
    case PictureFit::none:
        break;
    case PictureFit::fill:
        size = box;
        break;
    case PictureFit::contain:
        size = own.scaled(box, Qt::KeepAspectRatio);
        break;
    case PictureFit::cover:
        size = own.scaled(box, Qt::KeepAspectRatioByExpanding);
        break;
    case PictureFit::fitWidth:
        // The height follows the width ratio: a 200×100 frame in a box 400 wide becomes 400×200.
        size = QSizeF(box.width(), own.height() * box.width() / own.width());
        break;
    case PictureFit::fitHeight:
        size = QSizeF(own.width() * box.height() / own.height(), box.height());
        break;
    case PictureFit::scaleDown:
        if (own.width() > box.width() || own.height() > box.height())
            size = own.scaled(box, Qt::KeepAspectRatio);
        break;
    }
    // Rounded to whole pixels and at least 1×1, so the brush is never empty.
    const QSize drawn = size.toSize().expandedTo(QSize(1, 1));
    // Scaling is skipped when the size already matches, which keeps the frame itself.
    const QImage picture = drawn == frame.size()
                               ? frame
                               : frame.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The offset is the alignment's share of the free room. A 100-pixel picture in a 300-pixel box
    // at share 0.5 starts at 100; a picture larger than the box gets a negative offset.
    const QPoint at(qRound((box.width() - drawn.width()) * alignment.x()),
                    qRound((box.height() - drawn.height()) * alignment.y()));
    QImage out(box, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    const bool alongX = repeat == PictureRepeat::both || repeat == PictureRepeat::x;
    const bool alongY = repeat == PictureRepeat::both || repeat == PictureRepeat::y;
    // Along a repeating axis the fill covers the whole box; along any other axis it covers only
    // the picture's own strip at its offset.
    const QRect strip(alongX ? 0 : at.x(), alongY ? 0 : at.y(), alongX ? box.width() : drawn.width(),
                      alongY ? box.height() : drawn.height());
    // Moving the brush origin to the offset lands one copy exactly at `at`, and the repeats line
    // up from it.
    painter.setBrushOrigin(at);
    painter.fillRect(strip, QBrush(picture));
    return out;
}

// Finds a "cid:" address among the message's inline parts. It drops the four-character scheme,
// percent-decodes the rest, and strips any angle brackets. It then looks for an exact key match,
// and after that for one that ignores case. For example, "cid:logo%201" looks up "logo 1".
std::optional<QByteArray> inlineImageFor(const QMap<QString, QByteArray> &inlineImages,
                                         const QString &url)
{
    QString id = url.trimmed().mid(4).trimmed();
    const QByteArray encoded = id.toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    // Percent escapes that do not form UTF-8 leave the text as it was.
    const QString text = QString::fromUtf8(decoded);
    // The decoded text is kept unless decoding brought in a replacement character that the raw id
    // did not already have.
    if (!text.contains(QChar::ReplacementCharacter) || id.contains(QChar::ReplacementCharacter))
        id = text;
    if (id.size() >= 2 && id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    const auto exact = inlineImages.constFind(id);
    if (exact != inlineImages.constEnd())
        return exact.value();
    const QString lower = id.toLower();
    for (auto it = inlineImages.constBegin(); it != inlineImages.constEnd(); ++it) {
        if (it.key().toLower() == lower)
            return it.value();
    }
    return std::nullopt;
}

// Accepts only data:image/ URIs. The header is the text between "data:" and the first comma, such
// as "image/png;base64", and without a base64 parameter the percent-decoded payload is returned as
// it is.
std::optional<QByteArray> dataUriBytes(const QString &url)
{
    if (!url.startsWith(u"data:image/"))
        return std::nullopt;
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const QString header = url.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1).toLatin1());
    if (!header.split(u';').contains(QStringLiteral("base64"), Qt::CaseInsensitive))
        return payload;
    QByteArray compact = payload;
    // Spaces and line breaks in the payload are dropped, because they would otherwise abort
    // decoding. Any other invalid character makes the result nullopt.
    compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// alt comes first and title second, skipping either when it is blank, with a cross mark as the
// last resort.
QString failureText(const QString &alt, const QString &title)
{
    if (!alt.trimmed().isEmpty())
        return alt;
    if (!title.trimmed().isEmpty())
        return title;
    return QStringLiteral("❌");
}

namespace {

// Sets QImageReader's process-wide allocation limit on first use. The function-local static makes
// it run once, even when it is first called from several threads.
void limitAllocations()
{
    static const bool limited = [] {
        QImageReader::setAllocationLimit(kAllocationLimitMb);
        return true;
    }();
    Q_UNUSED(limited);
}

// The reader's next frame within the cap. Unscaled, the frame shares the reader's own canvas,
// so an animation holds one picture's worth of pixels between frames, not two.
QImage readCapped(QImageReader &reader)
{
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize target = capped(size);
        // Where the decoder supports it, scaling happens while decoding, so an oversized picture
        // is never held at full size.
        if (target != size && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Decoders that ignore the scaled size, and ones that did not know the size up front.
    const QSize target = capped(image.size());
    if (target != image.size())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Counts the FrameDecoder objects alive, as reported by liveFrameDecoders.
std::atomic<int> g_liveDecoders{0};

} // namespace

// Has an effect only with glibc, and the static makes mallopt run once per process, however many
// factories call it.
void returnLargeBlocksAtOnce()
{
#if defined(__GLIBC__)
    // After the first large block is freed, glibc raises its mmap threshold and serves later
    // ones from the heap, where a freed frame stays resident as a hole: a playing picture would
    // leave a trail of released frames behind it. A fixed threshold keeps every frame in its own
    // mapping, given back when the frame goes, as the Windows heap does with blocks this large.
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
    Q_UNUSED(fixed);
#endif
}

namespace {

// The frames after the first of one animated picture, in order and round after round as the
// picture asks. Only one worker task uses it at a time.
class FrameDecoder
{
public:
    // The constructor and destructor keep g_liveDecoders in step with the decoders alive.
    explicit FrameDecoder(QByteArray bytes) : m_bytes(std::move(bytes)) { ++g_liveDecoders; }
    ~FrameDecoder() { --g_liveDecoders; }
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    struct Next {
        QImage frame; // null: the picture has played out (or broke)
        int delayMs = 0;
    };

    // The first call opens a reader and discards its first frame, since decodeFirstFrame already
    // supplied that one. Each later call returns the next frame, with its delay passed through
    // frameDelay.
    Next next()
    {
        if (!m_reader) {
            // The first frame is on show already.
            open();
            if (readCapped(*m_reader).isNull())
                return {};
        }
        QImage frame = m_reader->canRead() ? readCapped(*m_reader) : QImage();
        if (frame.isNull()) {
            // A loop count of -1 plays for ever; 0 (no loop block) once; n, n more rounds.
            const int loops = m_reader->loopCount();
            // With loops = 2 the picture reopens at the end of rounds 0 and 1, and returns null
            // after the third play.
            if (loops >= 0 && m_round >= loops)
                return {};
            ++m_round;
            open();
            // After a reopen the new round's first frame is returned and shown, unlike on the very
            // first open.
            frame = readCapped(*m_reader);
            if (frame.isNull())
                return {};
        }
        return {std::move(frame), frameDelay(m_reader->nextImageDelay())};
    }

private:
    void open()
    {
        // The reader is dropped before its buffer is replaced, because it reads from that buffer.
        m_reader.reset();
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(m_bytes);
        m_buffer->open(QIODevice::ReadOnly);
        m_reader = std::make_unique<QImageReader>(m_buffer.get());
        m_reader->setAutoTransform(true);
    }

    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QImageReader> m_reader;
    int m_round = 0;
};

} // namespace

QImage decodeCapped(const QByteArray &bytes)
{
    return decodeFirstFrame(bytes).frame;
}

// Reads only the first frame, capped in size, and notes whether more frames follow and how long
// the first one shows. A frame that cannot be read leaves a null frame, which callers treat as
// failure.
FirstFrame decodeFirstFrame(const QByteArray &bytes)
{
    limitAllocations();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    FirstFrame first;
    first.frame = readCapped(reader);
    if (first.frame.isNull())
        return first;
    // Cheap for GIF (a scan of the blocks); formats that cannot tell say 0.
    first.animated = reader.supportsAnimation() && reader.canRead() && reader.imageCount() != 1;
    first.delayMs = frameDelay(reader.nextImageDelay());
    return first;
}

// A delay of 10 ms or less, including 0, becomes 100 ms, so a GIF that says 0 plays at ten frames
// a second.
int frameDelay(int delayMs)
{
    return delayMs <= 10 ? 100 : delayMs;
}

int liveFrameDecoders()
{
    return g_liveDecoders.load();
}

// A pool of its own, limited to kFrameThreads, for animation frames; first frames go to the global
// pool in decode. It is set up once, on first use.
QThreadPool &framePool()
{
    static QThreadPool pool;
    static const bool configured = (pool.setMaxThreadCount(kFrameThreads), true);
    Q_UNUSED(configured);
    return pool;
}

namespace {

// The frames out, counted on the window's thread, with the pictures waiting in the order they
// asked.
struct FrameTurns {
    int out = 0;
    // Holding the owner through a QPointer lets a queued ask be skipped once its animation object
    // has been destroyed.
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

FrameTurns &frameTurns()
{
    static FrameTurns turns;
    return turns;
}

// Runs `ask` (which sends a frame on its way) now when few are out, else once one comes back;
// never once `owner` is gone.
void askForFrame(QObject *owner, std::function<void()> ask)
{
    FrameTurns &turns = frameTurns();
    if (turns.out < kFramesOut) {
        ++turns.out;
        ask();
        return;
    }
    // A queued ask keeps its decoder alive through the shared_ptr it captures, until it runs or
    // forgetGoneTurns drops it.
    turns.waiting.emplace_back(owner, std::move(ask));
}

void frameBack()
{
    FrameTurns &turns = frameTurns();
    --turns.out;
    // Hands freed turns to waiting asks in the order they came. It loops because an ask whose
    // owner is gone is skipped without using a turn.
    while (turns.out < kFramesOut && !turns.waiting.empty()) {
        // Each ask is taken off the queue before it runs.
        auto [owner, ask] = std::move(turns.waiting.front());
        turns.waiting.pop_front();
        if (!owner)
            continue;
        ++turns.out;
        ask();
    }
}

// Drops the turns of pictures that went (and the decoders they hold).
void forgetGoneTurns()
{
    std::erase_if(frameTurns().waiting, [](const auto &entry) { return entry.first.isNull(); });
}

} // namespace

int framesOut()
{
    return frameTurns().out;
}

int framesWaiting()
{
    return int(frameTurns().waiting.size());
}

} // namespace mailpictures

using namespace mailpictures;

namespace {

// Names look like "pn-img:3" for picture 3, "pn-img:3-tile" for its tiled background form, and
// "pn-img:bg-0" for placed background 0.
constexpr QStringView kScheme = u"pn-img";
constexpr QStringView kTileSuffix = u"-tile";
constexpr QStringView kPlacedPrefix = u"bg-";

// "pn-img:bg-2" gives 2. Other schemes, other paths, and an index that is not a number give -1.
int placedIndexOf(const QUrl &name)
{
    if (name.scheme() != kScheme || !name.path().startsWith(kPlacedPrefix))
        return -1;
    bool ok = false;
    const int index = name.path().mid(kPlacedPrefix.size()).toInt(&ok);
    return ok ? index : -1;
}

bool isBackgroundProperty(QStringView name)
{
    return name.compare(u"background", Qt::CaseInsensitive) == 0
           || name.compare(u"background-image", Qt::CaseInsensitive) == 0;
}

// The address inside url( ... ) starting after the parenthesis at `i`; `end` is after ")".
QString urlArgument(QStringView css, qsizetype i, qsizetype &end)
{
    while (i < css.size() && css[i].isSpace())
        ++i;
    QString value;
    // In a quoted address a backslash takes the next character literally. After the closing quote,
    // anything up to ")" is skipped, so `url( "a.png" )` gives "a.png".
    if (i < css.size() && (css[i] == u'"' || css[i] == u'\'')) {
        const QChar quote = css[i++];
        while (i < css.size() && css[i] != quote) {
            if (css[i] == u'\\' && i + 1 < css.size())
                ++i;
            value += css[i++];
        }
        ++i;
        while (i < css.size() && css[i] != u')')
            ++i;
    } else {
        while (i < css.size() && css[i] != u')') {
            if (css[i] == u'\\' && i + 1 < css.size())
                ++i;
            value += css[i++];
        }
    }
    // end is clamped, so an unclosed url( runs to the end of the text.
    end = qMin(css.size(), i + 1);
    return value.trimmed();
}

// A length in pixels ("600px" or "600"), or none.
std::optional<int> pixels(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString text = value->trimmed().toLower();
    if (text.endsWith(u"px"))
        text.chop(2);
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    // Zero, negative and unparseable values give none, and fractions are rounded: "600.4px" gives
    // 600.
    if (!ok || number <= 0)
        return std::nullopt;
    return int(std::lround(number));
}

bool isFull(const std::optional<QString> &width)
{
    // Only exactly "100%" counts, once surrounding space is trimmed.
    return width && width->trimmed() == u"100%";
}

// Qt's document ignores max-width and reads "auto" margins as a fixed inset. A table that is
// "100% wide, at most N pixels" is given its width N (the view narrows it when the pane is
// narrower), and auto margins on both sides become a centred table.
void adoptTableWidth(HtmlNode &table)
{
    InlineStyle style = InlineStyle::of(table);
    if (style.isEmpty())
        return;
    bool changed = false;
    const std::optional<int> maxWidth = pixels(style.value(u"max-width"));
    const std::optional<QString> styleWidth = style.value(u"width");
    // Without a width the table is as wide as its content; max-width then only caps it.
    if (maxWidth && (isFull(styleWidth) || (!styleWidth && isFull(table.attribute(u"width"))))) {
        style.remove(u"width");
        style.remove(u"max-width");
        table.setAttribute(QStringLiteral("width"), QString::number(*maxWidth));
        changed = true;
    }
    const auto isAuto = [&](QStringView name) {
        const std::optional<QString> value = style.value(name);
        return value && value->trimmed().compare(u"auto", Qt::CaseInsensitive) == 0;
    };
    if (isAuto(u"margin-left") && isAuto(u"margin-right")) {
        style.remove(u"margin-left");
        style.remove(u"margin-right");
        // An align attribute the table already has is kept.
        if (!table.attribute(u"align"))
            table.setAttribute(QStringLiteral("align"), QStringLiteral("center"));
        changed = true;
    }
    // The style is written back only when it was changed.
    if (changed)
        style.writeTo(table);
}

} // namespace

// m_blank, a 1×1 transparent image, is the answer for names that refer to no picture and for
// pictures not ready yet.
MailWidgetFactory::MailWidgetFactory(bool allowRemote, QMap<QString, QByteArray> inlineImages,
                                     QObject *parent)
    : QObject(parent), m_allowRemote(allowRemote), m_inlineImages(std::move(inlineImages)),
      m_blank(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    returnLargeBlocksAtOnce();
    m_blank.fill(Qt::transparent);
}

// Aborts downloads still running when the factory goes.
MailWidgetFactory::~MailWidgetFactory()
{
    for (Picture &picture : m_pictures) {
        if (picture.reply)
            picture.reply->abort();
    }
}

// Data URIs are decoded here, asset: and file: addresses are refused, and everything else goes to
// networkSource. A malformed data URI gives nullopt.
std::optional<PictureSource> MailWidgetFactory::imageSource(const QString &url) const
{
    if (url.startsWith(u"data:image/")) {
        std::optional<QByteArray> bytes = dataUriBytes(url);
        if (!bytes)
            return std::nullopt;
        return PictureSource{PictureSource::Kind::bytes, *bytes, {}};
    }
    if (url.startsWith(u"asset:") || url.startsWith(u"file:"))
        return std::nullopt;
    return networkSource(url);
}

std::optional<PictureSource> MailWidgetFactory::networkSource(const QString &url) const
{
    const QString trimmed = url.trimmed();
    const QString lower = trimmed.toLower();
    if (lower.startsWith(u"cid:")) {
        std::optional<QByteArray> bytes = inlineImageFor(m_inlineImages, trimmed);
        if (!bytes)
            return std::nullopt;
        return PictureSource{PictureSource::Kind::bytes, *bytes, {}};
    }
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"//")) {
        if (!m_allowRemote)
            return std::nullopt;
        const QUrl remote(lower.startsWith(u"//") ? QStringLiteral("https:") + trimmed : trimmed);
        const QString scheme = remote.scheme().toLower();
        if (!remote.isValid() || remote.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return std::nullopt;
        return PictureSource{PictureSource::Kind::remote, {}, remote};
    }
    return std::nullopt;
}

std::optional<BackgroundPicture> MailWidgetFactory::background(const QString &url, PictureFit fit,
                                                               PictureRepeat repeat, QPointF alignment) const
{
    std::optional<PictureSource> source;
    // No program picture is offered to mail.
    if (url.startsWith(u"asset:") || url.startsWith(u"file:"))
        return std::nullopt;
    if (url.startsWith(u"data:image/"))
        source = imageSource(url);
    else
        source = networkSource(url);
    if (!source)
        return std::nullopt;
    // A picture that does not repeat, or that has a real fit (cover, contain, fill, fitWidth,
    // fitHeight), is drawn to its box. A repeating picture at its own size (none or scaleDown) is
    // marked tiled with fit none instead.
    if (repeat == PictureRepeat::none || (fit != PictureFit::scaleDown && fit != PictureFit::none))
        return BackgroundPicture{*source, fit, repeat, false, alignment};
    return BackgroundPicture{*source, PictureFit::none, repeat, true, alignment};
}

QUrl MailWidgetFactory::pictureName(int id, bool background)
{
    QString name = kScheme.toString() + u':' + QString::number(id);
    if (background)
        name += kTileSuffix;
    return QUrl(name);
}

QUrl MailWidgetFactory::placedName(int index)
{
    return QUrl(kScheme.toString() + u':' + kPlacedPrefix.toString() + QString::number(index));
}

QString MailWidgetFactory::backgroundName(const BackgroundPicture &picture)
{
    // The picture is registered as a background, which decodeCarriedBackgrounds looks for.
    const int id = pictureFor(picture.source, true);
    // The text engine repeats every background both ways from its box's top left.
    if (picture.tiled && picture.repeat == PictureRepeat::both) {
        // tileUsed makes finish build the tiled image for this picture.
        m_pictures[id - 1].tileUsed = true;
        return pictureName(id, true).toString();
    }
    // Every use gets its own Placed entry, even when the same picture is used by two boxes,
    // because each box is drawn separately.
    Placed placed;
    placed.picture = id;
    placed.fit = picture.fit;
    placed.repeat = picture.repeat;
    placed.alignment = picture.alignment;
    placed.standIn = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    placed.standIn.fill(Qt::transparent);
    m_placed.push_back(std::move(placed));
    return placedName(int(m_placed.size()) - 1).toString();
}

int MailWidgetFactory::placedFor(qint64 textureKey) const
{
    for (int i = 0; i < int(m_placed.size()); ++i) {
        const Placed &placed = m_placed[i];
        if (placed.standIn.cacheKey() == textureKey
            || (!placed.standInPixmap.isNull() && placed.standInPixmap.cacheKey() == textureKey)
            || (!placed.placed.isNull() && placed.placed.cacheKey() == textureKey))
            return i;
    }
    return -1;
}

// Draws a placed background for a measured box. It returns false when the index or box is invalid,
// the picture is not ready, or the box is unchanged, so true always means a new pixmap.
bool MailWidgetFactory::place(int index, QSize box)
{
    if (index < 0 || index >= int(m_placed.size()) || box.isEmpty())
        return false;
    Placed &placed = m_placed[index];
    const Picture &picture = m_pictures[placed.picture - 1];
    if (picture.state != Picture::State::ready || box == placed.box)
        return false;
    placed.box = box;
    // The area is computed in qint64 so that a large box cannot overflow int. Above
    // kMaxPlacedPixels no full-size image is drawn: the tiled frame stands in, without fit or
    // alignment.
    if (qint64(box.width()) * box.height() > kMaxPlacedPixels)
        placed.placed = QPixmap::fromImage(tile(picture.frame, PictureRepeat::both));
    else
        placed.placed = QPixmap::fromImage(
            placeBackground(picture.frame, box, placed.fit, placed.repeat, placed.alignment));
    return true;
}

// Gives 0 for other schemes and paths that are not numbers, and sets *background for "-tile"
// names.
int MailWidgetFactory::idOf(const QUrl &name, bool *background)
{
    if (name.scheme() != kScheme)
        return 0;
    QString path = name.path();
    *background = path.endsWith(kTileSuffix);
    if (*background)
        path.chop(kTileSuffix.size());
    bool ok = false;
    const int id = path.toInt(&ok);
    return ok ? id : 0;
}

int MailWidgetFactory::pictureFor(const PictureSource &source, bool background)
{
    // One picture per address (or per carried bytes), however often the message uses it.
    const QString key = source.kind == PictureSource::Kind::remote
                            ? source.url.toString()
                            : QStringLiteral("bytes:") + QString::number(qHash(source.bytes))
                                  + u':' + QString::number(source.bytes.size());
    auto found = m_byAddress.constFind(key);
    if (found != m_byAddress.constEnd()) {
        // Reusing a picture as a background marks the existing entry, so its first use as an img
        // does not hide that.
        m_pictures[found.value() - 1].background |= background;
        return found.value();
    }
    Picture picture;
    picture.address = source.kind == PictureSource::Kind::remote ? source.url.toString() : key;
    picture.source = source;
    picture.background = background;
    m_pictures.push_back(std::move(picture));
    // Ids are the index plus one. m_pictures only grows, so an id stays valid for the factory's
    // life.
    const int id = int(m_pictures.size());
    m_byAddress.insert(key, id);
    return id;
}

QString MailWidgetFactory::adoptCss(QStringView css)
{
    // Each url() becomes a picture name when it is the value of background or
    // background-image, and "none" anywhere else (fonts, cursors, list markers, imports).
    QString out;
    out.reserve(css.size());
    QString property;
    bool inValue = false;
    // segment is where the current declaration starts. block is where the current rule body
    // starts, so that a background's layout can be read from the declarations around it.
    qsizetype segment = 0;
    qsizetype block = 0;
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        // Comments are copied unchanged, so a url( inside one is left alone.
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            const qsizetype stop = end < 0 ? css.size() : end + 2;
            out += css.mid(i, stop - i);
            i = stop;
            continue;
        }
        // Strings are copied as they are, up to the matching quote or a newline, with backslash
        // escapes skipped.
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < css.size() && css[j] != c && css[j] != u'\n') {
                if (css[j] == u'\\')
                    ++j;
                ++j;
            }
            j = qMin(css.size(), j + 1);
            out += css.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u';' || c == u'{' || c == u'}') {
            property.clear();
            inValue = false;
            segment = i + 1;
            if (c != u';')
                block = i + 1;
            out += c;
            ++i;
            continue;
        }
        // Only the first colon splits a declaration, so a colon inside the value, as in "https:",
        // stays part of the value.
        if (c == u':' && !inValue) {
            property = css.mid(segment, i - segment).trimmed().toString();
            inValue = true;
            out += c;
            ++i;
            continue;
        }
        // "url(" is taken only where a word starts, so "myurl(" or "x-url(" is not rewritten.
        if ((c == u'u' || c == u'U') && css.mid(i, 4).compare(u"url(", Qt::CaseInsensitive) == 0
            && (i == 0 || !(css[i - 1].isLetterOrNumber() || css[i - 1] == u'-'))) {
            qsizetype end = 0;
            const QString address = urlArgument(css, i + 4, end);
            std::optional<BackgroundPicture> picture;
            if (inValue && isBackgroundProperty(property)) {
                // The layout is read from the whole block up to the next "}", so later
                // declarations count too: "background:url(a.png);background-size:cover" gives fit
                // cover.
                const qsizetype close = css.indexOf(u'}', i);
                const BackgroundLayout layout =
                    backgroundLayout(css.mid(block, (close < 0 ? css.size() : close) - block));
                picture = background(address, layout.fit, layout.repeat, layout.alignment);
            }
            // Anything that is not an accepted background picture becomes "none", which leaves no
            // raw url() in the output.
            if (picture)
                out += QStringLiteral("url(") + backgroundName(*picture) + u')';
            else
                out += QStringLiteral("none");
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

namespace {

// A parse error gives an empty document, so adoption always has a tree to work on.
std::shared_ptr<HtmlDocument> parsedOrEmpty(const QString &preparedHtml)
{
    try {
        return HtmlDocument::parse(preparedHtml);
    } catch (const HtmlParseError &) {
        return HtmlDocument::parse(QString());
    }
}

} // namespace

QString MailWidgetFactory::adopt(const QString &preparedHtml)
{
    return adopt(parsedOrEmpty(preparedHtml));
}

QString MailWidgetFactory::adopt(std::shared_ptr<HtmlDocument> document)
{
    adoptTree(std::move(document));
    return m_document->toHtml();
}

QStringList MailWidgetFactory::adoptInPieces(const QString &preparedHtml, int pieces)
{
    return adoptInPieces(parsedOrEmpty(preparedHtml), pieces);
}

QStringList MailWidgetFactory::adoptInPieces(std::shared_ptr<HtmlDocument> document, int pieces)
{
    adoptTree(std::move(document));
    return mailHtmlPieces(*m_document, pieces);
}

void MailWidgetFactory::adoptTree(std::shared_ptr<HtmlDocument> document)
{
    // Only m_images is reset here. m_pictures and m_placed keep their entries, so names handed out
    // earlier still resolve.
    m_images.clear();
    m_document = std::move(document);
    HtmlNode *root = m_document->root();
    // Visits every node of the tree in document order.
    for (HtmlNode *n = root->firstChild(); n; n = n->nextInOrder(root)) {
        if (!n->isElement())
            continue;
        if (n->hasTag(u"table"))
            adoptTableWidth(*n);
        if (n->hasTag(u"img")) {
            const std::optional<QString> src = n->attribute(u"src");
            std::optional<PictureSource> source;
            if (src)
                source = imageSource(*src);
            if (source) {
                const int id = pictureFor(*source, false);
                n->setAttribute(QStringLiteral("src"), pictureName(id).toString());
                // Each img node is remembered with its id. html() uses this for failure text, and
                // finish uses it to decide whether a picture plays.
                m_images.emplace_back(n, id);
            } else {
                // A refused picture keeps its place, empty.
                n->setAttribute(QStringLiteral("src"), pictureName(0).toString());
            }
            // srcset is removed, so only the rewritten src remains as the picture's address.
            n->removeAttribute(u"srcset");
        }
        if (const std::optional<QString> address = n->attribute(u"background")) {
            // The attribute takes its layout from the element's style.
            const BackgroundLayout layout = backgroundLayout(n->attribute(u"style").value_or(QString()));
            const std::optional<BackgroundPicture> picture =
                background(address->trimmed(), layout.fit, layout.repeat, layout.alignment);
            if (picture)
                n->setAttribute(QStringLiteral("background"), backgroundName(*picture));
            else
                n->removeAttribute(u"background");
        }
        if (const std::optional<QString> style = n->attribute(u"style")) {
            if (style->contains(u"url(", Qt::CaseInsensitive))
                n->setAttribute(QStringLiteral("style"), adoptCss(*style));
        }
        if (n->hasTag(u"style")) {
            const QString css = n->textContent();
            if (css.contains(u"url(", Qt::CaseInsensitive)) {
                // The style element's content is replaced by a single text node holding the
                // rewritten CSS.
                while (n->firstChild())
                    n->firstChild()->remove();
                n->appendChild(m_document->createText(adoptCss(css)));
            }
        }
    }
}

// Decodes, synchronously, every background carried as bytes that has not started yet, so an import
// that follows finds frames ready. m_answering suppresses pictureReady during the loop.
void MailWidgetFactory::decodeCarriedBackgrounds()
{
    m_answering = true;
    for (int id = 1; id <= int(m_pictures.size()); ++id) {
        Picture &picture = m_pictures[id - 1];
        if (picture.background && picture.state == Picture::State::idle
            && picture.source.kind == PictureSource::Kind::bytes) {
            picture.state = Picture::State::loading;
            FirstFrame first = decodeFirstFrame(picture.source.bytes);
            first.animated = false; // this may run on a worker, where nothing may start playing
            finish(id, std::move(first), {});
        }
    }
    m_answering = false;
}

QString MailWidgetFactory::html() const
{
    if (!m_document)
        return {};
    // With no failures the tree is serialised as it is.
    if (m_failures == 0)
        return m_document->toHtml();
    // Swapped in, serialised, and swapped back, so the failures can grow later.
    std::vector<std::pair<HtmlNode *, HtmlNode *>> swapped;
    for (const auto &[image, id] : m_images) {
        // Images already taken out of the tree are skipped. A failed img with alt "Logo"
        // serialises as the text "Logo".
        if (m_pictures[id - 1].state != Picture::State::failed || !image->parent())
            continue;
        HtmlNode *text = m_document->createText(
            failureText(image->attribute(u"alt").value_or(QString()),
                        image->attribute(u"title").value_or(QString())));
        image->parent()->insertBefore(text, image);
        image->remove();
        swapped.emplace_back(image, text);
    }
    const QString out = m_document->toHtml();
    for (const auto &[image, text] : swapped) {
        text->parent()->insertBefore(image, text);
        text->remove();
    }
    return out;
}

// Addresses come in id order, id n at index n - 1. A picture carried as bytes shows its key
// instead of an address.
QStringList MailWidgetFactory::pictureAddresses() const
{
    QStringList addresses;
    for (const Picture &picture : m_pictures)
        addresses.append(picture.address);
    return addresses;
}

// Uses the same lookup as loadResource, but never starts a load.
QImage MailWidgetFactory::frame(const QUrl &name) const
{
    const int placedIndex = placedIndexOf(name);
    if (placedIndex >= 0 && placedIndex < int(m_placed.size()))
        return m_placed[placedIndex].standIn;
    bool background = false;
    const int id = idOf(name, &background);
    if (id <= 0 || id > int(m_pictures.size()))
        return {};
    const Picture &picture = m_pictures[id - 1];
    return background ? picture.tiled : picture.frame;
}

QVariant MailWidgetFactory::loadResource(int type, const QUrl &name)
{
    // Any resource other than an image is answered with an empty string.
    if (type != QTextDocument::ImageResource)
        return QVariant::fromValue(QStringLiteral(""));
    const int placedIndex = placedIndexOf(name);
    if (placedIndex >= 0 && placedIndex < int(m_placed.size())) {
        Placed &placed = m_placed[placedIndex];
        // The first request for a placed background starts loading its picture.
        if (m_pictures[placed.picture - 1].state == Picture::State::idle) {
            m_answering = true;
            start(placed.picture);
            m_answering = false;
        }
        // Once place has run, the drawn pixmap is the answer.
        if (!placed.placed.isNull())
            return QVariant::fromValue(placed.placed);
        // A pixmap, so that the engine keeps this very one (and its cache key) as the texture.
        if (placed.standInPixmap.isNull())
            placed.standInPixmap = QPixmap::fromImage(placed.standIn);
        return QVariant::fromValue(placed.standInPixmap);
    }
    bool background = false;
    const int id = idOf(name, &background);
    // Unknown ids, including 0 for refused pictures, get the blank image.
    if (id <= 0 || id > int(m_pictures.size()))
        return QVariant::fromValue(m_blank);
    Picture &picture = m_pictures[id - 1];
    if (picture.state == Picture::State::idle) {
        // A picture decoded at once is answered here, without a signal.
        m_answering = true;
        start(id);
        m_answering = false;
    }
    if (picture.state == Picture::State::ready) {
        // On the window's thread the text engine turns a background into a pixmap, a new one
        // each time: one pixmap for all, so that the cells share one format, as they do when
        // the document is built off the window's thread from the one image.
        if (background && !picture.tiled.isNull() && QThread::currentThread() == qApp->thread()) {
            if (picture.tiledPixmap.isNull())
                picture.tiledPixmap = QPixmap::fromImage(picture.tiled);
            return QVariant::fromValue(picture.tiledPixmap);
        }
        const QImage &frame = background ? picture.tiled : picture.frame;
        if (!frame.isNull())
            return QVariant::fromValue(frame);
    }
    // A picture that is loading or has failed shows as blank.
    return QVariant::fromValue(m_blank);
}

void MailWidgetFactory::start(int id)
{
    Picture &picture = m_pictures[id - 1];
    // The state is set to loading first, so a repeated request does not start a second load.
    picture.state = Picture::State::loading;
    if (picture.source.kind == PictureSource::Kind::bytes) {
        decode(id, picture.source.bytes);
        return;
    }
    if (!m_allowRemote) {
        fail(id);
        return;
    }
    // The network manager is created on first need, as a child of the factory.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(picture.source.url);
    // Redirects are followed only when they do not go from https to http, and at most
    // kMaxRedirects times.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    picture.reply = reply;
    // Aborts once the announced or received size exceeds kMaxDownloadBytes. The abort ends the
    // reply with an error, which leads to fail.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, id, reply] {
        reply->deleteLater();
        // The scheme is checked again on the reply's final URL, so a redirect cannot end on
        // another scheme.
        const QString scheme = reply->url().scheme();
        if (reply->error() != QNetworkReply::NoError || (scheme != u"http" && scheme != u"https")) {
            fail(id);
            return;
        }
        decode(id, reply->readAll());
    });
}

void MailWidgetFactory::decode(int id, QByteArray bytes)
{
    // Small payloads are decoded on the calling thread. Inside loadResource that means m_answering
    // is set, so the answer itself carries the frame and no signal is sent.
    if (bytes.size() <= kDecodeInPlaceBytes) {
        finish(id, decodeFirstFrame(bytes), bytes);
        return;
    }
    // Larger payloads are decoded on the global pool. The watcher, a child of the factory,
    // delivers the result on the factory's thread; no result gives an empty FirstFrame, which
    // fails. The bytes are kept for play.
    auto promise = std::make_shared<QPromise<FirstFrame>>();
    auto *watcher = new QFutureWatcher<FirstFrame>(this);
    connect(watcher, &QFutureWatcher<FirstFrame>::finished, this, [this, id, watcher, bytes] {
        watcher->deleteLater();
        finish(id, watcher->future().resultCount() > 0 ? watcher->result() : FirstFrame{}, bytes);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(decodeFirstFrame(bytes));
        promise->finish();
    });
}

void MailWidgetFactory::finish(int id, FirstFrame first, const QByteArray &bytes)
{
    if (first.frame.isNull()) {
        fail(id);
        return;
    }
    Picture &picture = m_pictures[id - 1];
    picture.state = Picture::State::ready;
    picture.frame = std::move(first.frame);
    // The tiled image is built only when backgroundName asked for this picture's tiled form.
    picture.tiled = picture.tileUsed ? tile(picture.frame, PictureRepeat::both) : QImage();
    // The old pixmap is dropped, so loadResource makes a fresh one from the new tiled image.
    picture.tiledPixmap = QPixmap();
    // Inside loadResource the answer already carries the picture, so the signal is sent only for
    // loads that finish later.
    if (!m_answering)
        Q_EMIT pictureReady(pictureName(id), pictureName(id, true), picture.background);
    // Pictures only a background uses never play: a background shows its first frame.
    if (first.animated && m_images.end() != std::find_if(m_images.begin(), m_images.end(),
                                                          [id](const auto &image) { return image.second == id; }))
        play(id, first.delayMs, bytes);
}

void MailWidgetFactory::play(int id, int delayMs, const QByteArray &bytes)
{
    // The animation's timer and its one watcher die with it, so nothing arrives once it is gone;
    // a frame still being decoded then finishes into nothing.
    auto *animation = new QObject(this);
    m_pictures[id - 1].animation = animation;
    auto decoder = std::make_shared<FrameDecoder>(bytes);
    auto *timer = new QTimer(animation);
    timer->setSingleShot(true);
    // Whether this picture has a frame out; one going with its view gives its turn back.
    auto out = std::make_shared<bool>(false);
    // This connection has no context object, so it runs whenever the animation is deleted. It
    // returns the turn of any frame still out, and drops queued asks whose owners are gone.
    connect(animation, &QObject::destroyed, [out] {
        if (std::exchange(*out, false))
            frameBack();
        forgetGoneTurns();
    });
    // One watcher for every frame: a new future in it lets the last one's result go.
    auto *watcher = new QFutureWatcher<FrameDecoder::Next>(animation);
    connect(watcher, &QFutureWatcher<FrameDecoder::Next>::finished, animation,
            [this, id, animation, watcher, timer, out] {
        if (std::exchange(*out, false))
            frameBack();
        // No result, or a null frame, means the picture has played out or broken.
        FrameDecoder::Next next = watcher->future().resultCount() > 0 ? watcher->result() : FrameDecoder::Next{};
        if (next.frame.isNull()) {
            // Played out: the last frame stays.
            animation->deleteLater();
            return;
        }
        // The frame it replaces goes at once (the view drops its copy on the signal).
        m_pictures[id - 1].frame = std::move(next.frame);
        Q_EMIT frameChanged(pictureName(id));
        // The timer for the next frame starts only after this frame is shown, so each picture has
        // at most one frame being decoded.
        timer->start(next.delayMs);
    });
    // On timeout the picture asks for a turn. The ask may run later, from frameBack, when another
    // frame comes back.
    connect(timer, &QTimer::timeout, animation, [decoder, watcher, animation, out] {
        askForFrame(animation, [decoder, watcher, out] {
            *out = true;
            auto promise = std::make_shared<QPromise<FrameDecoder::Next>>();
            watcher->setFuture(promise->future());
            promise->start();
            // The shown frame's time is up before the next is decoded, so at most one decoded
            // frame waits beside the shown one, and only while it is on its way.
            framePool().start([promise, decoder] {
                promise->addResult(decoder->next());
                promise->finish();
            });
        });
    });
    // The first frame shows for its own delay before the second is asked for.
    timer->start(delayMs);
}

// Counts the pictures whose animation pointer is set.
int MailWidgetFactory::playingAnimations() const
{
    int playing = 0;
    for (const Picture &picture : m_pictures)
        playing += picture.animation ? 1 : 0;
    return playing;
}

// Failing twice has no effect, so m_failures counts each failed picture once. A non-zero count
// makes html() put failure text in place of the failed images.
void MailWidgetFactory::fail(int id)
{
    Picture &picture = m_pictures[id - 1];
    if (picture.state == Picture::State::failed)
        return;
    picture.state = Picture::State::failed;
    ++m_failures;
    Q_EMIT pictureFailed(pictureName(id));
}

} // namespace pelnor
