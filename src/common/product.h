#pragma once
// The product's name, written once: the window title, the application name (which names the data
// folder) and the credential store's service all take it from here.

namespace pelnor {

inline constexpr char kProductName[] = "PelnorMail";
inline constexpr char kOrganizationName[] = "Pelnor";

} // namespace pelnor
