/*
 * Collects the start-up failure texts in German, English, Russian and Chinese as a constexpr
 * array, and names each row with a constant reference that catalogueRow finds by key at compile
 * time. The three reason rows end with the same assurance that nothing was changed, and only the
 * file row carries a placeholder.
 */
#pragma once
// Texts of the start-up: the one box shown when the program cannot start.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Keys here share the startup. prefix. Keep each key distinct within the array so that its
// reference names one row.
inline constexpr CatalogueText kStartupTexts[] = {
    {.key = "startup.database",
     .de = "Ich konnte die E-Mail-Datenbank nicht öffnen und kann deshalb nicht starten. Es wurde "
           "nichts verändert.",
     .en = "I could not open the mail database, so I cannot start. Nothing was changed.",
     .ru = "Я не смог открыть базу писем, поэтому не могу запуститься. Ничего не изменено.",
     .zh = "我无法打开邮件数据库，所以无法启动。没有任何内容被更改。"},
    {.key = "startup.settings",
     .de = "Ich konnte meine Einstellungen nicht lesen und kann deshalb nicht starten. Es wurde "
           "nichts verändert.",
     .en = "I could not read my settings, so I cannot start. Nothing was changed.",
     .ru = "Я не смог прочитать свои настройки, поэтому не могу запуститься. Ничего не изменено.",
     .zh = "我无法读取我的设置，所以无法启动。没有任何内容被更改。"},
    {.key = "startup.other",
     .de = "Beim Starten ist etwas schiefgegangen, deshalb kann ich nicht starten. Es wurde nichts "
           "verändert.",
     .en = "Something went wrong while I was starting, so I cannot start. Nothing was changed.",
     .ru = "При запуске что-то пошло не так, поэтому я не могу запуститься. Ничего не изменено.",
     .zh = "启动时出了问题，所以我无法启动。没有任何内容被更改。"},
    // {path} is the full path of the file.
    {.key = "startup.file",
     .de = "Datei: {path}",
     .en = "File: {path}",
     .ru = "Файл: {path}",
     .zh = "文件：{path}"},
};

inline constexpr const CatalogueText &startupDatabase = catalogueRow(kStartupTexts, "startup.database");
inline constexpr const CatalogueText &startupSettings = catalogueRow(kStartupTexts, "startup.settings");
inline constexpr const CatalogueText &startupOther = catalogueRow(kStartupTexts, "startup.other");
// The reason sentences hold no {path} token, so a file path reaches the box only through this row.
inline constexpr const CatalogueText &startupFile = catalogueRow(kStartupTexts, "startup.file");

} // namespace pelnor::texts
