/*
 * Holds the four-language texts of the main window frame as one compile-time table of
 * CatalogueText rows, and gives each row a named constant reference. Each reference is bound by
 * passing catalogueRow the table and that row's key string, so it is tied to a key rather than to
 * a position in the array. Because everything is inline constexpr, every file that includes the
 * header shares one definition, and each reference is fixed during compilation.
 */
#pragma once
// Texts of the main window's frame: the first-run screen, the header actions, the folder drawer
// and the status bar.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Every row sets its fields in the order key, de, en, ru, zh. C++ designated initializers must
// follow member declaration order, so keep that order when adding a row, and give all four
// languages.
inline constexpr CatalogueText kShellTexts[] = {
    {.key = "shell.firstRunTitle", .de = "Fügen Sie Ihre E-Mail hinzu, und ich zeige Ihre Nachrichten",
     .en = "Add your email, and I'll show your messages",
     .ru = "Добавьте свою почту, и я покажу ваши письма",
     .zh = "添加你的邮箱，我就会显示你的邮件"},
    {.key = "shell.addEmail", .de = "E-Mail hinzufügen", .en = "Add email", .ru = "Добавить почту",
     .zh = "添加邮箱"},
    {.key = "shell.write", .de = "Schreiben", .en = "Write", .ru = "Написать", .zh = "写邮件"},
    {.key = "shell.folders", .de = "Ordner", .en = "Folders", .ru = "Папки", .zh = "文件夹"},
    {.key = "shell.checking", .de = "E-Mails werden abgerufen…", .en = "Checking mail…",
     .ru = "Проверяю почту…", .zh = "正在检查邮件…"},
    {.key = "shell.offline", .de = "Offline", .en = "Offline", .ru = "Нет сети", .zh = "离线"},
    {.key = "shell.notAllChecked",
     .de = "Nicht alle Postfächer wurden abgerufen – Details in der Ordnerliste",
     .en = "Not all mailboxes were checked — details in the folder list",
     .ru = "Не все ящики проверены — подробности в списке папок",
     .zh = "并非所有邮箱都已检查 — 详情见文件夹列表"},
    {.key = "shell.ready", .de = "Bereit", .en = "Ready", .ru = "Готово", .zh = "就绪"},
    {.key = "shell.lastCheck", .de = "Zuletzt abgerufen – {time}", .en = "Last check — {time}",
     .ru = "Последняя проверка — {time}", .zh = "上次检查 — {time}"},
};

inline constexpr const CatalogueText &shellFirstRunTitle =
    catalogueRow(kShellTexts, "shell.firstRunTitle");
inline constexpr const CatalogueText &shellAddEmail = catalogueRow(kShellTexts, "shell.addEmail");
inline constexpr const CatalogueText &shellWrite = catalogueRow(kShellTexts, "shell.write");
inline constexpr const CatalogueText &shellFolders = catalogueRow(kShellTexts, "shell.folders");
inline constexpr const CatalogueText &shellChecking = catalogueRow(kShellTexts, "shell.checking");
inline constexpr const CatalogueText &shellOffline = catalogueRow(kShellTexts, "shell.offline");
inline constexpr const CatalogueText &shellNotAllChecked =
    catalogueRow(kShellTexts, "shell.notAllChecked");
inline constexpr const CatalogueText &shellReady = catalogueRow(kShellTexts, "shell.ready");
// The {time} token is spelled the same in all four languages. Keep it intact when editing a
// translation, so that whatever fills it appears in each language.
inline constexpr const CatalogueText &shellLastCheck = catalogueRow(kShellTexts, "shell.lastCheck");

} // namespace pelnor::texts
