#pragma once
// Readable values of the compose tests in GoogleTest messages.

#include "compose/rich_text_document.h"
#include "mail/models.h"

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelnor {

inline void PrintTo(const Address &address, std::ostream *out)
{
    *out << "{name \"" << address.name.toStdString() << "\", address \""
         << address.address.toStdString() << "\"}";
}

inline void PrintTo(const RichTextDocument &document, std::ostream *out)
{
    *out << document.toJsonText().toStdString();
}

// A document from its delta JSON text; fails the test when that is no document.
inline RichTextDocument deltaOf(const char *json)
{
    const std::optional<RichTextDocument> document = RichTextDocument::fromJsonText(json);
    if (!document)
        throw std::invalid_argument(std::string("not a document: ") + json);
    return *document;
}

} // namespace pelnor
