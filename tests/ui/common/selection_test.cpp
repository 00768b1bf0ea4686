// The shared selection: order, anchor and when it notifies.

#include "ui/common/message_selection.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

MessageRow row(qint64 id, const char *subject = "")
{
    MessageRow r;
    r.id = id;
    r.subject = QString::fromLatin1(subject);
    return r;
}

QList<qint64> ids(const MessageSelection &selection)
{
    QList<qint64> list;
    for (const MessageRow &r : selection.rows())
        list.append(r.id);
    return list;
}

TEST(MessageSelection, ToggleKeepsOrderAndAnchor)
{
    MessageSelection selection;
    QSignalSpy changed(&selection, &MessageSelection::changed);
    selection.toggle(row(3));
    selection.toggle(row(1));
    EXPECT_EQ(ids(selection), (QList<qint64>{3, 1}));
    EXPECT_TRUE(selection.contains(1));
    EXPECT_EQ(selection.count(), 2);
    selection.toggle(row(3));
    selection.toggle(row(1));
    // The last row deselected by a toggle stays the anchor.
    EXPECT_FALSE(selection.active());
    EXPECT_EQ(selection.anchorId(), 1);
    EXPECT_EQ(changed.count(), 4);
}

TEST(MessageSelection, ClearAndSyncNotifyOnlyWithSomethingSelected)
{
    MessageSelection selection;
    QSignalSpy changed(&selection, &MessageSelection::changed);
    selection.clear();
    selection.sync({row(1)});
    EXPECT_EQ(changed.count(), 0);

    selection.toggle(row(1, "old"));
    selection.toggle(row(2));
    selection.toggle(row(3));
    selection.sync({row(3), row(1, "new")});
    EXPECT_EQ(ids(selection), (QList<qint64>{1, 3}));
    EXPECT_EQ(selection.rows().first().subject, QStringLiteral("new"));
    EXPECT_EQ(selection.anchorId(), 3);
    selection.sync({});
    EXPECT_FALSE(selection.anchorId().has_value());
    EXPECT_EQ(changed.count(), 5);

    selection.toggle(row(4));
    selection.clear();
    EXPECT_FALSE(selection.active());
    EXPECT_FALSE(selection.anchorId().has_value());
}

TEST(MessageSelection, SelectRange)
{
    const QList<MessageRow> listed{row(10), row(11), row(12, "fresh"), row(13), row(14)};
    MessageSelection selection;
    selection.toggle(row(12, "stale"));
    selection.toggle(row(20));
    selection.toggle(row(13)); // anchor 13
    selection.toggle(row(13)); // deselected, anchor stays 13
    QSignalSpy changed(&selection, &MessageSelection::changed);
    selection.selectRange(row(10), listed);
    // 12 keeps its place with the new value; 10, 11, 13 are appended in list order.
    EXPECT_EQ(ids(selection), (QList<qint64>{12, 20, 10, 11, 13}));
    EXPECT_EQ(selection.rows().first().subject, QStringLiteral("fresh"));
    EXPECT_EQ(selection.anchorId(), 13);
    EXPECT_EQ(changed.count(), 1);

    // The anchor no longer listed: only the given row toggles, and becomes the anchor.
    selection.clear();
    selection.toggle(row(99));
    selection.selectRange(row(11), listed);
    EXPECT_EQ(ids(selection), (QList<qint64>{99, 11}));
    EXPECT_EQ(selection.anchorId(), 11);

    // No anchor at all: a toggle as well.
    MessageSelection fresh;
    fresh.selectRange(row(14), listed);
    EXPECT_EQ(ids(fresh), (QList<qint64>{14}));
}

TEST(MessageSelection, ExtendToShrinksOnlyWhatTheKeyboardTookIn)
{
    const QList<MessageRow> listed{row(10), row(11), row(12), row(13), row(14), row(15)};
    MessageSelection selection;
    selection.toggle(row(14)); // picked by a click, far from the range
    selection.toggle(row(11)); // anchor 11
    const struct {
        qint64 to;
        QList<qint64> selected;
        const char *why;
    } steps[] = {
        {12, {14, 11, 12}, "down one"},
        {13, {14, 11, 12, 13}, "down two"},
        {12, {14, 11, 12}, "back up lets the last one go"},
        {11, {14, 11}, "back on the anchor"},
        {10, {14, 11, 10}, "past the anchor the other way"},
        {15, {14, 11, 12, 13, 15}, "to the end: 10 goes, 14 stays as it was picked by a click"},
        {11, {14, 11}, "the clicked row survives the shrink"},
    };
    for (const auto &step : steps) {
        selection.extendTo(row(step.to), listed);
        EXPECT_EQ(ids(selection), step.selected) << step.why;
        EXPECT_EQ(selection.anchorId(), 11) << step.why;
    }

    // A range picked with the mouse is settled: a later extension does not give it back.
    selection.extendTo(row(13), listed);
    selection.selectRange(row(13), listed);
    selection.extendTo(row(11), listed);
    EXPECT_EQ(ids(selection), (QList<qint64>{14, 11, 12, 13}));

    // The anchor no longer listed: a toggle, as for selectRange.
    selection.extendTo(row(10), {row(10)});
    EXPECT_EQ(ids(selection), (QList<qint64>{14, 11, 12, 13, 10}));
    EXPECT_EQ(selection.anchorId(), 10);
}

} // namespace
} // namespace pelnor
