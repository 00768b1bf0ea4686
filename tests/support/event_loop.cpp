#include "support/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace pelnor::test {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds guard)
{
    if (condition())
        return true;
    // Everything lives on this stack frame and ends with it: nothing polls on after a guard.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer guardTimer;
    guardTimer.setSingleShot(true);
    QObject::connect(&guardTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(2ms);
    guardTimer.start(guard);
    loop.exec();
    return condition();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds guard)
{
    if (eventually(condition, guard))
        return true;
    ADD_FAILURE() << "the condition did not hold within " << guard.count() << " ms";
    return false;
}

void settle()
{
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    // Bounded, for a source that is always ready; real chains of posted events end far sooner.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        const bool handled = dispatcher ? dispatcher->processEvents(QEventLoop::AllEvents) : false;
        if (!handled)
            break;
    }
}

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace pelnor::test
