#pragma once
// What the parts of MailEditor share: where the document's JSON lives in the text formats and
// the look drawn for a run's attributes.

#include "common/json.h"
#include "ui/compose/mail_editor.h"

#include <QTextCharFormat>
#include <QTextObjectInterface>
#include <QVariant>

namespace pelnor {

namespace mail_editor_detail {

// Where the editor keeps the document's JSON inside the text formats.
constexpr int kAttributesProperty = QTextFormat::UserProperty + 0x50; // text and embeds
constexpr int kEmbedProperty = QTextFormat::UserProperty + 0x51;      // embed JSON
constexpr int kLineProperty = QTextFormat::UserProperty + 0x52;       // a line's attributes
constexpr int kCodeLookProperty = QTextFormat::UserProperty + 0x53;   // drawn as inline code
constexpr int kEmbedObjectType = QTextFormat::UserObject + 0x50;       // embeds other than pictures

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

Json parseObject(const QVariant &value);
bool isTrue(const Json &attributes, const char *name);
QTextCharFormat charFormatFor(const Json &attributes, const Json &line);

} // namespace mail_editor_detail

// Draws embeds that are no picture as a small box, one character wide in the text.
class MailEditor::EmbedObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override { return {14, 14}; }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                    const QTextFormat &) override;
};

} // namespace pelnor
