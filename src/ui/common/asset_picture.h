#pragma once
// Pictures bundled with the program, by their paths from the source root
// ("assets/brand/logo-dark.webp").

#include <QImage>
#include <QString>

namespace pelnor {

// The resource path of an asset path.
QString assetResource(const QString &assetPath);
// The decoded picture; a null image when it is missing or cannot be decoded (a missing WebP
// plugin, a damaged file). Decoded once per path.
QImage assetImage(const QString &assetPath);

} // namespace pelnor
