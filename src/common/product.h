#pragma once
// The product's name, written once: the window title, the application name (which names the data
// folder) and the credential store's service all take it from here. The macros serve the Windows
// resource compiler, which reads no C++.

#define PELNOR_PRODUCT_NAME "PelnorMail"
#define PELNOR_ORGANIZATION_NAME "ru.pelnor"
#define PELNOR_PRODUCT_VERSION "0.1.10+11"

#ifndef RC_INVOKED
namespace pelnor {

inline constexpr char kProductName[] = PELNOR_PRODUCT_NAME;
// With the product name it names the per-user data folder: changing either moves the user's data.
inline constexpr char kOrganizationName[] = PELNOR_ORGANIZATION_NAME;
inline constexpr char kProductVersion[] = PELNOR_PRODUCT_VERSION;

} // namespace pelnor
#endif
