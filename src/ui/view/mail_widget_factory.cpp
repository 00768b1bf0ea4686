#include "ui/view/mail_widget_factory.h"

#include "html/html_document.h"
#include "html/html_node.h"
#include "html/inline_style.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPromise>
#include <QTextDocument>
#include <QThreadPool>

#include <cmath>

namespace pelnor {

namespace mailpictures {

QSize capped(QSize size)
{
    if (size.isEmpty())
        return size;
    if (size.width() <= kMaxWidth && size.height() <= kMaxHeight)
        return size;
    return size.scaled(QSize(kMaxWidth, kMaxHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage tile(const QImage &frame, PictureRepeat repeat)
{
    if (frame.isNull())
        return frame;
    const bool alongX = repeat == PictureRepeat::both || repeat == PictureRepeat::x;
    const bool alongY = repeat == PictureRepeat::both || repeat == PictureRepeat::y;
    const int w = frame.width();
    const int h = frame.height();
    const int nx = alongX && w < kMinTile ? (kMinTile + w - 1) / w : 1;
    const int ny = alongY && h < kMinTile ? (kMinTile + h - 1) / h : 1;
    if (nx == 1 && ny == 1)
        return frame;
    QImage out(w * nx, h * ny, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(out.rect(), QBrush(frame));
    }
    out.setDevicePixelRatio(frame.devicePixelRatio());
    return out;
}

std::optional<QByteArray> inlineImageFor(const QMap<QString, QByteArray> &inlineImages,
                                         const QString &url)
{
    QString id = url.trimmed().mid(4).trimmed();
    const QByteArray encoded = id.toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    // Percent escapes that do not form UTF-8 leave the text as it was.
    const QString text = QString::fromUtf8(decoded);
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
    compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString failureText(const QString &alt, const QString &title)
{
    if (!alt.trimmed().isEmpty())
        return alt;
    if (!title.trimmed().isEmpty())
        return title;
    return QStringLiteral("❌");
}

QImage decodeCapped(const QByteArray &bytes)
{
    static const bool limited = [] {
        QImageReader::setAllocationLimit(kAllocationLimitMb);
        return true;
    }();
    Q_UNUSED(limited);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize target = capped(size);
        if (target != size)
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

} // namespace mailpictures

using namespace mailpictures;

namespace {

constexpr QStringView kScheme = u"pn-img";
constexpr QStringView kTileSuffix = u"-tile";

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
    if (!ok || number <= 0)
        return std::nullopt;
    return int(std::lround(number));
}

bool isFull(const std::optional<QString> &width)
{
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
        if (!table.attribute(u"align"))
            table.setAttribute(QStringLiteral("align"), QStringLiteral("center"));
        changed = true;
    }
    if (changed)
        style.writeTo(table);
}

} // namespace

MailWidgetFactory::MailWidgetFactory(bool allowRemote, QMap<QString, QByteArray> inlineImages,
                                     QObject *parent)
    : QObject(parent), m_allowRemote(allowRemote), m_inlineImages(std::move(inlineImages)),
      m_blank(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    m_blank.fill(Qt::transparent);
}

MailWidgetFactory::~MailWidgetFactory()
{
    for (Picture &picture : m_pictures) {
        if (picture.reply)
            picture.reply->abort();
    }
}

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
                                                               PictureRepeat repeat) const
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
    if (repeat == PictureRepeat::none || (fit != PictureFit::scaleDown && fit != PictureFit::none))
        return BackgroundPicture{*source, fit, repeat, false};
    return BackgroundPicture{*source, PictureFit::none, repeat, true};
}

QUrl MailWidgetFactory::pictureName(int id, bool background)
{
    QString name = kScheme.toString() + u':' + QString::number(id);
    if (background)
        name += kTileSuffix;
    return QUrl(name);
}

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
        m_pictures[found.value() - 1].background |= background;
        return found.value();
    }
    Picture picture;
    picture.address = source.kind == PictureSource::Kind::remote ? source.url.toString() : key;
    picture.source = source;
    picture.background = background;
    m_pictures.push_back(std::move(picture));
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
    qsizetype segment = 0;
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            const qsizetype stop = end < 0 ? css.size() : end + 2;
            out += css.mid(i, stop - i);
            i = stop;
            continue;
        }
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
            out += c;
            ++i;
            continue;
        }
        if (c == u':' && !inValue) {
            property = css.mid(segment, i - segment).trimmed().toString();
            inValue = true;
            out += c;
            ++i;
            continue;
        }
        if ((c == u'u' || c == u'U') && css.mid(i, 4).compare(u"url(", Qt::CaseInsensitive) == 0
            && (i == 0 || !(css[i - 1].isLetterOrNumber() || css[i - 1] == u'-'))) {
            qsizetype end = 0;
            const QString address = urlArgument(css, i + 4, end);
            std::optional<BackgroundPicture> picture;
            if (inValue && isBackgroundProperty(property))
                picture = background(address, PictureFit::none, PictureRepeat::both);
            if (picture)
                out += QStringLiteral("url(")
                       + pictureName(pictureFor(picture->source, true), true).toString() + u')';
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

QString MailWidgetFactory::adopt(const QString &preparedHtml)
{
    std::shared_ptr<HtmlDocument> document;
    try {
        document = HtmlDocument::parse(preparedHtml);
    } catch (const HtmlParseError &) {
        document = HtmlDocument::parse(QString());
    }
    return adopt(std::move(document));
}

QString MailWidgetFactory::adopt(std::shared_ptr<HtmlDocument> document)
{
    m_images.clear();
    m_document = std::move(document);
    HtmlNode *root = m_document->root();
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
                m_images.emplace_back(n, id);
            } else {
                // A refused picture keeps its place, empty.
                n->setAttribute(QStringLiteral("src"), pictureName(0).toString());
            }
            n->removeAttribute(u"srcset");
        }
        if (const std::optional<QString> address = n->attribute(u"background")) {
            const std::optional<BackgroundPicture> picture =
                background(address->trimmed(), PictureFit::none, PictureRepeat::both);
            if (picture)
                n->setAttribute(QStringLiteral("background"),
                                pictureName(pictureFor(picture->source, true), true).toString());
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
                while (n->firstChild())
                    n->firstChild()->remove();
                n->appendChild(m_document->createText(adoptCss(css)));
            }
        }
    }
    return m_document->toHtml();
}

void MailWidgetFactory::decodeCarriedBackgrounds()
{
    m_answering = true;
    for (int id = 1; id <= int(m_pictures.size()); ++id) {
        Picture &picture = m_pictures[id - 1];
        if (picture.background && picture.state == Picture::State::idle
            && picture.source.kind == PictureSource::Kind::bytes) {
            picture.state = Picture::State::loading;
            finish(id, decodeCapped(picture.source.bytes));
        }
    }
    m_answering = false;
}

QString MailWidgetFactory::html() const
{
    if (!m_document)
        return {};
    if (m_failures == 0)
        return m_document->toHtml();
    // Swapped in, serialised, and swapped back, so the failures can grow later.
    std::vector<std::pair<HtmlNode *, HtmlNode *>> swapped;
    for (const auto &[image, id] : m_images) {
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

QStringList MailWidgetFactory::pictureAddresses() const
{
    QStringList addresses;
    for (const Picture &picture : m_pictures)
        addresses.append(picture.address);
    return addresses;
}

QImage MailWidgetFactory::frame(const QUrl &name) const
{
    bool background = false;
    const int id = idOf(name, &background);
    if (id <= 0 || id > int(m_pictures.size()))
        return {};
    const Picture &picture = m_pictures[id - 1];
    return background ? picture.tiled : picture.frame;
}

QVariant MailWidgetFactory::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return QVariant::fromValue(QStringLiteral(""));
    bool background = false;
    const int id = idOf(name, &background);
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
        const QImage &frame = background ? picture.tiled : picture.frame;
        if (!frame.isNull())
            return QVariant::fromValue(frame);
    }
    return QVariant::fromValue(m_blank);
}

void MailWidgetFactory::start(int id)
{
    Picture &picture = m_pictures[id - 1];
    picture.state = Picture::State::loading;
    if (picture.source.kind == PictureSource::Kind::bytes) {
        decode(id, picture.source.bytes);
        return;
    }
    if (!m_allowRemote) {
        fail(id);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(picture.source.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    picture.reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, id, reply] {
        reply->deleteLater();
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
    if (bytes.size() <= kDecodeInPlaceBytes) {
        finish(id, decodeCapped(bytes));
        return;
    }
    auto promise = std::make_shared<QPromise<QImage>>();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, id, watcher] {
        watcher->deleteLater();
        const QImage frame = watcher->future().resultCount() > 0 ? watcher->result() : QImage();
        finish(id, frame);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes] {
        promise->addResult(decodeCapped(bytes));
        promise->finish();
    });
}

void MailWidgetFactory::finish(int id, QImage frame)
{
    if (frame.isNull()) {
        fail(id);
        return;
    }
    Picture &picture = m_pictures[id - 1];
    picture.state = Picture::State::ready;
    picture.frame = std::move(frame);
    picture.tiled = picture.background ? tile(picture.frame, PictureRepeat::both) : QImage();
    if (!m_answering)
        Q_EMIT pictureReady(pictureName(id), pictureName(id, true), picture.background);
}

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
