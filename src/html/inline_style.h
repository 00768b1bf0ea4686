#pragma once
// An element's inline style as an ordered map from property name to value.
//
// Reading: the text is cut at every ";" that stands outside quotes and parentheses (so
// "url(data:image/png;base64,...)" stays whole); each piece with a name before its first ":" gives
// the name (before the colon, trimmed, lower-cased) and the value (after it, trimmed); other
// pieces are dropped. A repeated name takes the later value but keeps the first
// position. Writing: "name: value" joined with "; ", and no attribute at all when empty.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace pelnor {

class HtmlNode;

class InlineStyle
{
public:
    struct Entry
    {
        QString name;
        QString value;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    InlineStyle() = default;
    static InlineStyle parse(QStringView text);
    // The element's "style" attribute (empty when absent).
    static InlineStyle of(const HtmlNode &element);
    // Sets the element's "style" attribute, or removes it when the map is empty.
    void writeTo(HtmlNode &element) const;
    QString toString() const;

    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool contains(QStringView name) const;
    std::optional<QString> value(QStringView name) const;

    // Replaces the value in place, or appends the property.
    void set(const QString &name, const QString &value);
    // Removes the property (when present) and appends it with this value.
    void moveToEnd(const QString &name, const QString &value);
    bool remove(QStringView name);
    template<typename Predicate>
    void removeIf(Predicate drop)
    {
        std::erase_if(m_entries, drop);
    }

    friend bool operator==(const InlineStyle &, const InlineStyle &) = default;

private:
    std::vector<Entry> m_entries;
};

} // namespace pelnor
