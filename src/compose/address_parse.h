#pragma once
// The text of an address field, split into addresses and written back.

#include "mail/models.h"

#include <QList>
#include <QString>

namespace pelnor {

// Splits at commas, semicolons and line feeds outside double quotes and angle brackets. Each
// piece "name <address>" gives that name (one pair of enclosing quotes removed) and address; any
// other piece is taken whole as the address. Nothing is checked, decoded or removed.
QList<Address> parseAddresses(const QString &text);

// Joined with ", "; a name holding a comma or semicolon is quoted so that it reads back whole.
QString formatAddresses(const QList<Address> &addresses);

} // namespace pelnor
