/*
 * Keeps the reading-pane texts in a constexpr table of rows with German, English, Russian and
 * Chinese strings, with every key prefixed view., and binds a named constant reference to each row
 * by giving catalogueRow the table and key during compilation. Rows that report saved or failed
 * attachments take named placeholders such as {name}, {count}, {folder}, {cause} and {names}, and
 * each language keeps the same set. The header is inline constexpr throughout, so including it
 * from many files yields one shared copy.
 */
#pragma once
// Texts of the reading pane: its empty and loading states, the header, the reply buttons, the
// pictures banner, the attachment box and its messages.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Rows list key, de, en, ru, zh in that order, which designated initializers require. A new row
// needs a distinct view. key and all four languages.
inline constexpr CatalogueText kViewTexts[] = {
    {.key = "view.pickMessage",
     .de = "Wählen Sie eine Nachricht in der Liste, und ich öffne sie hier",
     .en = "Pick a message in the list, and I'll open it here",
     .ru = "Выберите письмо в списке, и я открою его здесь",
     .zh = "在列表中选一封邮件，我会在这里打开它"},
    {.key = "view.loading",
     .de = "Die Nachricht wird geladen…",
     .en = "Loading the message…",
     .ru = "Загружаю письмо…",
     .zh = "正在加载邮件…"},
    {.key = "view.shownAsText",
     .de = "Diese Nachricht wird als reiner Text gezeigt: Sie war zu groß oder zu komplex, um "
           "sie so darzustellen, wie sie ist.",
     .en = "This message is shown as plain text: it was too large or too complex to show as it "
           "is.",
     .ru = "Это письмо показано как обычный текст: оно слишком большое или слишком сложное, "
           "чтобы показать его как есть.",
     .zh = "这封邮件以纯文本显示：它太大或太复杂，无法按原样显示。"},
    {.key = "view.to", .de = "An", .en = "To", .ru = "Кому", .zh = "收件人"},
    {.key = "view.cc", .de = "Cc", .en = "Cc", .ru = "Копия", .zh = "抄送"},
    {.key = "view.reply", .de = "Antworten", .en = "Reply", .ru = "Ответить", .zh = "回复"},
    {.key = "view.replyAll",
     .de = "Allen antworten",
     .en = "Reply all",
     .ru = "Ответить всем",
     .zh = "全部回复"},
    {.key = "view.forward", .de = "Weiterleiten", .en = "Forward", .ru = "Переслать", .zh = "转发"},
    {.key = "view.editDraft",
     .de = "Weiterschreiben",
     .en = "Continue writing",
     .ru = "Продолжить",
     .zh = "继续编写"},
    {.key = "view.imagesBanner",
     .de = "Bilder sind ausgeblendet: Wenn sie geladen werden, erfährt der Absender, dass Sie "
           "die Nachricht geöffnet haben.",
     .en = "Pictures are hidden: if they load, the sender learns that you opened the message.",
     .ru = "Картинки скрыты: если они загрузятся, отправитель узнает, что вы открыли письмо.",
     .zh = "图片已隐藏：如果加载图片，发件人会知道你打开了这封邮件。"},
    {.key = "view.showImages", .de = "Anzeigen", .en = "Show", .ru = "Показать", .zh = "显示"},
    {.key = "view.alwaysShowImages",
     .de = "Immer für diesen Absender",
     .en = "Always for this sender",
     .ru = "Всегда для этого отправителя",
     .zh = "始终显示此发件人的图片"},
    {.key = "view.attachments", .de = "Anhänge", .en = "Attachments", .ru = "Вложения", .zh = "附件"},
    {.key = "view.saveAll",
     .de = "Alle speichern",
     .en = "Save all",
     .ru = "Сохранить все",
     .zh = "全部保存"},
    {.key = "view.saveSelected",
     .de = "Auswahl speichern ({count})",
     .en = "Save selected ({count})",
     .ru = "Сохранить выбранные ({count})",
     .zh = "保存所选（{count}）"},
    {.key = "view.open", .de = "Öffnen", .en = "Open", .ru = "Открыть", .zh = "打开"},
    {.key = "view.save", .de = "Speichern", .en = "Save", .ru = "Сохранить", .zh = "保存"},
    {.key = "view.saved",
     .de = "Gespeichert: {name}",
     .en = "Saved: {name}",
     .ru = "Сохранено: {name}",
     .zh = "已保存：{name}"},
    {.key = "view.filesSaved",
     .de = "Dateien gespeichert: {count} — {folder}",
     .en = "Files saved: {count} — {folder}",
     .ru = "Сохранено файлов: {count} — {folder}",
     .zh = "已将 {count} 个文件保存到 {folder}"},
    {.key = "view.saveFailed",
     .de = "Ich konnte {name} nicht in diesem Ordner speichern: {cause}",
     .en = "I couldn't save {name} to this folder: {cause}",
     .ru = "Не получилось сохранить {name} в эту папку: {cause}",
     .zh = "无法将 {name} 保存到此文件夹：{cause}"},
    {.key = "view.filesPartlySaved",
     .de = "Dateien gespeichert: {count} — {folder}. Nicht speichern konnte ich: {names}",
     .en = "Files saved: {count} — {folder}. I couldn't save: {names}",
     .ru = "Сохранено файлов: {count} — {folder}. Не получилось сохранить: {names}",
     .zh = "已将 {count} 个文件保存到 {folder}。无法保存：{names}"},
    {.key = "view.attachmentsFolder",
     .de = "Ordner für Anhänge",
     .en = "Folder for attachments",
     .ru = "Папка для вложений",
     .zh = "附件保存文件夹"},
    {.key = "view.riskyTitle",
     .de = "„{name}“ öffnen?",
     .en = "Open “{name}”?",
     .ru = "Открыть «{name}»?",
     .zh = "打开“{name}”？"},
    {.key = "view.riskyText",
     .de = "Diese Datei kann ein Programm auf Ihrem Computer starten. Öffnen Sie sie nur, wenn "
           "Sie dem Absender vertrauen.",
     .en = "This file can run a program on your computer. Open it only if you trust the sender.",
     .ru = "Этот файл может запустить программу на вашем компьютере. Открывайте его, только если "
           "доверяете отправителю.",
     .zh = "这个文件可能会在你的电脑上运行程序。只有在信任发件人时才打开它。"},
    {.key = "view.openAnyway",
     .de = "Trotzdem öffnen",
     .en = "Open anyway",
     .ru = "Всё равно открыть",
     .zh = "仍然打开"},
};

// viewPickMessage and viewLoading describe the two states before a message body is on screen:
// nothing picked yet, and picked but not yet loaded.
inline constexpr const CatalogueText &viewPickMessage = catalogueRow(kViewTexts, "view.pickMessage");
inline constexpr const CatalogueText &viewLoading = catalogueRow(kViewTexts, "view.loading");
// The sentence gives two causes, size or complexity, without saying which one applied, so one text
// serves both cases.
inline constexpr const CatalogueText &viewShownAsText = catalogueRow(kViewTexts, "view.shownAsText");
inline constexpr const CatalogueText &viewTo = catalogueRow(kViewTexts, "view.to");
// viewTo and viewCc are bare header labels with no punctuation, so any colon or separator is not
// part of the text.
inline constexpr const CatalogueText &viewCc = catalogueRow(kViewTexts, "view.cc");
inline constexpr const CatalogueText &viewReply = catalogueRow(kViewTexts, "view.reply");
inline constexpr const CatalogueText &viewReplyAll = catalogueRow(kViewTexts, "view.replyAll");
inline constexpr const CatalogueText &viewForward = catalogueRow(kViewTexts, "view.forward");
inline constexpr const CatalogueText &viewEditDraft = catalogueRow(kViewTexts, "view.editDraft");
// The banner explains why pictures are hidden. viewShowImages and viewAlwaysShowImages are its two
// answers, and the second is scoped to the sender.
inline constexpr const CatalogueText &viewImagesBanner = catalogueRow(kViewTexts, "view.imagesBanner");
inline constexpr const CatalogueText &viewShowImages = catalogueRow(kViewTexts, "view.showImages");
inline constexpr const CatalogueText &viewAlwaysShowImages =
    catalogueRow(kViewTexts, "view.alwaysShowImages");
inline constexpr const CatalogueText &viewAttachments = catalogueRow(kViewTexts, "view.attachments");
// viewSaveAll carries no count, unlike viewSaveSelected.
inline constexpr const CatalogueText &viewSaveAll = catalogueRow(kViewTexts, "view.saveAll");
// {count} sits in round brackets, which are fullwidth in Chinese.
inline constexpr const CatalogueText &viewSaveSelected = catalogueRow(kViewTexts, "view.saveSelected");
inline constexpr const CatalogueText &viewOpen = catalogueRow(kViewTexts, "view.open");
inline constexpr const CatalogueText &viewSave = catalogueRow(kViewTexts, "view.save");
// {name} follows the colon in all four languages.
inline constexpr const CatalogueText &viewSaved = catalogueRow(kViewTexts, "view.saved");
// viewFilesSaved reports full success with {count} and {folder}. viewFilesPartlySaved repeats that
// start and adds {names} for the files that failed, while viewSaveFailed covers a single file with
// {name} and {cause}.
inline constexpr const CatalogueText &viewFilesSaved = catalogueRow(kViewTexts, "view.filesSaved");
// {cause} comes after the colon in every language, so it should read on its own as a short reason.
inline constexpr const CatalogueText &viewSaveFailed = catalogueRow(kViewTexts, "view.saveFailed");
inline constexpr const CatalogueText &viewFilesPartlySaved =
    catalogueRow(kViewTexts, "view.filesPartlySaved");
inline constexpr const CatalogueText &viewAttachmentsFolder =
    catalogueRow(kViewTexts, "view.attachmentsFolder");
// In this risky-file pair, the title quotes {name} with each language's own marks, and
// viewRiskyText has no placeholder, so the file name appears only in the title.
inline constexpr const CatalogueText &viewRiskyTitle = catalogueRow(kViewTexts, "view.riskyTitle");
inline constexpr const CatalogueText &viewRiskyText = catalogueRow(kViewTexts, "view.riskyText");
// viewOpenAnyway is a separate label from viewOpen, used to confirm opening after the warning.
inline constexpr const CatalogueText &viewOpenAnyway = catalogueRow(kViewTexts, "view.openAnyway");

} // namespace pelnor::texts
