/*
 * Supplies the editor's inline pictures as document image resources. embedName gives each picture
 * source a stable pn-embed: name, and loadResource maps a requested name back to its source.
 * pictureFor then decodes that source's bytes from the handed-in picture table and caches the
 * result. A source whose bytes are absent or undecodable gets a drawn crossed-box placeholder that
 * is not cached, so its real picture can appear once setPictures hands in a newer table;
 * setPictures also empties the cache and repaints.
 */
#include "ui/compose/mail_editor.h"

#include "ui/compose/mail_editor_internal.h"
#include "ui/theme/app_theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>

namespace pelnor {

namespace {

const QString kEmbedScheme = QStringLiteral("pn-embed:");

// The image is 48 wide and 56 high, and the 40 x 40 frame spans rows 8 to 48, leaving 8 clear rows
// above and below it.
QImage brokenPicture()
{
    QImage image(48, 48 + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(4, 8, 40, 40);
    painter.setPen(QPen(QColor::fromRgba(theme::kOutline), 2));
    painter.setBrush(QColor::fromRgba(theme::kBackground));
    painter.drawRoundedRect(frame, 4, 4);
    painter.setPen(QPen(QColor::fromRgba(theme::kOnSurfaceVariant), 2));
    painter.drawLine(QPointF(14, 18), QPointF(34, 38));
    painter.drawLine(QPointF(34, 18), QPointF(14, 38));
    return image;
}

// The picture decoded at most 1280 x 960, fitted into the drawn box, 4 pixels above and below.
QImage drawnPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The scaled size is set before read() so a large picture is decoded small rather than decoded
    // in full and shrunk; for example, 4000 x 3000 is read at 1280 x 960.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > 1280 || full.height() > 960))
        reader.setScaledSize(full.scaled(1280, 960, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    // A null image means the bytes could not be decoded; the caller then draws the placeholder
    // instead.
    if (picture.isNull())
        return {};
    // A second, smooth scaling fits the decoded picture into the editor's box, keeping its aspect
    // ratio.
    if (picture.width() > MailEditor::kPictureWidth || picture.height() > MailEditor::kPictureHeight)
        picture = picture.scaled(MailEditor::kPictureWidth, MailEditor::kPictureHeight,
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The image gets eight extra transparent rows and the picture is drawn from row 4, which gives
    // 4 pixels of space above and below it.
    QImage padded(picture.width(), picture.height() + 8, QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawImage(0, 4, picture);
    return padded;
}

} // namespace

// Draws only a 1-pixel outline inset by one pixel inside the object's rectangle; the document,
// position and format arguments are ignored.
void MailEditor::EmbedObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                         const QTextFormat &)
{
    painter->save();
    painter->setPen(QPen(QColor::fromRgba(theme::kOutline), 1));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 2, 2);
    painter->restore();
}

// Names are numbered by how many sources are already known, so the first source gets pn-embed:0
// and the next pn-embed:1, while entries are only added. A source asked for again keeps its name.
// The two maps are kept as inverses of each other so loadResource can go from a name back to its
// source.
QString MailEditor::embedName(const QString &source)
{
    auto it = m_embedNames.constFind(source);
    if (it != m_embedNames.constEnd())
        return *it;
    const QString name = kEmbedScheme + QString::number(m_embedNames.size());
    m_embedNames.insert(source, name);
    m_embedSources.insert(name, source);
    return name;
}

// Lookup order is the cache first, then the handed-in table. A null table or a missing source
// leads to the placeholder.
QImage MailEditor::pictureFor(const QString &source) const
{
    auto cached = m_pictureCache.constFind(source);
    if (cached != m_pictureCache.constEnd())
        return *cached;
    QImage image;
    if (m_pictures) {
        auto it = m_pictures->constFind(source);
        if (it != m_pictures->constEnd())
            image = drawnPicture(it->bytes);
    }
    const bool known = !image.isNull();
    if (!known)
        image = brokenPicture();
    // A source without its picture yet may get one later.
    if (known)
        m_pictureCache.insert(source, image);
    return image;
}

// Only the pointer is kept, so the table must stay alive while it is set. Clearing the cache drops
// pictures decoded from the previous table.
void MailEditor::setPictures(const QHash<QString, InlineImage> *pictures)
{
    m_pictures = pictures;
    m_pictureCache.clear();
    viewport()->update();
}

QVariant MailEditor::loadResource(int type, const QUrl &name)
{
    // Only the screen's pictures: never a file, a share or the network.
    if (type != QTextDocument::ImageResource)
        return {};
    // A name not made by embedName yields an empty source string, which is then looked up like any
    // other source.
    const QString source = m_embedSources.value(name.toString());
    return pictureFor(source);
}

} // namespace pelnor
