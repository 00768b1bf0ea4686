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

// The one test of a recipient, for the field, reply to all and the check before sending: one at
// sign between a local part and a domain, and nothing an address header cannot hold. A domain
// without a dot ("alice@localhost") passes. Blanks at the ends are ignored.
bool isValidAddress(const QString &address);

// Joined with ", "; a name holding a comma or semicolon is quoted so that it reads back whole.
QString formatAddresses(const QList<Address> &addresses);

} // namespace pelnor
