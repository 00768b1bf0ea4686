#pragma once

class QMainWindow;

namespace pelnor {

// Runs the application on the calling thread until it quits; returns the process exit code.
int runApp(int argc, char **argv);

// Names the running application after the product; the name also names its data folder.
void nameApplication();
// Gives the main window its object name and title.
void prepareMainWindow(QMainWindow &window);

} // namespace pelnor
