#pragma once
// Starts a task that a button, key or drop asked for and owns it: a failure that nothing else
// caught ends in one transient bar with the server sentence instead of the event loop.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelnor {

void launchOwned(QWidget *context, std::function<QCoro::Task<void>()> work);

} // namespace pelnor
