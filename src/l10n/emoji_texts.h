/*
 * Holds the tab names of the emoji panel in German, English, Russian and Chinese, one row per tab,
 * and gives each row a named reference that finds it by key.
 */
#pragma once
// Texts of the emoji panel's tabs.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

inline constexpr CatalogueText kEmojiTexts[] = {
    {.key = "emoji.faces", .de = "Gesichter", .en = "Faces", .ru = "Лица", .zh = "表情"},
    {.key = "emoji.gestures", .de = "Gesten", .en = "Gestures", .ru = "Жесты", .zh = "手势"},
    {.key = "emoji.hearts", .de = "Herzen", .en = "Hearts", .ru = "Сердца", .zh = "爱心"},
    {.key = "emoji.objects", .de = "Objekte", .en = "Objects", .ru = "Предметы", .zh = "物品"},
    {.key = "emoji.symbols", .de = "Symbole", .en = "Symbols", .ru = "Символы", .zh = "符号"},
};

// These references are bound while compiling, as a constexpr reference must be, so each key string
// must match its row's key exactly.
inline constexpr const CatalogueText &emojiFaces = catalogueRow(kEmojiTexts, "emoji.faces");
inline constexpr const CatalogueText &emojiGestures = catalogueRow(kEmojiTexts, "emoji.gestures");
inline constexpr const CatalogueText &emojiHearts = catalogueRow(kEmojiTexts, "emoji.hearts");
inline constexpr const CatalogueText &emojiObjects = catalogueRow(kEmojiTexts, "emoji.objects");
inline constexpr const CatalogueText &emojiSymbols = catalogueRow(kEmojiTexts, "emoji.symbols");

} // namespace pelnor::texts
