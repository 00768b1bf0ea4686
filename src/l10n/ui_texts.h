/*
 * Bundles the texts shared across screens into one constexpr table of four-language rows, grouped
 * by the comments inside it, and gives each row a named constant reference that catalogueRow
 * resolves from the table and key while compiling. Some rows hold placeholders in braces, such as
 * {size}, {label}, {count} and {title}, and every language of such a row carries the same tokens.
 * Several entries read the same in English but stay separate rows, because other languages word
 * them differently. Declared inline constexpr, the objects have one definition across all files
 * that include the header.
 */
#pragma once
// Texts of the shared screen pieces: the header bar, folder titles, byte sizes, the message
// actions with their confirmations and undo bar, and the common controls.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Fields in each row go key, de, en, ru, zh, the order C++ requires for designated initializers.
// Keys have no prefix here, so keep each one unique within this array.
inline constexpr CatalogueText kUiTexts[] = {
    // Header bar and pages.
    {.key = "headerTagline", .de = "E-Mail ohne Werbung", .en = "Mail without ads",
     .ru = "Почта без рекламы", .zh = "没有广告的邮件"},
    {.key = "back", .de = "Zurück", .en = "Back", .ru = "Назад", .zh = "返回"},
    {.key = "cancel", .de = "Abbrechen", .en = "Cancel", .ru = "Отмена", .zh = "取消"},
    {.key = "showPassword", .de = "Passwort anzeigen", .en = "Show password",
     .ru = "Показать пароль", .zh = "显示密码"},
    {.key = "hidePassword", .de = "Passwort verbergen", .en = "Hide password",
     .ru = "Скрыть пароль", .zh = "隐藏密码"},

    // Folder titles by role.
    {.key = "folderInbox", .de = "Posteingang", .en = "Inbox", .ru = "Входящие", .zh = "收件箱"},
    {.key = "folderSent", .de = "Gesendet", .en = "Sent", .ru = "Отправленные", .zh = "已发送"},
    {.key = "folderDrafts", .de = "Entwürfe", .en = "Drafts", .ru = "Черновики", .zh = "草稿"},
    {.key = "folderTrash", .de = "Papierkorb", .en = "Trash", .ru = "Корзина", .zh = "已删除"},
    {.key = "folderJunk", .de = "Spam", .en = "Spam", .ru = "Спам", .zh = "垃圾邮件"},
    {.key = "folderArchive", .de = "Archiv", .en = "Archive", .ru = "Архив", .zh = "归档"},

    // Byte sizes; {size} is the formatted number.
    {.key = "sizeBytes", .de = "{size} B", .en = "{size} B", .ru = "{size} Б", .zh = "{size} B"},
    {.key = "sizeKilobytes", .de = "{size} KB", .en = "{size} KB", .ru = "{size} КБ",
     .zh = "{size} KB"},
    {.key = "sizeMegabytes", .de = "{size} MB", .en = "{size} MB", .ru = "{size} МБ",
     .zh = "{size} MB"},

    // Refused actions.
    {.key = "actionNoFolder",
     .de = "Dieses Postfach hat dafür keinen Ordner (Papierkorb, Spam oder Archiv). Prüfen Sie "
           "die Ordnerliste links.",
     .en = "This mailbox has no folder for that (Trash, Spam or Archive). Check the folder list "
           "on the left.",
     .ru = "В этом ящике нет папки для этого (Корзина, Спам или Архив). Проверьте список папок "
           "слева.",
     .zh = "这个邮箱没有对应的文件夹（已删除、垃圾邮件或归档）。请查看左侧的文件夹列表。"},
    {.key = "actionInvalidName",
     .de = "Geben Sie einen Ordnernamen ohne Ordnertrennzeichen ein (meist ein Schrägstrich).",
     .en = "Type a folder name without the folder separator (usually a slash).",
     .ru = "Введите имя папки без разделителя папок (обычно это косая черта).",
     .zh = "请输入不含文件夹分隔符（通常是斜杠）的文件夹名称。"},
    {.key = "actionExists", .de = "Ein Ordner mit diesem Namen existiert bereits.",
     .en = "A folder with this name already exists.", .ru = "Папка с таким именем уже есть.",
     .zh = "已有同名文件夹。"},

    // Undo bar.
    {.key = "movedTo", .de = "Verschoben nach „{label}“: {count}",
     .en = "Moved to {label}: {count}", .ru = "Перемещено в «{label}»: {count}",
     .zh = "已移至“{label}”：{count}"},
    {.key = "undo", .de = "Rückgängig", .en = "Undo", .ru = "Отменить", .zh = "撤销"},

    // Confirmations.
    {.key = "deleteForeverTitle", .de = "Endgültig löschen", .en = "Delete forever",
     .ru = "Удалить навсегда", .zh = "永久删除"},
    {.key = "deleteForeverText",
     .de = "Nachrichten, die endgültig vom Server gelöscht werden: {count}. Das lässt sich nicht "
           "rückgängig machen.",
     .en = "Messages to delete from the server for good: {count}. This can't be undone.",
     .ru = "Писем, которые будут удалены с сервера навсегда: {count}. Это нельзя отменить.",
     .zh = "将从服务器永久删除的邮件：{count} 封。此操作无法撤销。"},
    {.key = "emptyFolderTitle", .de = "„{title}“ leeren?", .en = "Empty “{title}”?",
     .ru = "Очистить «{title}»?", .zh = "清空“{title}”？"},
    {.key = "emptyFolderText",
     .de = "Ich lösche jede Nachricht in diesem Ordner endgültig vom Server. Das lässt sich nicht "
           "rückgängig machen.",
     .en = "I will delete every message in this folder from the server for good. This can't be "
           "undone.",
     .ru = "Я удалю все письма в этой папке с сервера навсегда. Это нельзя отменить.",
     .zh = "我会从服务器上永久删除这个文件夹中的所有邮件。此操作无法撤销。"},
    {.key = "emptyTrash", .de = "Papierkorb leeren", .en = "Empty Trash",
     .ru = "Очистить корзину", .zh = "清空已删除"},
    {.key = "emptySpam", .de = "Spam leeren", .en = "Empty Spam", .ru = "Очистить спам",
     .zh = "清空垃圾邮件"},

    // Action buttons.
    {.key = "actionRestore", .de = "Wiederherstellen", .en = "Restore", .ru = "Восстановить",
     .zh = "恢复"},
    {.key = "actionNotSpam", .de = "Kein Spam", .en = "Not spam", .ru = "Не спам",
     .zh = "不是垃圾邮件"},
    {.key = "actionSpam", .de = "Das ist Spam", .en = "This is spam", .ru = "Это спам",
     .zh = "这是垃圾邮件"},
    {.key = "actionArchive", .de = "Archivieren", .en = "Archive", .ru = "В архив",
     .zh = "归档"},
    {.key = "actionMarkRead", .de = "Als gelesen markieren", .en = "Mark as read",
     .ru = "Отметить как прочитанное", .zh = "标为已读"},
    {.key = "actionMarkUnread", .de = "Als ungelesen markieren", .en = "Mark as unread",
     .ru = "Отметить как непрочитанное", .zh = "标为未读"},
    {.key = "actionFlag", .de = "Als wichtig markieren", .en = "Mark as important",
     .ru = "Отметить как важное", .zh = "标为重要"},
    {.key = "actionUnflag", .de = "Wichtig-Markierung entfernen",
     .en = "Remove the important mark", .ru = "Снять отметку «важное»", .zh = "取消重要标记"},
    {.key = "actionMove", .de = "Verschieben nach…", .en = "Move to…", .ru = "Переместить в…",
     .zh = "移动到…"},
    {.key = "actionDelete", .de = "Löschen", .en = "Delete", .ru = "Удалить", .zh = "删除"},
    {.key = "actionDeleteForever", .de = "Endgültig löschen", .en = "Delete forever",
     .ru = "Удалить навсегда", .zh = "永久删除"},
    {.key = "moveDialogTitle", .de = "Verschieben nach…", .en = "Move to…",
     .ru = "Переместить в…", .zh = "移动到…"},
};

inline constexpr const CatalogueText &headerTagline = catalogueRow(kUiTexts, "headerTagline");
inline constexpr const CatalogueText &back = catalogueRow(kUiTexts, "back");
inline constexpr const CatalogueText &cancel = catalogueRow(kUiTexts, "cancel");
inline constexpr const CatalogueText &showPassword = catalogueRow(kUiTexts, "showPassword");
// showPassword and hidePassword are opposite labels. Edit them together so the wording stays
// parallel in each language.
inline constexpr const CatalogueText &hidePassword = catalogueRow(kUiTexts, "hidePassword");
inline constexpr const CatalogueText &folderInbox = catalogueRow(kUiTexts, "folderInbox");
inline constexpr const CatalogueText &folderSent = catalogueRow(kUiTexts, "folderSent");
inline constexpr const CatalogueText &folderDrafts = catalogueRow(kUiTexts, "folderDrafts");
// The Chinese trash title 已删除 also appears inside the Chinese emptyTrash label, so a change to one
// should be mirrored in the other.
inline constexpr const CatalogueText &folderTrash = catalogueRow(kUiTexts, "folderTrash");
// The key says Junk, but every language shows Spam, which matches the wording used by
// actionNoFolder, emptySpam and the spam actions.
inline constexpr const CatalogueText &folderJunk = catalogueRow(kUiTexts, "folderJunk");
inline constexpr const CatalogueText &folderArchive = catalogueRow(kUiTexts, "folderArchive");
// Only Russian changes the unit symbols (Б, КБ, МБ). The {size} token comes first in every
// language.
inline constexpr const CatalogueText &sizeBytes = catalogueRow(kUiTexts, "sizeBytes");
inline constexpr const CatalogueText &sizeKilobytes = catalogueRow(kUiTexts, "sizeKilobytes");
inline constexpr const CatalogueText &sizeMegabytes = catalogueRow(kUiTexts, "sizeMegabytes");
// In each language, the three folders listed here match that language's folderTrash, folderJunk
// and folderArchive titles; in Russian, for example, they are Корзина, Спам and Архив.
inline constexpr const CatalogueText &actionNoFolder = catalogueRow(kUiTexts, "actionNoFolder");
// The text names the separator only as usually a slash and has no placeholder for the actual one.
inline constexpr const CatalogueText &actionInvalidName =
    catalogueRow(kUiTexts, "actionInvalidName");
inline constexpr const CatalogueText &actionExists = catalogueRow(kUiTexts, "actionExists");
// Each language wraps {label} in its own quote marks („“, «», “”), while English uses none, so the
// inserted label should carry no quotes of its own. {count} ends the line in all four languages.
inline constexpr const CatalogueText &movedTo = catalogueRow(kUiTexts, "movedTo");
// Paired with movedTo on the undo bar.
inline constexpr const CatalogueText &undo = catalogueRow(kUiTexts, "undo");
inline constexpr const CatalogueText &deleteForeverTitle =
    catalogueRow(kUiTexts, "deleteForeverTitle");
// In Chinese, the {count} token is followed by the measure word 封, so the number must be filled in
// bare.
inline constexpr const CatalogueText &deleteForeverText =
    catalogueRow(kUiTexts, "deleteForeverText");
// {title} sits inside language-specific quotes, in the same way as {label} in movedTo.
inline constexpr const CatalogueText &emptyFolderTitle = catalogueRow(kUiTexts, "emptyFolderTitle");
inline constexpr const CatalogueText &emptyFolderText = catalogueRow(kUiTexts, "emptyFolderText");
inline constexpr const CatalogueText &emptyTrash = catalogueRow(kUiTexts, "emptyTrash");
// emptyTrash and emptySpam name fixed folders, unlike emptyFolderTitle, which takes the folder
// title through {title}.
inline constexpr const CatalogueText &emptySpam = catalogueRow(kUiTexts, "emptySpam");
inline constexpr const CatalogueText &actionRestore = catalogueRow(kUiTexts, "actionRestore");
inline constexpr const CatalogueText &actionNotSpam = catalogueRow(kUiTexts, "actionNotSpam");
inline constexpr const CatalogueText &actionSpam = catalogueRow(kUiTexts, "actionSpam");
// Shares the English word Archive with folderArchive, but German and Russian differ (Archivieren
// and В архив here, Archiv and Архив there), which is why the two are separate rows.
inline constexpr const CatalogueText &actionArchive = catalogueRow(kUiTexts, "actionArchive");
inline constexpr const CatalogueText &actionMarkRead = catalogueRow(kUiTexts, "actionMarkRead");
inline constexpr const CatalogueText &actionMarkUnread =
    catalogueRow(kUiTexts, "actionMarkUnread");
inline constexpr const CatalogueText &actionFlag = catalogueRow(kUiTexts, "actionFlag");
// actionFlag and actionUnflag are opposite labels built around the word for important in each
// language.
inline constexpr const CatalogueText &actionUnflag = catalogueRow(kUiTexts, "actionUnflag");
inline constexpr const CatalogueText &actionMove = catalogueRow(kUiTexts, "actionMove");
inline constexpr const CatalogueText &actionDelete = catalogueRow(kUiTexts, "actionDelete");
// Identical in every language to deleteForeverTitle, but a separate key, so the button and the
// dialog title can be changed independently.
inline constexpr const CatalogueText &actionDeleteForever =
    catalogueRow(kUiTexts, "actionDeleteForever");
// Same text as actionMove in all four languages, kept as its own row for the dialog heading.
inline constexpr const CatalogueText &moveDialogTitle = catalogueRow(kUiTexts, "moveDialogTitle");

} // namespace pelnor::texts
