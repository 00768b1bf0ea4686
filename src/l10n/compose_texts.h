#pragma once
// Texts that the compose service writes into replies and forwards, in the language of
// L10n::current(): the quote header line and the forwarded-message header block.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

inline constexpr CatalogueText kComposeTexts[] = {
    {.key = "replyQuoteHeader",
     .de = "Am {date} schrieb {sender}:",
     .en = "On {date}, {sender} wrote:",
     .ru = "{date}, {sender} написал(а):",
     .zh = "{date}，{sender} 写道："},
    {.key = "forwardedMessageHeader",
     .de = "---------- Weitergeleitete Nachricht ----------",
     .en = "---------- Forwarded message ----------",
     .ru = "---------- Пересылаемое сообщение ----------",
     .zh = "---------- 转发的邮件 ----------"},
    // The four labels of the forwarded header block; each is followed by ": " and the value.
    {.key = "forwardedFrom", .de = "Von", .en = "From", .ru = "От", .zh = "发件人"},
    {.key = "forwardedDate", .de = "Datum", .en = "Date", .ru = "Дата", .zh = "日期"},
    {.key = "forwardedSubject", .de = "Betreff", .en = "Subject", .ru = "Тема", .zh = "主题"},
    {.key = "forwardedTo", .de = "An", .en = "To", .ru = "Кому", .zh = "收件人"},
};

inline constexpr const CatalogueText &replyQuoteHeader =
    catalogueRow(kComposeTexts, "replyQuoteHeader");
inline constexpr const CatalogueText &forwardedMessageHeader =
    catalogueRow(kComposeTexts, "forwardedMessageHeader");
inline constexpr const CatalogueText &forwardedFrom = catalogueRow(kComposeTexts, "forwardedFrom");
inline constexpr const CatalogueText &forwardedDate = catalogueRow(kComposeTexts, "forwardedDate");
inline constexpr const CatalogueText &forwardedSubject =
    catalogueRow(kComposeTexts, "forwardedSubject");
inline constexpr const CatalogueText &forwardedTo = catalogueRow(kComposeTexts, "forwardedTo");

} // namespace pelnor::texts
