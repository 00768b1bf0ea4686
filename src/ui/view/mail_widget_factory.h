#pragma once
// Where the message view's pictures come from. The rules are pure functions: pictures carried in
// the message (cid: parts, data: URIs) always load, network pictures only when allowed, local
// files and program resources never; every picture is decoded within 800 x 2000 pixels; small
// repeating backgrounds are composed into larger tiles.
//
// MailWidgetFactory is the resource hook of one HTML view. The document never sees a message's
// own addresses: adopt() renames every picture to an opaque "pn-img:N" (so the text engine has no
// file name to look up on disk) and drops every url() that is not a background. The hook answers
// every image request with a valid picture (a transparent pixel while one is refused, loading or
// failed) and every other request with an empty one, so the text engine never falls back to
// reading files or decoding data itself.

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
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
// The bytes of the inline picture that a "cid:" address names, or none.
std::optional<QByteArray> inlineImageFor(const QMap<QString, QByteArray> &inlineImages,
                                         const QString &url);
// The bytes of a "data:image/..." address, or none when it cannot be decoded.
std::optional<QByteArray> dataUriBytes(const QString &url);
// What a picture that failed shows in its place: the alt text, else the title, else "❌".
QString failureText(const QString &alt, const QString &title);
// Decodes within the cap; a null picture when the bytes are no picture or too large to decode.
QImage decodeCapped(const QByteArray &bytes);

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
                                                PictureRepeat repeat) const;

    // --- the hook ---
    // The HTML the document gets for this prepared HTML (pictures renamed, other url()s gone).
    QString adopt(const QString &preparedHtml);
    // The same for the prepared HTML's own document, which the factory takes and changes.
    QString adopt(std::shared_ptr<HtmlDocument> document);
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

    // The document's name of a picture, as an img or as a background.
    static QUrl pictureName(int id, bool background = false);

Q_SIGNALS:
    // A picture's frame arrived under these names; a background needs the document built again.
    void pictureReady(QUrl imageName, QUrl backgroundName, bool background);
    // A picture failed; the view shows html() again.
    void pictureFailed(QUrl name);

private:
    struct Picture {
        QString address;
        PictureSource source;
        bool background = false;
        enum class State { idle, loading, ready, failed } state = State::idle;
        QImage frame;
        QImage tiled; // the frame as a background tile, made once
        QPointer<QNetworkReply> reply;
    };

    int pictureFor(const PictureSource &source, bool background);
    static int idOf(const QUrl &name, bool *background);
    QString adoptCss(QStringView css);
    void start(int id);
    void decode(int id, QByteArray bytes);
    void finish(int id, QImage frame);
    void fail(int id);

    bool m_allowRemote;
    QMap<QString, QByteArray> m_inlineImages;
    std::shared_ptr<HtmlDocument> m_document;
    // Every img element with its picture id, for the failure texts.
    std::vector<std::pair<HtmlNode *, int>> m_images;
    std::vector<Picture> m_pictures; // id - 1
    QMap<QString, int> m_byAddress;
    QNetworkAccessManager *m_network = nullptr;
    int m_failures = 0;
    bool m_answering = false;
    QImage m_blank;
};

} // namespace pelnor
