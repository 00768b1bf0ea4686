/*
 * Gathers every text table into one Catalogue and checks it. catalogueProblems walks the plain
 * tables and then the counted ones with one shared key set, so a key repeated anywhere is
 * reported. Every language must have a non-empty text whose placeholder names match English,
 * compared as sorted lists so their order may differ. For counted rows, usedCategories decides
 * which forms must be filled and which must stay empty. It has to give exactly the categories that
 * pluralCategory can return for each language, or a reachable form could go unchecked.
 */
#include "l10n/catalogue.h"

#include <QSet>

#include "l10n/account_texts.h"
#include "l10n/compose_attach_texts.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/compose_texts.h"
#include "l10n/folder_texts.h"
#include "l10n/format_texts.h"
#include "l10n/emoji_texts.h"
#include "l10n/frame_texts.h"
#include "l10n/list_texts.h"
#include "l10n/outbox_texts.h"
#include "l10n/settings_texts.h"
#include "l10n/shell_texts.h"
#include "l10n/startup_texts.h"
#include "l10n/status_texts.h"
#include "l10n/ui_texts.h"
#include "l10n/view_texts.h"

namespace pelnor {

namespace {

// All four categories are walked, not just the used ones, so a form that a language never uses can
// be reported when it is filled.
constexpr PluralCategory kAllCategories[] = {PluralCategory::One, PluralCategory::Few,
                                             PluralCategory::Many, PluralCategory::Other};

// The categories that the rules of a language give for whole numbers.
QList<PluralCategory> usedCategories(AppLanguage language)
{
    switch (language) {
    case AppLanguage::German:
    case AppLanguage::English:
        return {PluralCategory::One, PluralCategory::Other};
    case AppLanguage::Russian:
        return {PluralCategory::One, PluralCategory::Few, PluralCategory::Many};
    case AppLanguage::Chinese:
        return {PluralCategory::Other};
    }
    // Reached only for a value outside the four enumerators; every form of such a language would
    // then count as never used.
    return {};
}

QString categoryName(PluralCategory category)
{
    switch (category) {
    case PluralCategory::One:
        return QStringLiteral("one");
    case PluralCategory::Few:
        return QStringLiteral("few");
    case PluralCategory::Many:
        return QStringLiteral("many");
    case PluralCategory::Other:
        return QStringLiteral("other");
    }
    return {};
}

QStringList sortedPlaceholders(const char *text)
{
    QStringList names = placeholdersOf(QString::fromUtf8(text));
    // Sorting makes "{a} then {b}" equal to "{b} then {a}". placeholdersOf already drops repeats,
    // so a name written twice counts once.
    names.sort();
    return names;
}

bool isEmpty(const char *text)
{
    // A null pointer counts as empty, the same as the "" that the row fields default to.
    return text == nullptr || *text == '\0';
}

} // namespace

const Catalogue &appCatalogue()
{
    // Built once on first use. A table that is not listed here is never checked, and the order
    // only sets the order of the reported problems.
    static const Catalogue catalogue{
        .texts = {texts::kFrameTexts, texts::kStatusTexts, texts::kComposeTexts, texts::kUiTexts,
                  texts::kFolderTexts, texts::kShellTexts,
                  texts::kOutboxTexts, texts::kEmojiTexts, texts::kSettingsTexts, texts::kListTexts, texts::kAccountTexts, texts::kViewTexts, texts::kComposeScreenTexts, texts::kComposeAttachTexts, texts::kStartupTexts, texts::kFormatTexts},
        .counted = {texts::kFrameCountedTexts},
    };
    return catalogue;
}

QStringList catalogueProblems(const Catalogue &catalogue)
{
    QStringList problems;
    QSet<QString> keys;
    // The empty-key test comes first, so two rows without a key each give "a row has no key" and
    // never a duplicate message.
    auto checkKey = [&](const char *key) {
        const QString name = QString::fromUtf8(key);
        if (name.isEmpty())
            problems.append(QStringLiteral("a row has no key"));
        else if (keys.contains(name))
            problems.append(name + QStringLiteral(": the key is used twice"));
        keys.insert(name);
        return name;
    };

    for (const auto &table : catalogue.texts) {
        for (const CatalogueText &row : table) {
            const QString key = checkKey(row.key);
            // English is the reference and is also compared with itself, so for English only a
            // missing text can be reported.
            const QStringList english = sortedPlaceholders(row.en);
            for (AppLanguage language : kAppLanguages) {
                const char *text = row.in(language);
                const QString where = key + QStringLiteral(" (") + languageCode(language)
                                      + QStringLiteral(")");
                // The else keeps an empty text from also being reported as a placeholder mismatch.
                if (isEmpty(text))
                    problems.append(where + QStringLiteral(": no text"));
                else if (sortedPlaceholders(text) != english)
                    problems.append(where + QStringLiteral(": placeholders differ from English"));
            }
        }
    }

    for (const auto &table : catalogue.counted) {
        for (const CountedCatalogueText &row : table) {
            const QString key = checkKey(row.key);
            // Every form, English "one" included, is measured against English "other"; "{n}
            // message" and "{n} messages" both carry {n} and agree.
            const QStringList english = sortedPlaceholders(row.en.other);
            for (AppLanguage language : kAppLanguages) {
                const PluralForms &forms = row.in(language);
                const QList<PluralCategory> used = usedCategories(language);
                for (PluralCategory category : kAllCategories) {
                    const char *text = forms.form(category);
                    const QString where = key + QStringLiteral(" (") + languageCode(language)
                                          + QStringLiteral(", ") + categoryName(category)
                                          + QStringLiteral(")");
                    // A Chinese row with a filled "one" form gives "key (zh, one): form is never
                    // used"; a filled German "few" form is reported the same way.
                    if (!used.contains(category)) {
                        if (!isEmpty(text))
                            problems.append(where + QStringLiteral(": form is never used"));
                    } else if (isEmpty(text)) {
                        problems.append(where + QStringLiteral(": no text"));
                    } else if (sortedPlaceholders(text) != english) {
                        problems.append(where
                                        + QStringLiteral(": placeholders differ from English"));
                    }
                }
            }
        }
    }
    // Problems from plain tables come before those from counted tables, each group in catalogue
    // order.
    return problems;
}

} // namespace pelnor
