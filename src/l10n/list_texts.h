/*
 * Holds the message list's texts in four languages: the selection bar, the empty and loading
 * bodies, what a row announces, and the search bar's hint, scope choices and server status lines.
 * List rows are keyed list. and search rows search., all in one array, and each row has a named
 * reference found by key. The placeholders are {count} and {text}, each spelled the same in every
 * language of its row.
 */
#pragma once
// Texts of the message list and the search bar.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

inline constexpr CatalogueText kListTexts[] = {
    // Selection bar and drag label; {count} is the number of selected messages.
    {.key = "list.selected", .de = "Ausgewählt: {count}", .en = "Selected: {count}",
     .ru = "Выбрано: {count}", .zh = "已选择：{count}"},
    {.key = "list.clearSelection", .de = "Auswahl aufheben", .en = "Clear selection",
     .ru = "Снять выделение", .zh = "取消选择"},
    // The button of the selection bar that holds the actions which do not fit.
    {.key = "list.moreActions", .de = "Weitere Aktionen", .en = "More actions", .ru = "Другие действия",
     .zh = "更多操作"},

    // Empty and loading bodies; {text} is the trimmed search text.
    {.key = "list.nothingHere", .de = "Hier ist nichts", .en = "Nothing here", .ru = "Здесь пусто",
     .zh = "这里什么都没有"},
    {.key = "list.nothingFound", .de = "Nichts gefunden für „{text}“",
     .en = "Nothing found for “{text}”", .ru = "Ничего не найдено по запросу «{text}»",
     .zh = "没有找到“{text}”"},
    {.key = "list.loadingMessages", .de = "Nachrichten werden geladen…", .en = "Loading messages…",
     .ru = "Загружаю письма…", .zh = "正在加载邮件…"},

    // What a row announces besides its texts.
    {.key = "list.unread", .de = "Ungelesen", .en = "Unread", .ru = "Не прочитано", .zh = "未读"},
    {.key = "list.hasAttachments", .de = "Hat Anhänge", .en = "Has attachments",
     .ru = "Есть вложения", .zh = "有附件"},
    {.key = "list.important", .de = "Wichtig", .en = "Important", .ru = "Важное", .zh = "重要"},

    // Search bar.
    {.key = "search.hint", .de = "E-Mails durchsuchen", .en = "Search mail", .ru = "Поиск по почте",
     .zh = "搜索邮件"},
    {.key = "search.here", .de = "In diesem Ordner", .en = "In this folder", .ru = "В этой папке",
     .zh = "在此文件夹中"},
    {.key = "search.everywhere", .de = "In allen Postfächern", .en = "In all mailboxes",
     .ru = "Во всех ящиках", .zh = "在所有邮箱中"},
    {.key = "search.serverSearching", .de = "Ich suche auch auf dem Server…",
     .en = "Searching on the server too…", .ru = "Ищу и на сервере…", .zh = "也在服务器上搜索…"},
    {.key = "search.serverFailed",
     .de = "Der Server hat auf die Suche nicht geantwortet. Ich zeige, was auf diesem Gerät "
           "gespeichert ist.",
     .en = "The server didn't answer the search. Showing what is saved on this device.",
     .ru = "Сервер не ответил на поиск. Показываю то, что сохранено на этом устройстве.",
     .zh = "服务器没有响应搜索。正在显示此设备上保存的内容。"},
};

// {count} follows a label in every language, so one form serves every number and no plural forms
// are needed.
inline constexpr const CatalogueText &listSelected = catalogueRow(kListTexts, "list.selected");
inline constexpr const CatalogueText &listClearSelection =
    catalogueRow(kListTexts, "list.clearSelection");
inline constexpr const CatalogueText &listNothingHere = catalogueRow(kListTexts, "list.nothingHere");
// Each language puts {text} inside its own quotation marks, so the search text that replaces it
// needs none.
inline constexpr const CatalogueText &listNothingFound = catalogueRow(kListTexts, "list.nothingFound");
// Same wording as folders.loading in all four languages, kept as its own row.
inline constexpr const CatalogueText &listLoadingMessages =
    catalogueRow(kListTexts, "list.loadingMessages");
inline constexpr const CatalogueText &listUnread = catalogueRow(kListTexts, "list.unread");
inline constexpr const CatalogueText &listHasAttachments =
    catalogueRow(kListTexts, "list.hasAttachments");
inline constexpr const CatalogueText &listImportant = catalogueRow(kListTexts, "list.important");
// listMoreActions is declared after listImportant, though its row is third in the array; the
// reference reaches it by key, not by position.
inline constexpr const CatalogueText &listMoreActions = catalogueRow(kListTexts, "list.moreActions");
// The search rows share the kListTexts array but use the prefix search. instead of list.
inline constexpr const CatalogueText &searchHint = catalogueRow(kListTexts, "search.hint");
inline constexpr const CatalogueText &searchHere = catalogueRow(kListTexts, "search.here");
inline constexpr const CatalogueText &searchEverywhere = catalogueRow(kListTexts, "search.everywhere");
// The ellipsis is the single character … in every language, not three dots.
inline constexpr const CatalogueText &searchServerSearching =
    catalogueRow(kListTexts, "search.serverSearching");
// German and Russian speak in the first person here, while English uses a plain Showing; keep that
// voice when rewording.
inline constexpr const CatalogueText &searchServerFailed =
    catalogueRow(kListTexts, "search.serverFailed");

} // namespace pelnor::texts
