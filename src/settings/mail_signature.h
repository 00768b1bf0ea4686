#pragma once

#include <QDebug>
#include <QString>

#include <nlohmann/json.hpp>

namespace pelnor {

// A named signature of the user. Immutable.
class MailSignature
{
public:
    MailSignature(QString id, QString name, QString text);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &text() const { return m_text; }

    // {"id": ..., "name": ..., "text": ...}, in this order.
    nlohmann::ordered_json toJson() const;
    // "id" must be a text; "name" and "text" may be missing or null (read as the empty text).
    // Anything else throws std::invalid_argument.
    static MailSignature fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const MailSignature &, const MailSignature &) = default;

private:
    QString m_id;
    QString m_name;
    QString m_text;
};

// "MailSignature(id, name)"; the signature text is left out.
QDebug operator<<(QDebug debug, const MailSignature &signature);

} // namespace pelnor
