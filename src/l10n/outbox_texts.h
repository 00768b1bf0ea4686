/*
 * Holds the outbox bar's texts in four languages: a title with the queued count, two status lines,
 * a line for an unreadable message, two action labels and a count of further items. Each row is
 * reached through a named reference found by key.
 */
#pragma once
// Texts of the outbox bar above the message list.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

inline constexpr CatalogueText kOutboxTexts[] = {
    // No plural forms: the count follows a label.
    {.key = "outbox.title", .de = "Postausgang: {count}", .en = "Outbox: {count}",
     .ru = "Исходящие: {count}", .zh = "发件箱：{count}"},
    {.key = "outbox.waiting", .de = "wartet auf eine Verbindung", .en = "waiting for a connection",
     .ru = "ждёт подключения", .zh = "等待连接"},
    {.key = "outbox.notSent", .de = "Nicht gesendet: {reason}", .en = "Not sent: {reason}",
     .ru = "Не отправлено: {reason}", .zh = "未发送：{reason}"},
    {.key = "outbox.unreadable", .de = "Diese Nachricht kann nicht gelesen werden",
     .en = "This message can't be read", .ru = "Это письмо невозможно прочитать",
     .zh = "无法读取这封邮件"},
    {.key = "outbox.sendAgain", .de = "Erneut senden", .en = "Send again",
     .ru = "Отправить снова", .zh = "重新发送"},
    {.key = "outbox.discard", .de = "Löschen", .en = "Delete", .ru = "Удалить", .zh = "删除"},
    {.key = "outbox.more", .de = "Weitere im Postausgang: {count}", .en = "More in the outbox: {count}",
     .ru = "Ещё в исходящих: {count}", .zh = "发件箱中还有：{count}"},
};

inline constexpr const CatalogueText &outboxTitle = catalogueRow(kOutboxTexts, "outbox.title");
inline constexpr const CatalogueText &outboxWaiting = catalogueRow(kOutboxTexts, "outbox.waiting");
// {reason} follows a colon in every language, so any reason text can be put in without changing
// the grammar.
inline constexpr const CatalogueText &outboxNotSent = catalogueRow(kOutboxTexts, "outbox.notSent");
inline constexpr const CatalogueText &outboxUnreadable =
    catalogueRow(kOutboxTexts, "outbox.unreadable");
inline constexpr const CatalogueText &outboxSendAgain =
    catalogueRow(kOutboxTexts, "outbox.sendAgain");
// The key says discard, but the text in every language is the plain word for delete.
inline constexpr const CatalogueText &outboxDiscard = catalogueRow(kOutboxTexts, "outbox.discard");
// As in outbox.title, the count follows a label, so the row needs no plural forms.
inline constexpr const CatalogueText &outboxMore = catalogueRow(kOutboxTexts, "outbox.more");

} // namespace pelnor::texts
