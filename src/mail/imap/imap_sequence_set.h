#pragma once
// IMAP sequence sets ("1:3,7,9:12"), used for UIDs and message numbers. Ranges are kept as
// written; nothing is ever expanded, so a server's "1:4294967295" costs nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace pelnor {

class ImapSequenceSet
{
public:
    struct Range {
        qint64 first = 0;
        qint64 last = 0;
        bool operator==(const Range &) const = default;
    };

    ImapSequenceSet() = default;

    // Sorted, duplicates removed, consecutive numbers joined into ranges. Numbers below 1 are
    // left out (they are not valid message numbers).
    static ImapSequenceSet fromNumbers(QList<qint64> numbers);
    // Reads a set without "*"; nullopt when the text is not one.
    static std::optional<ImapSequenceSet> parse(QByteArrayView text);

    bool isEmpty() const { return m_ranges.isEmpty(); }
    const QList<Range> &ranges() const { return m_ranges; }
    // How many numbers the set names (overlaps counted twice).
    qint64 count() const;
    bool contains(qint64 number) const;
    // The last number as written, such as the newest UID of an APPENDUID.
    std::optional<qint64> lastNumber() const;
    // Every number, in the written order. Only for sets known to be small.
    QList<qint64> toNumbers() const;

    QByteArray toBytes() const;

    bool operator==(const ImapSequenceSet &) const = default;

private:
    QList<Range> m_ranges;
};

} // namespace pelnor
