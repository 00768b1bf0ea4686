// Two widgets on a line that stack when the line cannot hold them: the message header's sender
// and date, an attachment's name and its buttons.

#include "ui/common/side_by_side.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

TEST(SideBySide, TheSideWidgetGoesBelowOnlyWhenTheMainOnesNarrowestFormDoesNotFitBesideIt)
{
    auto *main = new QLabel(QStringLiteral("Harbour Days <news@harbour.example> writes a long line"));
    main->setWordWrap(true);
    auto *side = new QPushButton(QStringLiteral("17 Dec 2026 09:14"));
    SideBySide line(main, side, 12);
    line.show();
    const int narrowest = main->minimumSizeHint().width();
    const int sideWidth = side->sizeHint().width();
    const int sideHeight = side->sizeHint().height();
    const struct {
        int width;
        bool stacked;
    } cases[] = {
        {line.sizeHint().width() + 40, false},
        {narrowest + 12 + sideWidth, false},
        {narrowest + 12 + sideWidth - 1, true},
        {qMax(narrowest, sideWidth), true},
    };
    for (const auto &c : cases) {
        line.resize(c.width, line.heightForWidth(c.width));
        QApplication::processEvents();
        EXPECT_EQ(line.isStacked(), c.stacked) << c.width;
        // Both keep inside the line, at their own heights, the side one never over the main one.
        EXPECT_TRUE(line.rect().contains(main->geometry())) << c.width;
        EXPECT_TRUE(line.rect().contains(side->geometry())) << c.width;
        EXPECT_FALSE(main->geometry().intersects(side->geometry())) << c.width;
        EXPECT_EQ(side->height(), sideHeight) << c.width;
        EXPECT_GE(main->height(), main->heightForWidth(main->width())) << c.width;
        if (c.stacked)
            EXPECT_EQ(side->x(), 0) << c.width;
        else
            EXPECT_EQ(side->geometry().right(), c.width - 1) << c.width;
    }
    // The narrowest line is no taller than its side by side form: its height comes from the
    // width it is given.
    EXPECT_LE(line.minimumSizeHint().height(), line.heightForWidth(line.sizeHint().width()));
}

TEST(SideBySide, ASideFirstOfFixedWidthStandsAtTheLeftOrAboveWithTheGapGiven)
{
    auto *main = new QPushButton(QStringLiteral("SSL/TLS"));
    auto *side = new QLabel(QStringLiteral("993"));
    side->setFixedWidth(140);
    SideBySide line(main, side, 16);
    line.setSideFirst(true);
    line.setStackGap(12);
    line.show();
    const int fits = main->minimumSizeHint().width() + 16 + 140;

    line.resize(fits + 100, line.heightForWidth(fits + 100));
    QApplication::processEvents();
    ASSERT_FALSE(line.isStacked());
    EXPECT_EQ(side->geometry(), QRect(0, 0, 140, side->sizeHint().height()));
    EXPECT_EQ(main->x(), 156);
    EXPECT_EQ(main->geometry().right(), fits + 99);

    line.resize(fits - 1, line.heightForWidth(fits - 1));
    QApplication::processEvents();
    ASSERT_TRUE(line.isStacked());
    EXPECT_EQ(side->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(side->width(), 140);
    EXPECT_EQ(main->geometry(), QRect(0, side->height() + 12, fits - 1, main->sizeHint().height()));
    EXPECT_EQ(line.heightForWidth(fits - 1), side->height() + 12 + main->height());
}

} // namespace
} // namespace pelnor
