#pragma once
// The named screen states of the capture program. A screen adds its states from its own file:
//
//     static const bool registered = ScreenRegistry::add({
//         .name = QStringLiteral("area.state"),
//         .height = 400,
//         .build = [](ScreenContext &context) { ... put widgets into context.window ... },
//     });
//
// Each state is captured at every width in four languages, each time over a fresh sample mailbox
// in a fresh window that has the screen context.

#include "support/sample_data.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace pelnor::screens {

struct ScreenContext {
    test::SampleData &data;
    // The window being captured: its width is the capture's, it has the screen context, and it
    // has no layout yet.
    QWidget &window;
    QString language; // "en", "de", "ru", "zh"
    int width = 0;
};

struct ScreenState {
    QString name;
    int height = 480;
    QList<int> widths = {1200, 760, 420};
    test::SampleOptions sample = {};
    std::function<void(ScreenContext &)> build;
    // The capture waits until this holds (a dialog open, a bar shown); none: at once.
    std::function<bool(ScreenContext &)> ready = {};
};

class ScreenRegistry
{
public:
    static bool add(ScreenState state);
    static const QList<ScreenState> &all();
};

// Sample text of a capture (never a program text) in the capture's language.
QString sampleText(const ScreenContext &context, const char *de, const char *en, const char *ru, const char *zh);

// The captured window's widget that the state marks as its main one (for states that act on it).
QWidget *findScreen(ScreenContext &context);

} // namespace pelnor::screens
