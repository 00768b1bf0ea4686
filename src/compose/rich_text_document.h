#pragma once
// The document of the message editor: a list of insert operations, each holding text (which may
// contain line feeds) or an embedded object such as the picture {"image": source}, and a map of
// attributes. A line ends with a "\n" in a text insert whose attributes are the line's. The JSON
// form is the standard delta JSON: an array of {"insert": ..., "attributes": {...}}.
//
// Attributes are kept as JSON of any shape, so a document read from JSON writes the same JSON
// back, including attributes that no conversion understands.

#include "common/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace pelnor {

class RichTextOp
{
public:
    static RichTextOp ofText(QString text, Json attributes = Json::object());
    static RichTextOp ofEmbed(Json embed, Json attributes = Json::object());

    bool isText() const { return m_insert.index() == 0; }
    bool isEmbed() const { return m_insert.index() == 1; }
    // Empty for an embed.
    const QString &text() const;
    // Null for text.
    const Json &embed() const;
    // Always an object, empty when the insert has none.
    const Json &attributes() const { return m_attributes; }
    // The attribute `name`, or null when absent.
    const Json *attribute(const char *name) const;

    // The source of a picture embed whose "image" is a string.
    std::optional<QString> imageSource() const;

    bool operator==(const RichTextOp &) const = default;

private:
    RichTextOp() = default;
    std::variant<QString, Json> m_insert;
    Json m_attributes = Json::object();
};

struct RichTextDocument {
    QList<RichTextOp> ops;

    void insertText(const QString &text, Json attributes = Json::object());
    void insertEmbed(Json embed, Json attributes = Json::object());

    Json toJson() const;
    // The delta JSON text as UTF-8.
    QByteArray toJsonText() const;

    // Nothing unless `json` is a well-formed document: an array of objects, each with an
    // "insert" that is a string or an object and at most an "attributes" object besides.
    static std::optional<RichTextDocument> fromJson(const Json &json);
    // Nothing for text that is not valid UTF-8 JSON (or nests deeper than any document does)
    // or that does not hold a well-formed document.
    static std::optional<RichTextDocument> fromJsonText(QByteArrayView utf8);

    bool operator==(const RichTextDocument &) const = default;
};

} // namespace pelnor
