/*
 * Turns asset paths into resource paths and decodes each picture once, caching it by path.
 */
#include "ui/common/asset_picture.h"

#include <QHash>
#include <QImageReader>

namespace pelnor {

QString assetResource(const QString &assetPath)
{
    return QStringLiteral(":/") + assetPath;
}

QImage assetImage(const QString &assetPath)
{
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(assetPath);
    if (found != cache.constEnd())
        return *found;
    QImageReader reader(assetResource(assetPath));
    QImage image = reader.read();
    // A failed read's null image is cached too, and never retried.
    cache.insert(assetPath, image);
    return image;
}

} // namespace pelnor
