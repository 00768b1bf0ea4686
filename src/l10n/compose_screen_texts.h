/*
 * Holds the texts of the compose screen: titles, header labels, send results, draft saving and
 * file picking in four languages. Each named reference below is found by key at compile time
 * through catalogueRow. Renaming a key in the table without renaming it here, or the reverse,
 * stops the build rather than failing at run time. appCatalogue lists kComposeScreenTexts, so
 * catalogueProblems checks every row for missing languages and for placeholder names that differ
 * from English.
 */
#pragma once
// Texts of the compose screen, its editor and the file picking.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Only compose.badAddress ({address}) and compose.pickSkipped ({names}) have placeholders; every
// other row must be shown with text(row) and no arguments. The 25 MB in pickSkipped is literal
// text in each of the four languages, not a placeholder, so changing that figure means editing
// four strings. Some long texts are split into adjacent literals that the compiler joins, so the
// space at the end of each piece is part of the sentence.
inline constexpr CatalogueText kComposeScreenTexts[] = {
    {.key = "compose.titleNew", .de = "Neue Nachricht", .en = "New message", .ru = "Новое письмо",
     .zh = "新邮件"},
    {.key = "compose.titleReply", .de = "Antworten", .en = "Reply", .ru = "Ответ", .zh = "回复"},
    {.key = "compose.titleForward", .de = "Weiterleiten", .en = "Forward", .ru = "Пересылка",
     .zh = "转发"},
    {.key = "compose.close", .de = "Schließen", .en = "Close", .ru = "Закрыть", .zh = "关闭"},
    {.key = "compose.saved", .de = "Entwurf gespeichert", .en = "Draft saved",
     .ru = "Черновик сохранён", .zh = "草稿已保存"},
    {.key = "compose.fromLabel", .de = "Von:", .en = "From:", .ru = "От:", .zh = "发件人："},
    {.key = "compose.toLabel", .de = "An:", .en = "To:", .ru = "Кому:", .zh = "收件人："},
    {.key = "compose.ccLabel", .de = "Cc:", .en = "Cc:", .ru = "Копия:", .zh = "抄送："},
    {.key = "compose.bccLabel", .de = "Bcc:", .en = "Bcc:", .ru = "Скрытая:", .zh = "密送："},
    {.key = "compose.subjectLabel", .de = "Betreff:", .en = "Subject:", .ru = "Тема:",
     .zh = "主题："},
    {.key = "compose.ccBcc", .de = "Cc / Bcc", .en = "Cc / Bcc", .ru = "Копия / скрытая",
     .zh = "抄送 / 密送"},
    {.key = "compose.bodyPlaceholder", .de = "Nachrichtentext", .en = "Message text",
     .ru = "Текст письма", .zh = "邮件正文"},
    {.key = "compose.paste", .de = "Einfügen", .en = "Paste", .ru = "Вставить", .zh = "粘贴"},
    {.key = "compose.send", .de = "Senden", .en = "Send", .ru = "Отправить", .zh = "发送"},
    {.key = "compose.noRecipients", .de = "Fügen Sie mindestens einen Empfänger hinzu.",
     .en = "Add at least one recipient.", .ru = "Добавьте хотя бы одного получателя.",
     .zh = "请至少添加一位收件人。"},
    {.key = "compose.badAddress",
     .de = "„{address}“ ist keine E-Mail-Adresse. Prüfen Sie sie und senden Sie erneut.",
     .en = "“{address}” is not an email address. Check it and send again.",
     .ru = "«{address}» — не адрес электронной почты. Проверьте его и отправьте снова.",
     .zh = "“{address}”不是电子邮件地址。请检查后再发送。"},
    {.key = "compose.sent", .de = "Gesendet", .en = "Sent", .ru = "Отправлено", .zh = "已发送"},
    {.key = "compose.queued",
     .de = "Keine Verbindung. Die Nachricht liegt im Postausgang und geht von selbst hinaus, "
           "sobald das Netz wieder da ist.",
     .en = "No connection. The message is in Outbox and will go out on its own when the "
           "network is back.",
     .ru = "Нет соединения. Письмо в исходящих и уйдёт само, когда появится сеть.",
     .zh = "没有网络连接。邮件已放入发件箱，网络恢复后会自动发出。"},
    {.key = "compose.saveFailed",
     .de = "Ich konnte den Entwurf nicht speichern. Was Sie geschrieben haben, ist noch hier.",
     .en = "I could not save the draft. What you wrote is still here.",
     .ru = "Не удалось сохранить черновик. Написанное осталось здесь.",
     .zh = "无法保存草稿。你写的内容仍在这里。"},
    {.key = "compose.draftsRefused",
     .de = "Der Server lässt mich keinen Ordner „Entwürfe“ anlegen, daher kann ich diese "
           "Nachricht nicht speichern. Senden Sie sie, oder kopieren Sie Ihren Text, bevor Sie "
           "die Seite verlassen.",
     .en = "The server did not let me create a Drafts folder, so I cannot save this message. "
           "Send it, or copy what you wrote before you leave.",
     .ru = "Сервер не позволил создать папку «Черновики», поэтому сохранить это письмо нельзя. "
           "Отправьте его или скопируйте текст, прежде чем уйти.",
     .zh = "服务器不允许我创建“草稿”文件夹，因此无法保存这封邮件。请发送它，或在离开前复制你写的内容。"},
    {.key = "compose.pictureFiles", .de = "Bilder", .en = "Pictures", .ru = "Изображения",
     .zh = "图片"},
    {.key = "compose.pickSkipped",
     .de = "Diese Dateien konnte ich nicht lesen, oder sie sind größer als 25 MB: {names}",
     .en = "I could not read these files, or they are larger than 25 MB: {names}",
     .ru = "Эти файлы не удалось прочитать, или они больше 25 МБ: {names}",
     .zh = "这些文件无法读取，或大于 25 MB：{names}"},
};

// Like every reference below, it is bound to its row when compiled and costs no lookup when run.
inline constexpr const CatalogueText &composeTitleNew = catalogueRow(kComposeScreenTexts, "compose.titleNew");
inline constexpr const CatalogueText &composeTitleReply = catalogueRow(kComposeScreenTexts, "compose.titleReply");
inline constexpr const CatalogueText &composeTitleForward =
    catalogueRow(kComposeScreenTexts, "compose.titleForward");
inline constexpr const CatalogueText &composeClose = catalogueRow(kComposeScreenTexts, "compose.close");
inline constexpr const CatalogueText &composeSaved = catalogueRow(kComposeScreenTexts, "compose.saved");
inline constexpr const CatalogueText &composeFromLabel = catalogueRow(kComposeScreenTexts, "compose.fromLabel");
inline constexpr const CatalogueText &composeToLabel = catalogueRow(kComposeScreenTexts, "compose.toLabel");
// German and English both read "Cc:", yet each language is written out, because catalogueProblems
// reports any language left empty.
inline constexpr const CatalogueText &composeCcLabel = catalogueRow(kComposeScreenTexts, "compose.ccLabel");
inline constexpr const CatalogueText &composeBccLabel = catalogueRow(kComposeScreenTexts, "compose.bccLabel");
inline constexpr const CatalogueText &composeSubjectLabel =
    catalogueRow(kComposeScreenTexts, "compose.subjectLabel");
// Plain label with no placeholders; the Russian and Chinese texts pair the two field names with a
// slash, as in the other two.
inline constexpr const CatalogueText &composeCcBcc = catalogueRow(kComposeScreenTexts, "compose.ccBcc");
inline constexpr const CatalogueText &composeBodyPlaceholder =
    catalogueRow(kComposeScreenTexts, "compose.bodyPlaceholder");
inline constexpr const CatalogueText &composePaste = catalogueRow(kComposeScreenTexts, "compose.paste");
inline constexpr const CatalogueText &composeSend = catalogueRow(kComposeScreenTexts, "compose.send");
inline constexpr const CatalogueText &composeNoRecipients =
    catalogueRow(kComposeScreenTexts, "compose.noRecipients");
// Needs {address}. Every language wraps it in its own quotation marks, so the caller passes the
// bare address without quotes.
inline constexpr const CatalogueText &composeBadAddress = catalogueRow(kComposeScreenTexts, "compose.badAddress");
inline constexpr const CatalogueText &composeSent = catalogueRow(kComposeScreenTexts, "compose.sent");
// The German and English texts are joined from two literals, and dropping the space at the end of
// the first piece would run two words together.
inline constexpr const CatalogueText &composeQueued = catalogueRow(kComposeScreenTexts, "compose.queued");
inline constexpr const CatalogueText &composeSaveFailed = catalogueRow(kComposeScreenTexts, "compose.saveFailed");
// Three literals make up the German text and two the English; the joins rely on the trailing
// spaces in the same way as compose.queued.
inline constexpr const CatalogueText &composeDraftsRefused =
    catalogueRow(kComposeScreenTexts, "compose.draftsRefused");
inline constexpr const CatalogueText &composePictureFiles =
    catalogueRow(kComposeScreenTexts, "compose.pictureFiles");
// Needs {names}, which is placed after the colon, so the caller passes the file names already
// joined into one string.
inline constexpr const CatalogueText &composePickSkipped =
    catalogueRow(kComposeScreenTexts, "compose.pickSkipped");

} // namespace pelnor::texts
