// The layout check finds each kind of fault in a small window built for it, names the widget by
// its key, and says nothing of a window without faults.

#include "screens/layout_check.h"
#include "ui/common/elided_label.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gmock/gmock.h>

#include <memory>

namespace pelnor::screens {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Meant to overflow both a 120-pixel line and a 20-pixel height when wrapped at 120.
const QString kLong = QStringLiteral("A sentence far too long for the narrow room it was given here");

// A 400×300 window named screens.window, which layoutKey leaves out, holding a child named area
// that fills it. Every key in these tests therefore begins with area.
struct Window {
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QWidget *area = nullptr;

    Window()
    {
        top->setObjectName(QStringLiteral("screens.window"));
        top->setGeometry(0, 0, 400, 300);
        area = new QWidget(top.get());
        area->setObjectName(QStringLiteral("area"));
        area->setGeometry(0, 0, 400, 300);
    }

    // Shows the window and processes events so that geometries are settled before the check. The
    // default language en means no text is reported as foreign.
    QList<LayoutProblem> problems(const QString &language = QStringLiteral("en"))
    {
        top->show();
        QApplication::processEvents();
        return layoutProblems(*top, ForeignTexts(language));
    }
};

QStringList keysOf(const QList<LayoutProblem> &problems)
{
    QStringList keys;
    for (const LayoutProblem &problem : problems)
        keys << problem.key;
    return keys;
}

// Every widget is placed by a layout, so each gets room for its hint. The wrapped label grows, the
// button fits "Send", the elided label is expected to raise nothing, and the resizable scroll
// area's content fits with no bar.
TEST(LayoutCheck, SaysNothingOfTextsThatFitAndOfTextsElidedByDesign)
{
    Window window;
    auto *column = new QVBoxLayout(window.area);
    auto *wrapped = new QLabel(kLong);
    wrapped->setWordWrap(true);
    column->addWidget(wrapped);
    column->addWidget(new QPushButton(QStringLiteral("Send")));
    auto *elided = new ElidedLabel(kLong + kLong + kLong);
    column->addWidget(elided);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(new QLabel(QStringLiteral("Fits")));
    column->addWidget(scroll);
    EXPECT_THAT(window.problems(), IsEmpty());
}

// Fixed geometries with no layout. Problems come in child order because walk reports siblings in
// that order. The unnamed rich label is the first unnamed QLabel below area, so its key is its
// bare class.
TEST(LayoutCheck, NamesTextsWiderOrTallerThanTheirRoom)
{
    Window window;
    auto *line = new QLabel(kLong, window.area);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(0, 0, 120, 30);
    auto *wrapped = new QLabel(kLong, window.area);
    wrapped->setObjectName(QStringLiteral("wrapped"));
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 40, 120, 20);
    auto *rich = new QLabel(QStringLiteral("<b>%1</b>").arg(kLong), window.area);
    rich->setGeometry(0, 70, 120, 30);
    auto *button = new QPushButton(kLong, window.area);
    button->setObjectName(QStringLiteral("button"));
    button->setGeometry(0, 110, 120, 30);
    auto *fits = new QLabel(QStringLiteral("Short"), window.area);
    fits->setGeometry(0, 150, 120, 30);
    const QList<LayoutProblem> problems = window.problems();
    EXPECT_THAT(keysOf(problems), ElementsAre(QStringLiteral("area/line"), QStringLiteral("area/wrapped"),
                                              QStringLiteral("area/QLabel"), QStringLiteral("area/button")));
    // The wrapped label is the second problem, and its room is its whole 120×20 since it has no
    // margin or indent.
    EXPECT_THAT(problems.value(1).what.toStdString(), HasSubstr("but has 120×20"));
}

TEST(LayoutCheck, NamesAChildOutsideItsParentButNotScrolledContent)
{
    Window window;
    auto *box = new QWidget(window.area);
    box->setObjectName(QStringLiteral("box"));
    // Starting at x 300 and 140 wide, the box ends at 440, past area's 400.
    box->setGeometry(300, 10, 140, 40);
    auto *scroll = new QScrollArea(window.area);
    scroll->setGeometry(0, 100, 200, 100);
    auto *content = new QWidget;
    // Content 600 high is taller than the viewport but exempt as a viewport's child.
    content->setMinimumSize(200, 600);
    scroll->setWidget(content);
    const QList<LayoutProblem> problems = window.problems();
    EXPECT_THAT(keysOf(problems), ElementsAre(QStringLiteral("area/box")));
    EXPECT_THAT(problems.value(0).what.toStdString(), HasSubstr("outside its parent"));
}

TEST(LayoutCheck, NamesSiblingsThatOverlapUnlessOneFloats)
{
    Window window;
    auto *first = new QWidget(window.area);
    first->setObjectName(QStringLiteral("first"));
    first->setGeometry(0, 0, 100, 40);
    auto *second = new QWidget(window.area);
    second->setObjectName(QStringLiteral("second"));
    // first and second share x 90–99 and y 30–39, an overlap of 10×10.
    second->setGeometry(90, 30, 100, 40);
    auto *bar = new QWidget(window.area);
    // bar covers first, second and beside, but floats.
    bar->setProperty("floats", true);
    bar->setGeometry(0, 0, 400, 60);
    // Touching edges are no overlap.
    auto *beside = new QWidget(window.area);
    // second ends at x 189 and beside starts at 190.
    beside->setGeometry(190, 30, 40, 40);
    const QList<LayoutProblem> problems = window.problems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].key, QStringLiteral("area/first"));
    EXPECT_THAT(problems[0].what.toStdString(), HasSubstr("overlaps area/second by 10×10"));
}

TEST(LayoutCheck, NamesAScrollBarThatScrollsNothingOrOnlyEmptyRoomAndCutContent)
{
    Window window;
    auto *always = new QScrollArea(window.area);
    always->setObjectName(QStringLiteral("always"));
    // The vertical bar is always on over content that fits, so it has no range.
    always->setGeometry(0, 0, 200, 140);
    always->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    always->setWidgetResizable(true);
    always->setWidget(new QLabel(QStringLiteral("Fits")));
    // Content whose children fit, made taller than the view by its margins alone.
    auto *margins = new QScrollArea(window.area);
    margins->setObjectName(QStringLiteral("margins"));
    margins->setGeometry(200, 0, 200, 140);
    margins->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // 200 pixels of bottom margin make the content taller than 140 while its one label fits.
    column->setContentsMargins(0, 0, 0, 200);
    column->addWidget(new QLabel(QStringLiteral("Fits")));
    margins->setWidget(content);
    // Content that does not fit needs its bar.
    auto *needed = new QScrollArea(window.area);
    // Unnamed and absent from the expected keys: a bar with a real range is no problem.
    needed->setGeometry(0, 150, 200, 140);
    needed->setWidgetResizable(true);
    auto *tall = new QLabel(QStringLiteral("Tall"));
    tall->setMinimumHeight(500);
    needed->setWidget(tall);
    // Content wider than the view with its bar off is cut.
    auto *cut = new QScrollArea(window.area);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setGeometry(200, 150, 200, 140);
    cut->setWidgetResizable(true);
    cut->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *wide = new QLabel(QStringLiteral("Wide"));
    // Wider than the 200-pixel area, with its horizontal bar switched off.
    wide->setMinimumWidth(400);
    cut->setWidget(wide);
    const QList<LayoutProblem> problems = window.problems();
    ASSERT_THAT(keysOf(problems), ElementsAre(QStringLiteral("area/always"), QStringLiteral("area/margins"),
                                              QStringLiteral("area/cut")));
    EXPECT_THAT(problems[0].what.toStdString(), HasSubstr("nothing to scroll"));
    EXPECT_THAT(problems[1].what.toStdString(), HasSubstr("although the content fits"));
    EXPECT_THAT(problems[2].what.toStdString(), HasSubstr("content cut: 400×"));
}

TEST(LayoutCheck, NamesEnglishTextsInAnotherLanguage)
{
    const struct {
        const char *text;
        const char *language;
        bool foreign;
    } cases[] = {
        {"In all mailboxes", "de", true},
        {"In allen Postfächern", "de", false},
        {"In all mailboxes", "en", false},
        // Filled from a pattern of the catalogue.
        {"Selected: 3", "ru", true},
        {"Выбрано: 3", "ru", false},
        // Sample content that is no program text.
        {"Harbour Days", "de", false},
    };
    for (const auto &c : cases) {
        Window window;
        auto *label = new QLabel(QString::fromUtf8(c.text), window.area);
        // Wide enough for each text, so the foreign-text check is the only one that can fire.
        label->setGeometry(0, 0, 400, 40);
        EXPECT_EQ(window.problems(QString::fromLatin1(c.language)).size(), c.foreign ? 1 : 0)
            << c.text << " in " << c.language;
    }
}

// findChildren goes depth first, so inner, a child of first, is counted before second.
TEST(LayoutCheck, KeysAnUnnamedWidgetByItsPlaceAmongItsClass)
{
    Window window;
    auto *first = new QWidget(window.area);
    first->setGeometry(0, 0, 50, 50);
    auto *inner = new QWidget(first);
    inner->setGeometry(0, 0, 50, 50);
    auto *second = new QWidget(window.area);
    second->setGeometry(60, 0, 50, 50);
    EXPECT_EQ(layoutKey(first), QStringLiteral("area/QWidget"));
    EXPECT_EQ(layoutKey(inner), QStringLiteral("area/QWidget#1"));
    EXPECT_EQ(layoutKey(second), QStringLiteral("area/QWidget#2"));
}

} // namespace
} // namespace pelnor::screens
