#pragma once
// The runner's order of steps: the single-instance rule, the application object, the host window
// and the application module from the data folder, the event loop, and the way out.

#include "runner/instance_claim.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace pelnor {

class RunnerPlatform;

// A substring test on the whole line, as a start with the system passes it inside other text.
bool startsMinimized(const QByteArray &rawCommandLine);

// data/app.so (data/app.dll on Windows) in the given folder.
QString moduleFile(const QString &programDir);

// Titles, places and sizes the hidden host window (outer size, so the frame is subtracted).
void prepareHostWindow(RunnerPlatform &platform, QWidget &window);

// Loads the module, runs its start and the event loop, then its finish. Needs the application
// object. Returns the exit code.
int runModule(RunnerPlatform &platform, QWidget &window, const QString &modulePath);

// The whole program; argc and argv as main got them.
int runnerMain(int &argc, char **argv, RunnerPlatform &platform);
// What follows a claim that lets the program go on: console, COM, the application object, the
// window, the module, the loop, the way out.
int runClaimed(int &argc, char **argv, RunnerPlatform &platform, InstanceClaim claim);

} // namespace pelnor
