#pragma once

#include <QCoroTask>
#include <QString>

namespace pelnor {

// "mail.db" in the user's application data folder, which is created when missing.
QCoro::Task<QString> mailDbPath();

} // namespace pelnor
