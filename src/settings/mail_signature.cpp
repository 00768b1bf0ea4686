/*
 * Converts a MailSignature to and from a JSON object and prints it for debugging. Reading requires
 * a text id and lets a missing or null name or text fall back to the empty text; any other shape
 * throws std::invalid_argument.
 */
#include "settings/mail_signature.h"

#include <stdexcept>

namespace pelnor {

namespace {

// Absent or null gives the empty text; a number, list or object throws, naming the member.
QString optionalText(const nlohmann::ordered_json &json, const char *member)
{
    const auto it = json.find(member);
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::invalid_argument(std::string("signature member \"") + member
                                    + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

MailSignature::MailSignature(QString id, QString name, QString text)
    : m_id(std::move(id)), m_name(std::move(name)), m_text(std::move(text))
{
}

nlohmann::ordered_json MailSignature::toJson() const
{
    // Starting from an explicit ordered object keeps the keys in the order id, name, text.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = m_id.toStdString();
    json["name"] = m_name.toStdString();
    json["text"] = m_text.toStdString();
    return json;
}

MailSignature MailSignature::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("signature is not an object");
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        throw std::invalid_argument("signature has no text \"id\"");
    return MailSignature(QString::fromStdString(id->get<std::string>()),
                         optionalText(json, "name"), optionalText(json, "text"));
}

QDebug operator<<(QDebug debug, const MailSignature &signature)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "MailSignature(" << signature.id() << ", " << signature.name()
                              << ")";
    return debug;
}

} // namespace pelnor
