/*
 * Holds the application frame's texts in four languages: the tray hint, the tray menu items and
 * tooltip, the new-mail notification title, and the labels for no subject and for an untitled
 * signature. Plain rows hold one text per language. Counted rows, kept in a second array, hold one
 * text per plural form, with {n} standing for the count. Each row has a named reference looked up
 * by key, and catalogueRow serves both kinds of array, giving a reference of the matching type.
 */
#pragma once
// Texts of the application frame that run outside the screens or that several screens share:
// the tray, its hint, notifications and signature titles.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

inline constexpr CatalogueText kFrameTexts[] = {
    {.key = "trayHintTitle",
     .de = "PelnorMail ist im Infobereich",
     .en = "PelnorMail is in the tray",
     .ru = "PelnorMail — в области уведомлений",
     .zh = "PelnorMail 在系统托盘中"},
    // Names the tray menu's exit item, so it must match trayExit in every language.
    {.key = "trayHintBody",
     .de = "Ich prüfe Ihre E-Mails weiter. Öffnen Sie mich mit dem Symbol neben der Uhr; zum "
           "Beenden wählen Sie „Beenden“ in seinem Menü.",
     .en = "I keep checking your mail. Open it with the icon near the clock; to quit, choose "
           "Exit in its menu.",
     .ru = "Я продолжаю проверять вашу почту. Откройте меня через значок рядом с часами; чтобы "
           "выйти, выберите «Выход» в его меню.",
     .zh = "我会继续为你检查邮件。点击时钟旁边的图标即可打开；要退出，请在它的菜单中选择“退出”。"},
    {.key = "trayOpen", .de = "Öffnen", .en = "Open", .ru = "Открыть", .zh = "打开"},
    {.key = "trayCheckMail",
     .de = "E-Mails abrufen",
     .en = "Check mail",
     .ru = "Проверить почту",
     .zh = "检查邮件"},
    {.key = "trayWrite", .de = "Schreiben", .en = "Write", .ru = "Написать", .zh = "写邮件"},
    {.key = "trayExit", .de = "Beenden", .en = "Exit", .ru = "Выход", .zh = "退出"},
    {.key = "noSubject",
     .de = "(kein Betreff)",
     .en = "(no subject)",
     .ru = "(без темы)",
     .zh = "（无主题）"},
    {.key = "signatureUntitled",
     .de = "Ohne Titel",
     .en = "Untitled",
     .ru = "Без названия",
     .zh = "无标题"},
};

// Russian rows fill one, few and many; German and English fill one and other; Chinese fills only
// other, because its text does not change with the count.
inline constexpr CountedCatalogueText kFrameCountedTexts[] = {
    {.key = "notifyManyTitle",
     .de = {.one = "{n} neue Nachricht", .other = "{n} neue Nachrichten"},
     .en = {.one = "{n} new message", .other = "{n} new messages"},
     .ru = {.one = "{n} новое письмо", .few = "{n} новых письма", .many = "{n} новых писем"},
     .zh = {.other = "{n} 封新邮件"}},
    {.key = "trayTooltip",
     .de = {.one = "PelnorMail: {n} ungelesen", .other = "PelnorMail: {n} ungelesen"},
     .en = {.one = "PelnorMail: {n} unread", .other = "PelnorMail: {n} unread"},
     .ru = {.one = "PelnorMail: непрочитанных {n}",
            .few = "PelnorMail: непрочитанных {n}",
            .many = "PelnorMail: непрочитанных {n}"},
     .zh = {.other = "PelnorMail：{n} 封未读"}},
};

inline constexpr const CatalogueText &trayHintTitle = catalogueRow(kFrameTexts, "trayHintTitle");
inline constexpr const CatalogueText &trayHintBody = catalogueRow(kFrameTexts, "trayHintBody");
inline constexpr const CatalogueText &trayOpen = catalogueRow(kFrameTexts, "trayOpen");
inline constexpr const CatalogueText &trayCheckMail = catalogueRow(kFrameTexts, "trayCheckMail");
inline constexpr const CatalogueText &trayWrite = catalogueRow(kFrameTexts, "trayWrite");
inline constexpr const CatalogueText &trayExit = catalogueRow(kFrameTexts, "trayExit");
// Each language wraps the text in parentheses, and the Chinese text uses full-width ones.
inline constexpr const CatalogueText &noSubject = catalogueRow(kFrameTexts, "noSubject");
inline constexpr const CatalogueText &signatureUntitled =
    catalogueRow(kFrameTexts, "signatureUntitled");

// Here the count comes before a noun, so the forms really differ. German and English change the
// noun. Russian changes both the adjective and the noun, for example новое письмо, новых письма,
// новых писем.
inline constexpr const CountedCatalogueText &notifyManyTitle =
    catalogueRow(kFrameCountedTexts, "notifyManyTitle");
// Every form of the tooltip reads the same within a language, because the count follows a label
// and never bends a word.
inline constexpr const CountedCatalogueText &trayTooltip =
    catalogueRow(kFrameCountedTexts, "trayTooltip");

} // namespace pelnor::texts
