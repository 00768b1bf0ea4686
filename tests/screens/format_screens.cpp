// Screen states of the format toolbar: the row wide and scrolled when narrow, each of its menus
// open, the link dialog with and without "Remove link", and a tooltip.

#include "drafting/compose_service.h"
#include "screens/screen_registry.h"
#include "ui/common/page_stack.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/format_toolbar.h"
#include "ui/compose/mail_editor.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

Json attrs(std::initializer_list<std::pair<const char *, Json>> members)
{
    // The function builds a Json object from name/value pairs. If a name repeats, the later value
    // replaces the earlier one.
    Json out = Json::object();
    for (const auto &[name, value] : members)
        out[name] = value;
    return out;
}

// A compose page with a formatted body, the caret in its bold red word.
ComposeScreen *compose(ScreenContext &context)
{
    test::SampleData &data = context.data;
    // The setup matches compose in compose_screens.cpp: a window-owned service registered in
    // data.services, and a stack filling the window with an empty root widget.
    auto *service = new ComposeService(data.temp.store(), data.server->factory(), data.authenticator, data.queue,
                                       data.engine, *data.settings, &context.window);
    data.services.provide<ComposeService>(*service);
    auto *layout = new QVBoxLayout(&context.window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *stack = new PageStack(&context.window);
    layout->addWidget(stack);
    stack->setRoot(new QWidget);
    // The draft has a recipient and a subject but an empty body. The formatted body is loaded into
    // the editor afterwards.
    Draft draft(data.anna.id, QString(),
                {.to = {Address{QStringLiteral("Lena Vogel"), QStringLiteral("lena.vogel@example.de")}},
                 .subject = sampleText(context, "Pläne für Freitag", "Plans for Friday", "Планы на пятницу", "周五的计划"),
                 .mode = ComposeMode::newMessage,
                 .signatureId = QString()});
    auto *screen = new ComposeScreen(std::move(draft), stack);
    screen->setObjectName(QStringLiteral("screen"));
    auto pushed = stack->push(screen);
    Q_UNUSED(pushed);

    // The body is built piece by piece. Header and list attributes are attached to the newline
    // that ends their line, not to the line's text.
    RichTextDocument body;
    body.insertText(sampleText(context, "Agenda", "Agenda", "Повестка", "议程"));
    body.insertText(QStringLiteral("\n"), attrs({{"header", 2}}));
    body.insertText(sampleText(context, "Wir treffen uns ", "We meet ", "Встречаемся ", "我们"));
    body.insertText(sampleText(context, "pünktlich", "on time", "вовремя", "准时"),
                    attrs({{"bold", true}, {"color", "#C2362B"}}));
    body.insertText(sampleText(context, " im ", " at the ", " в ", "在"));
    // The link attribute covers only the word Café. format.link.existing selects exactly this
    // word.
    body.insertText(sampleText(context, "Café", "café", "кафе", "咖啡馆"), attrs({{"link", "https://cafe.example"}}));
    body.insertText(QStringLiteral("\n"));
    body.insertText(sampleText(context, "Unterlagen", "Papers", "Документы", "文件"));
    body.insertText(QStringLiteral("\n"), attrs({{"list", "ordered"}}));
    body.insertText(sampleText(context, "Laptop", "Laptop", "Ноутбук", "笔记本电脑"));
    body.insertText(QStringLiteral("\n"), attrs({{"list", "ordered"}}));
    // The rich body is loaded after the page is pushed, replacing the draft's empty body in the
    // editor.
    MailEditor *editor = screen->editor();
    editor->load(body);
    // The caret goes two characters into the bold word as an empty selection. For example, if "on
    // time" starts at offset 40, both ends are 42.
    const int bold = int(editor->plainText().indexOf(sampleText(context, "pünktlich", "on time", "вовремя", "准时")));
    editor->setSelection(bold + 2, bold + 2);
    return screen;
}

QAbstractButton *tool(ScreenContext &context, const char *name)
{
    // Tool buttons are found by the "compose.format." prefix plus the given name. The result is
    // null if no button has that name.
    return context.window.findChild<QAbstractButton *>(QStringLiteral("compose.format.") + QString::fromLatin1(name));
}

// Clicks the tool once the window shows, then waits for what it opens.
std::function<bool(ScreenContext &)> clickThenWait(const char *name, std::function<bool(ScreenContext &)> shown)
{
    // The first poll clicks the tool and returns false, so at least one more poll follows. The
    // "clicked" property on the window makes the click happen once per window. Later polls defer
    // to the shown check.
    return [name, shown](ScreenContext &context) {
        if (!context.window.property("clicked").toBool()) {
            context.window.setProperty("clicked", true);
            QTest::mouseClick(tool(context, name), Qt::LeftButton);
            return false;
        }
        return shown(context);
    };
}

std::function<bool(ScreenContext &)> menuShown(const char *face)
{
    // The key is built once per state. For "color" it is "compose.format.color.menu".
    const QString key = QStringLiteral("compose.format.") + QString::fromLatin1(face) + QStringLiteral(".menu");
    return [key](ScreenContext &context) {
        auto *menu = context.window.findChild<QWidget *>(key);
        return menu && menu->isVisible();
    };
}

bool dialogShown(ScreenContext &context)
{
    // The link dialog counts as open once its URL field exists and is visible.
    auto *field = context.window.findChild<QWidget *>(QStringLiteral("compose.format.linkUrl"));
    return field && field->isVisible();
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("format.toolbar"),
        .height = 560,
        .widths = {1200, 420},
        .build = [](ScreenContext &context) { compose(context); },
        .ready =
            [](ScreenContext &context) {
                // Narrow, the row is shown scrolled part of the way.
                auto *bar = context.window.findChild<FormatToolbar *>(QStringLiteral("compose.format"));
                // Only the 420-wide window is under 600. There the row is scrolled to half its
                // range, for example 150 when the maximum is 300.
                if (bar && context.width < 600)
                    bar->horizontalScrollBar()->setValue(bar->horizontalScrollBar()->maximum() / 2);
                // The check is ready as soon as the toolbar exists. The scroll position is set
                // again on each poll.
                return bar != nullptr;
            },
    });
    // One state is registered per menu. The colour menu gets a 720-high window and the others 560.
    for (const char *face : {"textStyle", "color", "align"}) {
        ScreenRegistry::add({
            .name = QStringLiteral("format.menu.") + QString::fromLatin1(face),
            .height = QLatin1String(face) == QLatin1String("color") ? 720 : 560,
            .widths = {760},
            .build = [](ScreenContext &context) { compose(context); },
            .ready = clickThenWait(face, menuShown(face)),
        });
    }
    ScreenRegistry::add({
        .name = QStringLiteral("format.link.new"),
        .height = 480,
        .widths = {760, 420},
        .build = [](ScreenContext &context) { compose(context); },
        .ready = clickThenWait("link", dialogShown),
    });
    ScreenRegistry::add({
        .name = QStringLiteral("format.link.existing"),
        .height = 480,
        .widths = {760, 420},
        .build =
            [](ScreenContext &context) {
                // The whole linked word is selected, so the link tool acts on text that already
                // has a link.
                ComposeScreen *screen = compose(context);
                const QString word = sampleText(context, "Café", "café", "кафе", "咖啡馆");
                const int at = int(screen->editor()->plainText().indexOf(word));
                // The selection runs from the word's start to its end, covering its full length.
                screen->editor()->setSelection(at, at + int(word.size()));
            },
        .ready = clickThenWait("link", dialogShown),
    });
    ScreenRegistry::add({
        .name = QStringLiteral("format.tooltip"),
        .height = 480,
        .widths = {1200},
        .build = [](ScreenContext &context) { compose(context); },
        .ready =
            [](ScreenContext &context) {
                QAbstractButton *underline = tool(context, "underline");
                // The check waits until the underline tool exists and is visible, so the tooltip
                // has a place to anchor.
                if (!underline || !underline->isVisible())
                    return false;
                // The tooltip is shown by hand if it is not already up. It sits 8 px in from the
                // button's left edge and 4 px below its bottom, in global coordinates. The state
                // is ready once it is visible.
                if (!QToolTip::isVisible())
                    QToolTip::showText(underline->mapToGlobal(QPoint(8, underline->height() + 4)),
                                       underline->toolTip(), underline);
                return QToolTip::isVisible();
            },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
