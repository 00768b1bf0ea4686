/*
 * Builds the mail database file path inside the per-user application data folder, creating that
 * folder first.
 */
#include "store/mail_db_path.h"

#include <QDir>
#include <QStandardPaths>

namespace pelnor {

QCoro::Task<QString> mailDbPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    co_return QDir(folder).filePath(QStringLiteral("mail.db"));
}

} // namespace pelnor
