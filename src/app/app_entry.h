#pragma once

class QMainWindow;

namespace pelnor {

// Names the running application after the product; the name also names its data folder.
void nameApplication();
// Gives the main window its object name and title.
void prepareMainWindow(QMainWindow &window);

} // namespace pelnor
