#pragma once
// Domain names as discovery uses them.

#include <QString>

#include <optional>

namespace pelnor {

// The domain in the lower-case ASCII form of DNS (international names in their xn-- form), or
// absent when it is not a plain host name of at least two labels. Only such names are put into
// the addresses that discovery fetches and the host names it probes.
std::optional<QString> normalizedDomain(const QString &domain);

// The part of a host name that one owner registered (mx1.mail.example.co.uk: example.co.uk), by
// the public suffix list; empty when there is none (the host is itself a public suffix, or not a
// host name).
QString registrableDomain(const QString &host);

// Whether the host is the domain itself or a name below it, ignoring case and a trailing dot.
bool isHostUnderDomain(const QString &host, const QString &domain);

} // namespace pelnor
