#pragma once

namespace pelnor {

// Runs the application on the calling thread until it quits; returns the process exit code.
int runApp(int argc, char **argv);

} // namespace pelnor
