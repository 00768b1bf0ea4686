// The screen-capture program: renders every named state (or those whose name starts with the
// argument) at each width in four languages to PNG files, over the sample mailbox with no network.
//
//     pelnor_screens [NAME] [--out DIR] [--widths W,W...]
//                                            capture (at the given widths in place of the
//                                            state's own)
//     pelnor_screens --show NAME [--lang L]  open the state's window to try it by hand
//     pelnor_screens --check [NAME] [--known FILE] [--part K/N]
//                                            the layout check (layout_check.h) of every state at
//                                            every width and in every language, no pictures;
//                                            fails on a problem that FILE does not list

#include "common/product.h"
#include "l10n/l10n.h"
#include "screens/layout_check.h"
#include "screens/screen_registry.h"
#include "ui/common/page_stack.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace pelnor;
using namespace pelnor::screens;

namespace {

const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"),
                                QStringLiteral("zh")};
// The check looks at every state at these widths besides its own: the narrowest stacked window
// and panel up to the widest three-pane window, and the narrowest three-pane window, where the
// message has least room.
const QList<int> kCheckWidths = {1200, 840, 760, 420, 320, 264};

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Handles what a resize set off (layout requests, zero timers) without waiting for anything else.
void settleLayout()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// The window with every dialog that belongs to it drawn over it, behind a scrim as on screen.
QImage capture(QWidget &window)
{
    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog || !dialog->isVisible() || dialog->parentWidget() != &window)
            continue;
        painter.fillRect(shot.rect(), QColor(24, 43, 58, 90));
        const QPoint at = dialog->geometry().topLeft() - window.geometry().topLeft();
        painter.drawPixmap(at, dialog->grab());
    }
    // Menus of the window and a tooltip shown over it, as on screen.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const bool popup = top->windowType() == Qt::Popup && top->parentWidget()
                           && top->parentWidget()->window() == &window;
        if (!top->isVisible() || !(popup || top->windowType() == Qt::ToolTip))
            continue;
        painter.drawPixmap(top->geometry().topLeft() - window.geometry().topLeft(), top->grab());
    }
    return shot;
}

void centreDialogs(QWidget &window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog || !dialog->isVisible() || dialog->parentWidget() != &window)
            continue;
        dialog->adjustSize();
        QSize size = dialog->size().boundedTo(window.size() - QSize(16, 16));
        // Narrowed to the window, a dialog of wrapping texts grows downwards as on screen.
        if (dialog->hasHeightForWidth())
            size.setHeight(qMin(dialog->heightForWidth(size.width()), window.height() - 16));
        dialog->resize(size);
        dialog->move(window.geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

struct Run {
    std::unique_ptr<test::SampleData> data;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ScreenContext> context;
};

Run open(const ScreenState &state, const QString &language, int width)
{
    L10n::use(QLocale(language));
    Run run;
    test::SampleOptions sample = state.sample;
    // The mail of every state is dated around the same hour of today, so a time shown on a
    // screen, and the room it leaves, does not change from one run to the next.
    if (!sample.now)
        sample.now = QDateTime(QDate::currentDate(), QTime(10, 41)).toMSecsSinceEpoch();
    run.data = std::make_unique<test::SampleData>(sample);
    run.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    run.window->setObjectName(QStringLiteral("screens.window"));
    run.window->setAutoFillBackground(true);
    run.window->setGeometry(0, 0, width, state.height);
    run.data->services.provideTo(run.window.get());
    run.context = std::make_unique<ScreenContext>(ScreenContext{*run.data, *run.window, language, width});
    state.build(*run.context);
    run.window->show();
    return run;
}

void close(Run &run)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->parentWidget() == run.window.get())
            dialog->reject();
    }
    QToolTip::hideText();
    settle(20);
    run.window.reset();
    settle(20);
    run.context.reset();
    run.data.reset();
}

// The offscreen platform says so for every window that asks it for a window-manager service; in
// a run of hundreds of states those lines would bury what the check reports.
QtMessageHandler g_nextHandler = nullptr;

void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Opens the state and waits until it is ready, as a capture does; false when it never was.
bool openReady(Run &run, const ScreenState &state, const QString &language, int width)
{
    run = open(state, language, width);
    QDeadlineTimer guard(5000);
    settle(60);
    while (state.ready && !state.ready(*run.context) && !guard.hasExpired())
        settle(20);
    centreDialogs(*run.window);
    settleLayout();
    return !state.ready || state.ready(*run.context);
}

// A line of the known list: STATE WIDTH LANG KEY. WIDTH and LANG may be "*"; STATE and KEY may end
// in "*" for every name that starts so.
struct KnownProblem {
    QStringList fields;
    QString line;
    bool seen = false;
};

bool fits(const QString &pattern, const QString &name)
{
    return pattern == QLatin1String("*") || pattern == name
           || (pattern.endsWith(QLatin1Char('*')) && name.startsWith(QStringView(pattern).chopped(1)));
}

std::optional<QList<KnownProblem>> readKnown(const QString &path, QTextStream &err)
{
    QList<KnownProblem> known;
    if (path.isEmpty())
        return known;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err << "cannot read " << path << Qt::endl;
        return std::nullopt;
    }
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0).simplified();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() != 4) {
            err << path << ":" << number << ": not STATE WIDTH LANG KEY" << Qt::endl;
            return std::nullopt;
        }
        known.append({fields, line});
    }
    return known;
}

// The check of the states whose place in the registry is `part` modulo `parts` (the test runs
// its parts side by side).
int check(const QString &filter, const QString &knownPath, int part, int parts)
{
    QTextStream err(stderr);
    std::optional<QList<KnownProblem>> known = readKnown(knownPath, err);
    if (!known)
        return 2;
    QElapsedTimer clock;
    clock.start();
    int looks = 0;
    int problems = 0;
    int excused = 0;
    int failed = 0;
    const QList<ScreenState> &states = ScreenRegistry::all();
    QStringList looked;
    QStringList reported;
    for (qsizetype place = 0; place < states.size(); ++place) {
        const ScreenState &state = states[place];
        if ((!filter.isEmpty() && !state.name.startsWith(filter)) || place % parts != part)
            continue;
        looked << state.name;
        QList<int> widths = kCheckWidths;
        for (int width : state.widths) {
            if (!widths.contains(width))
                widths.append(width);
        }
        // Opened at its own first width, where it is made to be ready, then through the others
        // from the widest.
        std::sort(widths.begin(), widths.end(), std::greater<>());
        const int first = state.widths.value(0, widths.first());
        widths.removeOne(first);
        widths.prepend(first);
        for (const QString &language : kLanguages) {
            const ForeignTexts foreign(language);
            Run run;
            for (int width : widths) {
                // Built once and narrowed step by step, as a user drags the window's edge.
                if (!run.window) {
                    if (!openReady(run, state, language, width)) {
                        err << state.name << " " << width << " " << language << ": not ready" << Qt::endl;
                        ++failed;
                    }
                } else {
                    run.window->resize(width, state.height);
                    run.context->width = width;
                    settleLayout();
                    centreDialogs(*run.window);
                    settleLayout();
                }
                ++looks;
                QList<LayoutProblem> seen = layoutProblems(*run.window, foreign);
                if (!seen.isEmpty()) {
                    // A layout still moving (a reply from a worker thread, a timer of the page) is
                    // not what the user sees: only what is still wrong a moment later counts.
                    settle(250);
                    centreDialogs(*run.window);
                    settleLayout();
                    seen = layoutProblems(*run.window, foreign);
                }
                for (const LayoutProblem &problem : std::as_const(seen)) {
                    const QStringList where{state.name, QString::number(width), language, problem.key};
                    auto entry = std::find_if(known->begin(), known->end(), [&where](const KnownProblem &k) {
                        for (int i = 0; i < 4; ++i) {
                            if (!fits(k.fields[i], where[i]))
                                return false;
                        }
                        return true;
                    });
                    if (entry != known->end()) {
                        entry->seen = true;
                        ++excused;
                        continue;
                    }
                    reported << where.join(QLatin1Char(' ')) + QStringLiteral(": ") + problem.what;
                    err << reported.last() << Qt::endl;
                    ++problems;
                }
            }
            close(run);
        }
    }
    for (const KnownProblem &entry : std::as_const(*known)) {
        const bool mine = std::any_of(looked.begin(), looked.end(),
                                      [&entry](const QString &name) { return fits(entry.fields[0], name); });
        // A part meets only its own states: stale entries show in a run of the whole check.
        if (!entry.seen && mine && parts == 1)
            err << "known but no longer seen (remove it from the list): " << entry.line << Qt::endl;
    }
    // Repeated last, where a log cut in the middle still shows them.
    for (const QString &line : std::as_const(reported).mid(0, 20))
        err << "problem: " << line << Qt::endl;
    err << looks << " layouts looked at in " << clock.elapsed() / 1000.0 << " s: " << problems << " problems, "
        << excused << " known ones passed over" << Qt::endl;
    return problems == 0 && failed == 0 && looks > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    g_nextHandler = qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    registerAppFonts();
    AppTheme::light().apply(app);
    PageStack::setAnimationsEnabled(false);

    QString filter;
    QString show;
    bool layoutCheck = false;
    QString known;
    int part = 0;
    int parts = 1;
    QString showLanguage = QStringLiteral("en");
    QString out = QStringLiteral("build/screens");
    QList<int> widthsAsked;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--show") && i + 1 < args.size())
            show = args[++i];
        else if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            showLanguage = args[++i];
        else if (args[i] == QLatin1String("--widths") && i + 1 < args.size()) {
            for (const QString &width : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                widthsAsked.append(width.toInt());
        }
        else if (args[i] == QLatin1String("--check"))
            layoutCheck = true;
        else if (args[i] == QLatin1String("--known") && i + 1 < args.size())
            known = args[++i];
        else if (args[i] == QLatin1String("--part") && i + 1 < args.size()) {
            // K/N: the K-th of N parts, counted from 1.
            const QStringList split = args[++i].split(QLatin1Char('/'));
            parts = qMax(1, split.value(1).toInt());
            part = qBound(1, split.value(0).toInt(), parts) - 1;
        }
        else
            filter = args[i];
    }

    if (layoutCheck)
        return check(filter, known, part, parts);

    QTextStream err(stderr);
    if (!show.isEmpty()) {
        for (const ScreenState &state : ScreenRegistry::all()) {
            if (state.name != show)
                continue;
            Run run = open(state, showLanguage, state.widths.value(0, 1200));
            run.window->setWindowFlags(Qt::Window);
            run.window->show();
            const int code = app.exec();
            close(run);
            return code;
        }
        err << "no state " << show << Qt::endl;
        return 2;
    }

    QDir().mkpath(out);
    int written = 0;
    int failed = 0;
    for (const ScreenState &state : ScreenRegistry::all()) {
        if (!filter.isEmpty() && !state.name.startsWith(filter))
            continue;
        for (const QString &language : kLanguages) {
            for (int width : widthsAsked.isEmpty() ? state.widths : widthsAsked) {
                Run run = open(state, language, width);
                QDeadlineTimer guard(5000);
                settle(60);
                while (state.ready && !state.ready(*run.context) && !guard.hasExpired())
                    settle(20);
                if (state.ready && !state.ready(*run.context)) {
                    err << state.name << " " << language << " " << width << ": not ready" << Qt::endl;
                    ++failed;
                }
                centreDialogs(*run.window);
                settle(60);
                const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(out, state.name).arg(width).arg(language);
                if (!capture(*run.window).save(file)) {
                    err << "could not write " << file << Qt::endl;
                    ++failed;
                } else {
                    ++written;
                }
                close(run);
            }
        }
    }
    err << written << " screens written to " << out << Qt::endl;
    return failed == 0 && written > 0 ? 0 : 1;
}
