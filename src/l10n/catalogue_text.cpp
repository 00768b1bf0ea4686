/*
 * Picks a row's text by language or a form by plural category, and finds "{name}" placeholders,
 * where a name is an ASCII letter followed by ASCII letters or digits. placeholdersOf and
 * fillPlaceholders both rely on placeholderLength, so listing and filling see the same
 * placeholders. fillPlaceholders checks the argument names first and only then copies the pattern
 * in a single pass.
 */
#include "l10n/catalogue_text.h"

#include <stdexcept>

namespace pelnor {

namespace {

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// Length of the placeholder starting at `at` ("{name}"), or 0 when there is none.
qsizetype placeholderLength(QStringView pattern, qsizetype at)
{
    // The bounds test comes before pattern[at + 1] is read. A trailing "{", "{}" and "{1x}" all
    // give 0 and stay literal text.
    if (pattern[at] != u'{' || at + 1 >= pattern.size() || !isNameStart(pattern[at + 1]))
        return 0;
    qsizetype end = at + 2;
    while (end < pattern.size() && isNameChar(pattern[end]))
        ++end;
    // An unclosed "{abc" or a "{a-b}" gives 0; "{n}" gives 3.
    if (end >= pattern.size() || pattern[end] != u'}')
        return 0;
    return end - at + 1;
}

} // namespace

const char *CatalogueText::in(AppLanguage language) const
{
    switch (language) {
    case AppLanguage::German:
        return de;
    case AppLanguage::English:
        return en;
    case AppLanguage::Russian:
        return ru;
    case AppLanguage::Chinese:
        return zh;
    }
    return en;
}

const char *PluralForms::form(PluralCategory category) const
{
    switch (category) {
    case PluralCategory::One:
        return one;
    case PluralCategory::Few:
        return few;
    case PluralCategory::Many:
        return many;
    case PluralCategory::Other:
        return other;
    }
    return other;
}

const PluralForms &CountedCatalogueText::in(AppLanguage language) const
{
    switch (language) {
    case AppLanguage::German:
        return de;
    case AppLanguage::English:
        return en;
    case AppLanguage::Russian:
        return ru;
    case AppLanguage::Chinese:
        return zh;
    }
    return en;
}

QStringList placeholdersOf(QStringView pattern)
{
    QStringList names;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype length = placeholderLength(pattern, i);
        if (length == 0)
            continue;
        // The name leaves out both braces: for "{n}", length 3 gives mid(i + 1, 1), which is "n".
        const QString name = pattern.mid(i + 1, length - 2).toString();
        if (!names.contains(name))
            names.append(name);
        // The jump lands on the closing brace, so the loop's ++i resumes just after it.
        i += length - 1;
    }
    return names;
}

QString fillPlaceholders(QStringView pattern, const QList<TextArgument> &arguments)
{
    QStringList expected = placeholdersOf(pattern);
    QStringList given;
    for (const TextArgument &argument : arguments)
        given.append(argument.name);
    expected.sort();
    given.sort();
    // The expected list has no repeats, so a missing argument, an extra one or a name given twice
    // all make the lists differ and throw.
    if (expected != given) {
        throw std::invalid_argument("catalogue text needs the placeholders {"
                                    + expected.join(QStringLiteral("}, {")).toStdString()
                                    + "} but was given {"
                                    + given.join(QStringLiteral("}, {")).toStdString() + "}");
    }

    QString result;
    result.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const qsizetype length = placeholderLength(pattern, i);
        if (length == 0) {
            result.append(pattern[i]);
            continue;
        }
        const QStringView name = pattern.mid(i + 1, length - 2);
        // The check above guarantees that exactly one argument has this name.
        for (const TextArgument &argument : arguments) {
            if (argument.name == name) {
                result.append(argument.value);
                break;
            }
        }
        // Values go into result and the scan continues in the pattern, so a value such as "{x}" is
        // never expanded.
        i += length - 1;
    }
    return result;
}

} // namespace pelnor
