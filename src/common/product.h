#pragma once
// The product's name, written once: the window title, the application name (which names the data
// folder) and the credential store's service all take it from here. The macros serve the Windows
// resource compiler, which reads no C++.

#define PELNOR_PRODUCT_NAME "PelnorMail"
#define PELNOR_ORGANIZATION_NAME "ru.pelnor"
#define PELNOR_PRODUCT_VERSION "0.1.10+11"
// The toast identity: the application user-model id and the class id of the toast activator,
// which the registration, the activator and the notifier must agree on.
#define PELNOR_APP_USER_MODEL_ID "Pelnor.Mail"
#define PELNOR_TOAST_ACTIVATOR_CLSID "{6B1E3F52-8C4D-4A7E-9F21-3D5C7A90B214}"

#ifndef RC_INVOKED
namespace pelnor {

inline constexpr char kProductName[] = PELNOR_PRODUCT_NAME;
// With the product name it names the per-user data folder: changing either moves the user's data.
inline constexpr char kOrganizationName[] = PELNOR_ORGANIZATION_NAME;
inline constexpr char kProductVersion[] = PELNOR_PRODUCT_VERSION;

} // namespace pelnor
#endif
