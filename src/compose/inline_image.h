#pragma once

#include <QByteArray>
#include <QString>

namespace pelnor {

// A picture of a draft that its HTML references as "cid:" + contentId.
struct InlineImage {
    QString contentId; // without "cid:" and without angle brackets
    QString name;
    QString mimeType;  // "image/png", "image/jpeg" or "image/gif"
    QByteArray bytes;

    bool operator==(const InlineImage &) const = default;
};

} // namespace pelnor
