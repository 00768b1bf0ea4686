/*
 * Keeps every registered screen state in one list that `add` appends to and `all` reads back in
 * order of registration, and looks up a window's marked widget and a language's sample text.
 */
#include "screens/screen_registry.h"

namespace pelnor::screens {

namespace {
// A function-local static is created on first use, so states added from other files' static
// initialisers land in it whatever order those files are initialised in.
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

QString sampleText(const ScreenContext &context, const char *de, const char *en, const char *ru, const char *zh)
{
    // Any language other than "de", "ru" or "zh" gets the English text.
    const char *text = context.language == QLatin1String("de")   ? de
                       : context.language == QLatin1String("ru") ? ru
                       : context.language == QLatin1String("zh") ? zh
                                                                 : en;
    return QString::fromUtf8(text);
}

} // namespace pelnor::screens
