/*
 * Builds, reads and writes the editor's delta document. Ops are made only through ofText and
 * ofEmbed, which keep attributes only when they are a JSON object, so attributes() is always an
 * object. toJson writes each op as an "insert" plus "attributes" when these are not empty.
 * fromJsonText first refuses text that nests beyond kMaxJsonDepth and then parses it; fromJson
 * then accepts only an array of insert objects and refuses any op with other keys.
 */
#include "compose/rich_text_document.h"

#include <utility>

namespace pelnor {

namespace {

// Attribute maps and embeds are shallow; deeper JSON only costs stack in dump() and comparisons.
constexpr int kMaxJsonDepth = 64;

// The nesting depth of JSON text, found in one pass before parsing. (The parser's own callback
// could count it too, but with a callback the parser rescans an array after each of its members,
// which makes long documents quadratic.)
bool nestsTooDeep(QByteArrayView text)
{
    // Counts open brackets outside strings; stray closing brackets can push the count below zero,
    // and such text is malformed, so the parser refuses it. For example, [[1]] peaks at 2.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote, as in "a\"b", from
            // ending the string early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The test comes after the increment, so 64 nested levels pass and a 65th fails.
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

RichTextOp RichTextOp::ofText(QString text, Json attributes)
{
    RichTextOp op;
    // Alternative 0 holds text and alternative 1 holds an embed; isText, isEmbed and the accessors
    // rely on this order.
    op.m_insert.emplace<0>(std::move(text));
    // A null, array or scalar attributes value is dropped, which leaves the default empty object.
    if (attributes.is_object())
        op.m_attributes = std::move(attributes);
    return op;
}

RichTextOp RichTextOp::ofEmbed(Json embed, Json attributes)
{
    RichTextOp op;
    op.m_insert.emplace<1>(std::move(embed));
    if (attributes.is_object())
        op.m_attributes = std::move(attributes);
    return op;
}

const QString &RichTextOp::text() const
{
    static const QString kNone;
    const QString *text = std::get_if<0>(&m_insert);
    return text ? *text : kNone;
}

const Json &RichTextOp::embed() const
{
    // A default-constructed Json is null, which is what text ops report as their embed.
    static const Json kNone;
    const Json *embed = std::get_if<1>(&m_insert);
    return embed ? *embed : kNone;
}

const Json *RichTextOp::attribute(const char *name) const
{
    const auto it = m_attributes.find(name);
    return it == m_attributes.end() ? nullptr : &*it;
}

std::optional<QString> RichTextOp::imageSource() const
{
    const Json &object = embed();
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find("image");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

void RichTextDocument::insertText(const QString &text, Json attributes)
{
    ops.append(RichTextOp::ofText(text, std::move(attributes)));
}

void RichTextDocument::insertEmbed(Json embed, Json attributes)
{
    ops.append(RichTextOp::ofEmbed(std::move(embed), std::move(attributes)));
}

Json RichTextDocument::toJson() const
{
    Json array = Json::array();
    for (const RichTextOp &op : ops) {
        Json object = Json::object();
        if (op.isText())
            object["insert"] = toStd(op.text());
        else
            object["insert"] = op.embed();
        if (!op.attributes().empty())
            object["attributes"] = op.attributes();
        array.push_back(std::move(object));
    }
    return array;
}

QByteArray RichTextDocument::toJsonText() const
{
    // Writes without indentation and without escaping to ASCII; invalid UTF-8 in a string is
    // replaced instead of throwing.
    const std::string text = toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<RichTextDocument> RichTextDocument::fromJson(const Json &json)
{
    if (!json.is_array())
        return std::nullopt;
    RichTextDocument document;
    document.ops.reserve(qsizetype(json.size()));
    for (const Json &item : json) {
        if (!item.is_object())
            return std::nullopt;
        const auto insert = item.find("insert");
        if (insert == item.end())
            return std::nullopt;
        Json attributes = Json::object();
        // The members an op may have: "insert", plus "attributes" when that key is present.
        qsizetype keys = 1;
        if (const auto found = item.find("attributes"); found != item.end()) {
            ++keys;
            if (found->is_object())
                attributes = *found;
            else if (!found->is_null())
                return std::nullopt;
        }
        // For example, {"insert":"a","retain":1} has two members but a count of one, so it is
        // refused.
        if (qsizetype(item.size()) != keys)
            return std::nullopt; // retain, delete or unknown keys: not a document
        if (insert->is_string())
            document.insertText(fromStd(insert->get<std::string>()), std::move(attributes));
        else if (insert->is_object())
            document.insertEmbed(*insert, std::move(attributes));
        else
            return std::nullopt;
    }
    return document;
}

std::optional<RichTextDocument> RichTextDocument::fromJsonText(QByteArrayView utf8)
{
    // Runs before parsing, so deeply nested input is refused without being parsed.
    if (nestsTooDeep(utf8))
        return std::nullopt;
    Json json;
    try {
        // Malformed JSON, including invalid UTF-8, throws Json::exception, which becomes an empty
        // result.
        json = Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception &) {
        return std::nullopt;
    }
    return fromJson(json);
}

} // namespace pelnor
