#pragma once
// The JSON type of every stored form, with the conversions between QString and its UTF-8 text.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace pelnor {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &text)
{
    return text.toStdString();
}

inline QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Reads a text member: absent or null gives the empty text; another type throws Json's type error.
inline QString jsonText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return fromStd(it->get<std::string>());
}

inline std::optional<QString> jsonOptionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace pelnor
