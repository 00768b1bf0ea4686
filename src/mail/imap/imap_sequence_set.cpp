/*
 * Builds, reads, queries and writes sequence sets held as a list of ranges. parse keeps each range
 * as written, descending ones such as 5:2 included. The queries accept either direction without
 * expanding a range; toNumbers alone expands.
 */
#include "mail/imap/imap_sequence_set.h"

#include "mail/imap/imap_tokenizer.h"

#include <algorithm>

namespace pelnor {

namespace {

// A number as written in a set: digits only, no sign.
std::optional<qint64> readSetNumber(QByteArrayView text)
{
    // Overflow past qint64 also gives nullopt, through addDigit.
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || !ImapTokenizer::addDigit(value, c))
            return std::nullopt;
    }
    return value;
}

} // namespace

ImapSequenceSet ImapSequenceSet::fromNumbers(QList<qint64> numbers)
{
    // After sorting, a number equal to the last range's end is dropped, and one equal to its end
    // plus one extends it. For example, [5,3,4,4,9,0] gives ranges 3:5 and 9:9, written "3:5,9".
    std::sort(numbers.begin(), numbers.end());
    ImapSequenceSet set;
    for (qint64 n : numbers) {
        if (n < 1)
            continue;
        if (!set.m_ranges.isEmpty()) {
            Range &last = set.m_ranges.last();
            if (n == last.last)
                continue;
            if (n == last.last + 1) {
                last.last = n;
                continue;
            }
        }
        set.m_ranges.append({n, n});
    }
    return set;
}

std::optional<ImapSequenceSet> ImapSequenceSet::parse(QByteArrayView text)
{
    ImapSequenceSet set;
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    // An empty item, as in "1,,2" or a trailing comma, fails in readSetNumber and rejects the
    // whole set; the break ends the loop after the last item.
    while (start <= text.size()) {
        qsizetype comma = text.indexOf(',', start);
        if (comma < 0)
            comma = text.size();
        const QByteArrayView item = text.sliced(start, comma - start);
        const qsizetype colon = item.indexOf(':');
        if (colon < 0) {
            const auto n = readSetNumber(item);
            if (!n)
                return std::nullopt;
            set.m_ranges.append({*n, *n});
        } else {
            const auto a = readSetNumber(item.first(colon));
            const auto b = readSetNumber(item.sliced(colon + 1));
            if (!a || !b)
                return std::nullopt;
            set.m_ranges.append({*a, *b});
        }
        start = comma + 1;
        if (comma == text.size())
            break;
    }
    return set;
}

qint64 ImapSequenceSet::count() const
{
    qint64 total = 0;
    for (const Range &r : m_ranges)
        total += (r.last >= r.first ? r.last - r.first : r.first - r.last) + 1;
    return total;
}

bool ImapSequenceSet::contains(qint64 number) const
{
    for (const Range &r : m_ranges) {
        if (number >= std::min(r.first, r.last) && number <= std::max(r.first, r.last))
            return true;
    }
    return false;
}

std::optional<qint64> ImapSequenceSet::lastNumber() const
{
    if (m_ranges.isEmpty())
        return std::nullopt;
    return m_ranges.last().last;
}

QList<qint64> ImapSequenceSet::toNumbers() const
{
    QList<qint64> numbers;
    for (const Range &r : m_ranges) {
        const qint64 step = r.last >= r.first ? 1 : -1;
        // Each range holds at least one number, so the loop appends before testing for the end,
        // stepping in the written direction.
        for (qint64 n = r.first;; n += step) {
            numbers.append(n);
            if (n == r.last)
                break;
        }
    }
    return numbers;
}

QByteArray ImapSequenceSet::toBytes() const
{
    QByteArray out;
    for (const Range &r : m_ranges) {
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(r.first);
        if (r.last != r.first) {
            out += ':';
            out += QByteArray::number(r.last);
        }
    }
    return out;
}

} // namespace pelnor
