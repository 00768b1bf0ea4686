#include "screens/screen_registry.h"

namespace pelnor::screens {

namespace {
QList<ScreenState> &states()
{
    static QList<ScreenState> list;
    return list;
}
} // namespace

bool ScreenRegistry::add(ScreenState state)
{
    states().append(std::move(state));
    return true;
}

const QList<ScreenState> &ScreenRegistry::all()
{
    return states();
}

QWidget *findScreen(ScreenContext &context)
{
    return context.window.findChild<QWidget *>(QStringLiteral("screen"));
}

} // namespace pelnor::screens
