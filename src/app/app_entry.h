#pragma once

namespace pelnor {

// Names the running application after the product; the name also names its data folder.
void nameApplication();

} // namespace pelnor
