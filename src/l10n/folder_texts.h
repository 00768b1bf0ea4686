/*
 * Supplies the folder panel's texts in four languages: the expand and collapse toggles, the
 * mailbox and folder menus, the loading line, the name dialog, the deletion question and an error
 * detail line. The rows sit in one constexpr array, and each is keyed by a dotted name that starts
 * with folders. Every text the panel reads has a named reference below that picks its row by that
 * key. Two rows carry a placeholder, {name} and {detail}, and each placeholder is spelled the same
 * in all four languages of its row.
 */
#pragma once
// Texts of the folder panel: account headers and menus, folder menus, the name dialog and the
// folder deletion question.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// The references below pass a key, never an index, so a new text needs a row here plus a reference
// with the identical key. foldersErrorDetail, for one, is declared among the menu items, while its
// row sits near the end of the array.
inline constexpr CatalogueText kFolderTexts[] = {
    {.key = "folders.expand", .de = "Aufklappen", .en = "Expand", .ru = "Развернуть", .zh = "展开"},
    {.key = "folders.collapse", .de = "Zuklappen", .en = "Collapse", .ru = "Свернуть",
     .zh = "折叠"},
    {.key = "folders.mailboxMenu", .de = "Postfachmenü", .en = "Mailbox menu",
     .ru = "Меню ящика", .zh = "邮箱菜单"},
    {.key = "folders.checkMail", .de = "E-Mails abrufen", .en = "Check mail",
     .ru = "Проверить почту", .zh = "检查邮件"},
    {.key = "folders.newFolder", .de = "Neuer Ordner", .en = "New folder", .ru = "Новая папка",
     .zh = "新建文件夹"},
    {.key = "folders.mailboxSettings", .de = "Postfach-Einstellungen", .en = "Mailbox settings",
     .ru = "Настройки ящика", .zh = "邮箱设置"},
    {.key = "folders.loading", .de = "Nachrichten werden geladen…", .en = "Loading messages…",
     .ru = "Загружаю письма…", .zh = "正在加载邮件…"},
    {.key = "folders.folderMenu", .de = "Ordnermenü", .en = "Folder menu", .ru = "Меню папки",
     .zh = "文件夹菜单"},
    {.key = "folders.markAllRead", .de = "Alle als gelesen markieren", .en = "Mark all as read",
     .ru = "Отметить все как прочитанные", .zh = "全部标为已读"},
    {.key = "folders.emptyTrash", .de = "Papierkorb leeren", .en = "Empty Trash",
     .ru = "Очистить корзину", .zh = "清空已删除"},
    {.key = "folders.emptySpam", .de = "Spam leeren", .en = "Empty Spam", .ru = "Очистить спам",
     .zh = "清空垃圾邮件"},
    {.key = "folders.newSubfolder", .de = "Neuer Unterordner", .en = "New subfolder",
     .ru = "Новая вложенная папка", .zh = "新建子文件夹"},
    {.key = "folders.rename", .de = "Umbenennen", .en = "Rename", .ru = "Переименовать",
     .zh = "重命名"},
    {.key = "folders.deleteFolder", .de = "Ordner löschen", .en = "Delete folder",
     .ru = "Удалить папку", .zh = "删除文件夹"},
    {.key = "folders.deleteTitle", .de = "Ordner „{name}“ löschen?",
     .en = "Delete the folder “{name}”?", .ru = "Удалить папку «{name}»?",
     .zh = "删除文件夹“{name}”？"},
    {.key = "folders.deleteText",
     .de = "Der Ordner, seine Unterordner und alle Nachrichten darin werden auf dem Server "
           "gelöscht.",
     .en = "The folder, its subfolders and all messages in them will be deleted from the server.",
     .ru = "Папка, вложенные в неё папки и все письма в них будут удалены с сервера.",
     .zh = "该文件夹、其子文件夹及其中的所有邮件都将从服务器上删除。"},
    {.key = "folders.folderName", .de = "Ordnername", .en = "Folder name", .ru = "Имя папки",
     .zh = "文件夹名称"},
    {.key = "folders.save", .de = "Speichern", .en = "Save", .ru = "Сохранить", .zh = "保存"},
    {.key = "folders.create", .de = "Erstellen", .en = "Create", .ru = "Создать", .zh = "创建"},
    {.key = "folders.errorDetail", .de = "Einzelheiten: {detail}", .en = "Details: {detail}",
     .ru = "Подробности: {detail}", .zh = "详情：{detail}"},
    {.key = "folders.addMailbox", .de = "Postfach hinzufügen", .en = "Add mailbox",
     .ru = "Добавить ящик", .zh = "添加邮箱"},
};

inline constexpr const CatalogueText &foldersExpand = catalogueRow(kFolderTexts, "folders.expand");
inline constexpr const CatalogueText &foldersCollapse =
    catalogueRow(kFolderTexts, "folders.collapse");
inline constexpr const CatalogueText &foldersMailboxMenu =
    catalogueRow(kFolderTexts, "folders.mailboxMenu");
// Same wording in every language as the tray's check-mail item, yet it is a separate row, so
// rewording one leaves the other as it is.
inline constexpr const CatalogueText &foldersCheckMail =
    catalogueRow(kFolderTexts, "folders.checkMail");
inline constexpr const CatalogueText &foldersNewFolder =
    catalogueRow(kFolderTexts, "folders.newFolder");
inline constexpr const CatalogueText &foldersMailboxSettings =
    catalogueRow(kFolderTexts, "folders.mailboxSettings");
// {detail} is the row's only placeholder, and every language puts it after a colon; the Chinese
// text uses a full-width colon.
inline constexpr const CatalogueText &foldersErrorDetail =
    catalogueRow(kFolderTexts, "folders.errorDetail");
// Matches list.loadingMessages word for word in all four languages; editing one row does not
// change the other.
inline constexpr const CatalogueText &foldersLoading =
    catalogueRow(kFolderTexts, "folders.loading");
inline constexpr const CatalogueText &foldersFolderMenu =
    catalogueRow(kFolderTexts, "folders.folderMenu");
inline constexpr const CatalogueText &foldersMarkAllRead =
    catalogueRow(kFolderTexts, "folders.markAllRead");
inline constexpr const CatalogueText &foldersEmptyTrash =
    catalogueRow(kFolderTexts, "folders.emptyTrash");
inline constexpr const CatalogueText &foldersEmptySpam =
    catalogueRow(kFolderTexts, "folders.emptySpam");
inline constexpr const CatalogueText &foldersNewSubfolder =
    catalogueRow(kFolderTexts, "folders.newSubfolder");
inline constexpr const CatalogueText &foldersRename = catalogueRow(kFolderTexts, "folders.rename");
inline constexpr const CatalogueText &foldersDeleteFolder =
    catalogueRow(kFolderTexts, "folders.deleteFolder");
// Each language puts {name} inside its own quotation marks, so the value that replaces it needs no
// quotes of its own: for a folder called Archive the English reads Delete the folder “Archive”?
inline constexpr const CatalogueText &foldersDeleteTitle =
    catalogueRow(kFolderTexts, "folders.deleteTitle");
// The body that goes with foldersDeleteTitle; it says that subfolders and the messages in them are
// deleted on the server too.
inline constexpr const CatalogueText &foldersDeleteText =
    catalogueRow(kFolderTexts, "folders.deleteText");
inline constexpr const CatalogueText &foldersFolderName =
    catalogueRow(kFolderTexts, "folders.folderName");
// foldersSave and foldersCreate are two distinct rows. settings.save has the same wording in each
// language but is a row of its own.
inline constexpr const CatalogueText &foldersSave = catalogueRow(kFolderTexts, "folders.save");
inline constexpr const CatalogueText &foldersCreate = catalogueRow(kFolderTexts, "folders.create");
// The last reference; its row is also the last in the array.
inline constexpr const CatalogueText &foldersAddMailbox =
    catalogueRow(kFolderTexts, "folders.addMailbox");

} // namespace pelnor::texts
