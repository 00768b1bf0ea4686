#pragma once
// Bodies for the sample inboxes' messages, stored as a download stores them, so that the list
// rows show the previews the store takes from them.

#include "screens/screen_registry.h"

namespace pelnor::screens {

void storeSampleBodies(ScreenContext &context);

} // namespace pelnor::screens
