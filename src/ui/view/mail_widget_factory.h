#pragma once
// Where the message view's pictures come from. The rules are pure functions: pictures carried in
// the message (cid: parts, data: URIs) always load, network pictures only when allowed, local
// files and program resources never; every picture is decoded within 800 x 2000 pixels; small
// repeating backgrounds are composed into larger tiles; a background that does not repeat both
// ways at its own size is drawn for its box (placed), since the text engine knows only that one.
//
// MailWidgetFactory is the resource hook of one HTML view. The document never sees a message's
// own addresses: adopt() renames every picture to an opaque "pn-img:N" (so the text engine has no
// file name to look up on disk) and drops every url() that is not a background. The hook answers
// every image request with a valid picture (a transparent pixel while one is refused, loading or
// failed) and every other request with an empty one, so the text engine never falls back to
// reading files or decoding data itself.
//
// An animated picture plays in its img: each next frame is decoded on the frame pool when the
// shown one's time is up, capped like the first, and replaces it; the factory holds one frame per
// picture. Backgrounds keep their first frame. Playing stops with the factory, that is when its
// view goes.

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QThreadPool;
class QNetworkReply;

namespace pelnor {

class HtmlDocument;
class HtmlNode;

enum class PictureRepeat { none, both, x, y };
enum class PictureFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };

// A picture the rules let load: bytes carried in the message, or an address to fetch.
struct PictureSource {
    enum class Kind { bytes, remote };
    Kind kind = Kind::bytes;
    QByteArray bytes;
    QUrl url;

    friend bool operator==(const PictureSource &, const PictureSource &) = default;
};

struct BackgroundPicture {
    PictureSource source;
    PictureFit fit = PictureFit::none;
    PictureRepeat repeat = PictureRepeat::both;
    bool tiled = false; // composed into a tile of at least 256 pixels along each repeating axis
    // Where the picture stands in its box, as shares of the room left over (0, 0: top left).
    QPointF alignment;

    friend bool operator==(const BackgroundPicture &, const BackgroundPicture &) = default;
};

namespace mailpictures {

inline constexpr int kMaxWidth = 800;
inline constexpr int kMaxHeight = 2000;
inline constexpr int kMinTile = 256;
// Above this, decoding goes off the main thread.
inline constexpr qsizetype kDecodeInPlaceBytes = 64 * 1024;
// A network picture larger than this is dropped (and shows its failure text).
inline constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;
inline constexpr int kTransferTimeoutMs = 30000;
inline constexpr int kMaxRedirects = 5;
// Decoders refuse pictures whose full size would take more memory than this.
inline constexpr int kAllocationLimitMb = 128;

// The size a picture is decoded at: within 800 x 2000, aspect kept, never enlarged.
QSize capped(QSize size);
// The picture repeated into a tile of at least 256 pixels along each repeating axis that is
// shorter; unchanged when none is.
QImage tile(const QImage &frame, PictureRepeat repeat);
// How a declaration block ("background: url(x) center / cover no-repeat; ...") lays out its
// background: background-repeat, background-size and background-position, longhands or within
// the shorthand, the later winning. Sizes other than cover, contain, 100% (either axis) and auto
// keep the picture at its own size; lengths in background-position count as 0.
struct BackgroundLayout {
    PictureFit fit = PictureFit::none;
    PictureRepeat repeat = PictureRepeat::both;
    QPointF alignment;
    friend bool operator==(const BackgroundLayout &, const BackgroundLayout &) = default;
};
BackgroundLayout backgroundLayout(QStringView declarations);
// The background of a box of this size as the text engine paints it from the box's top left:
// the frame fitted, aligned and repeated as asked, transparent where it does not reach.
QImage placeBackground(const QImage &frame, QSize box, PictureFit fit, PictureRepeat repeat,
                       QPointF alignment);
// A box larger than this keeps the picture's plain tile instead (memory).
inline constexpr qint64 kMaxPlacedPixels = qint64(kMaxWidth) * kMaxHeight;

// The bytes of the inline picture that a "cid:" address names, or none.
std::optional<QByteArray> inlineImageFor(const QMap<QString, QByteArray> &inlineImages,
                                         const QString &url);
// The bytes of a "data:image/..." address, or none when it cannot be decoded.
std::optional<QByteArray> dataUriBytes(const QString &url);
// What a picture that failed shows in its place: the alt text, else the title, else "❌".
QString failureText(const QString &alt, const QString &title);
// Decodes within the cap; a null picture when the bytes are no picture or too large to decode.
QImage decodeCapped(const QByteArray &bytes);

// The first frame within the cap, and whether more frames follow it.
struct FirstFrame {
    QImage frame;
    bool animated = false;
    int delayMs = 0; // how long the frame stands when animated
};
FirstFrame decodeFirstFrame(const QByteArray &bytes);
// How long a frame stands: what the picture says, except that a delay of 10 ms or less (which
// many pictures give meaning "as fast as possible") stands 100 ms, as browsers do.
int frameDelay(int delayMs);
// Has blocks as large as a frame given back to the system when freed, so that a released frame
// no longer counts in the program's memory (once per process; the factory calls it).
void returnLargeBlocksAtOnce();
// Frame decoders alive in the process, including one still finishing a frame on a worker
// after its view went (for tests).
int liveFrameDecoders();
// The threads that decode the frames after the first. A frame on its way (being decoded, or
// decoded and not shown yet) holds a second picture's worth of pixels beside the shown one, so
// few are out at once, whatever the number of pictures and views: the memory of many playing
// pictures stays near one frame each, and they leave the other cores alone. A picture whose time
// is up while all are out waits its turn (its frame stands a little longer).
QThreadPool &framePool();
inline constexpr int kFrameThreads = 2;
inline constexpr int kFramesOut = 2 * kFrameThreads;
// Frames asked for and not shown yet, and pictures waiting to ask (for tests).
int framesOut();
int framesWaiting();

} // namespace mailpictures

class MailWidgetFactory : public QObject
{
    Q_OBJECT
public:
    MailWidgetFactory(bool allowRemote, QMap<QString, QByteArray> inlineImages,
                      QObject *parent = nullptr);
    ~MailWidgetFactory() override;

    bool allowRemote() const { return m_allowRemote; }
    const QMap<QString, QByteArray> &inlineImages() const { return m_inlineImages; }

    // --- the rules ---
    // An img tag's picture, by its address as written.
    std::optional<PictureSource> imageSource(const QString &url) const;
    // cid: parts from the inline map; http, https and "//" (over https) only when allowed.
    std::optional<PictureSource> networkSource(const QString &url) const;
    std::optional<BackgroundPicture> background(const QString &url, PictureFit fit,
                                                PictureRepeat repeat, QPointF alignment = {}) const;

    // --- the hook ---
    // The HTML the document gets for this prepared HTML (pictures renamed, other url()s gone).
    QString adopt(const QString &preparedHtml);
    // The same for the prepared HTML's own document, which the factory takes and changes.
    QString adopt(std::shared_ptr<HtmlDocument> document);
    // The same in at most `pieces` pieces, for an import side by side (mailHtmlPieces).
    QStringList adoptInPieces(const QString &preparedHtml, int pieces);
    QStringList adoptInPieces(std::shared_ptr<HtmlDocument> document, int pieces);
    // Decodes at once the backgrounds the message carries itself, which the text engine reads
    // while it builds the document (for a document built off the window's thread).
    void decodeCarriedBackgrounds();
    // The adopted HTML again, with each failed picture replaced by its failure text.
    QString html() const;
    // The answer to every resource request of the document.
    QVariant loadResource(int type, const QUrl &name);
    // The decoded frame of a picture, when it has one.
    QImage frame(const QUrl &name) const;
    // Addresses the picture names were made for, in order (for tests).
    QStringList pictureAddresses() const;
    bool hasFailures() const { return m_failures > 0; }
    // Animated pictures still playing.
    int playingAnimations() const;

    // The document's name of a picture, as an img or as a background.
    static QUrl pictureName(int id, bool background = false);

    // Backgrounds that need the size of their box (any that is not repeated both ways at its
    // own size): the document first gets a transparent stand-in for each; the view measures the
    // boxes the stand-ins are painted in and has each placed for its box.
    int placedCount() const { return int(m_placed.size()); }
    static QUrl placedName(int index);
    // The placed background a painted texture belongs to (its stand-in or its placed picture,
    // by cache key), or -1.
    int placedFor(qint64 textureKey) const;
    // Places background `index` for a box of this size; false when nothing changed (the same
    // box, or its picture not decoded yet).
    bool place(int index, QSize box);

Q_SIGNALS:
    // A picture's frame arrived under these names; a background needs the document built again.
    void pictureReady(QUrl imageName, QUrl backgroundName, bool background);
    // A picture failed; the view shows html() again.
    void pictureFailed(QUrl name);
    // The next frame of an animated picture replaced the one under this name (same size).
    void frameChanged(QUrl imageName);

private:
    struct Picture {
        QString address;
        PictureSource source;
        bool background = false;
        bool tileUsed = false; // shown through its shared tile
        enum class State { idle, loading, ready, failed } state = State::idle;
        QImage frame;
        QImage tiled; // the frame as a background tile, made once
        QPixmap tiledPixmap; // the same for a document on the window's thread, made when asked
        QPointer<QNetworkReply> reply;
        QPointer<QObject> animation; // while it plays
    };

    struct Placed {
        int picture = 0;
        PictureFit fit = PictureFit::none;
        PictureRepeat repeat = PictureRepeat::both;
        QPointF alignment;
        QSize box;
        QImage standIn;         // what a document built off the window's thread holds
        QPixmap standInPixmap;  // what one built on it holds
        QPixmap placed;
    };

    int pictureFor(const PictureSource &source, bool background);
    // The document's name for this background, shared or placed.
    QString backgroundName(const BackgroundPicture &picture);
    static int idOf(const QUrl &name, bool *background);
    QString adoptCss(QStringView css);
    // Renames the pictures of the document, which the factory keeps.
    void adoptTree(std::shared_ptr<HtmlDocument> document);
    void start(int id);
    void decode(int id, QByteArray bytes);
    // The bytes are kept only while an animated picture plays.
    void finish(int id, mailpictures::FirstFrame first, const QByteArray &bytes);
    void play(int id, int delayMs, const QByteArray &bytes);
    void fail(int id);

    bool m_allowRemote;
    QMap<QString, QByteArray> m_inlineImages;
    std::shared_ptr<HtmlDocument> m_document;
    // Every img element with its picture id, for the failure texts.
    std::vector<std::pair<HtmlNode *, int>> m_images;
    std::vector<Picture> m_pictures; // id - 1
    std::vector<Placed> m_placed;
    QMap<QString, int> m_byAddress;
    QNetworkAccessManager *m_network = nullptr;
    int m_failures = 0;
    bool m_answering = false;
    QImage m_blank;
};

} // namespace pelnor
