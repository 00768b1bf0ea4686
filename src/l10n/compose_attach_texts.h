/*
 * Holds the compose screen's signature, attachment and picture texts in four languages, followed
 * by named references to its rows. catalogueRow finds each reference at compile time, so a
 * misspelt key stops the build. appCatalogue lists kComposeAttachTexts, and catalogueProblems
 * checks that every row is filled in each language and keeps the English placeholders.
 */
#pragma once
// Texts of the compose screen's signature menu, attachment chips, dropped files and pictures.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// The rows with placeholders are signatureFace with {title}, fileUnreadable with {names}, and
// fileTooLarge with both {names} and {limit}. Callers must pass exactly those names to text(), or
// fillPlaceholders throws. Every other row takes text(row) without arguments.
inline constexpr CatalogueText kComposeAttachTexts[] = {
    {.key = "compose.signatureFace", .de = "Signatur: {title}", .en = "Signature: {title}",
     .ru = "Подпись: {title}", .zh = "签名：{title}"},
    {.key = "compose.signatureNone", .de = "Keine Signatur", .en = "No signature", .ru = "Без подписи",
     .zh = "无签名"},
    {.key = "compose.signatureTip", .de = "Standardsignatur", .en = "Default signature",
     .ru = "Подпись по умолчанию", .zh = "默认签名"},
    {.key = "compose.attachFile", .de = "Datei anhängen", .en = "Attach file", .ru = "Прикрепить файл",
     .zh = "添加附件"},
    {.key = "compose.removeAttachment", .de = "Anhang entfernen", .en = "Remove attachment",
     .ru = "Удалить вложение", .zh = "移除附件"},
    {.key = "compose.dropHere", .de = "Dateien hier ablegen, um sie anzuhängen",
     .en = "Drop files here to attach them", .ru = "Перетащите файлы сюда, чтобы прикрепить их",
     .zh = "将文件拖放到此处以添加为附件"},
    {.key = "compose.badPicture",
     .de = "Ich konnte dieses Bild nicht einfügen: Die Datei ist kein Bild, das ich lesen kann.",
     .en = "Couldn't insert this picture: the file isn't an image I can read.",
     .ru = "Не удалось вставить изображение: я не могу прочитать этот файл как изображение.",
     .zh = "无法插入此图片：我无法读取该文件中的图像。"},
    {.key = "compose.fileTooLarge",
     .de = "„{names}“ ist zu groß: Die Dateien einer Nachricht dürfen zusammen höchstens {limit} groß sein.",
     .en = "“{names}” is too large: the files of one message can take up at most {limit}.",
     .ru = "«{names}» слишком велик: файлы одного письма могут занимать не более {limit}.",
     .zh = "“{names}”太大：一封邮件的文件总共最多只能占用 {limit}。"},
    {.key = "compose.fileUnreadable",
     .de = "Ich konnte „{names}“ nicht lesen: Es wurde nicht angehängt.",
     .en = "Couldn't read “{names}”: it was not attached.",
     .ru = "Не удалось прочитать «{names}»: файл не прикреплён.",
     .zh = "无法读取“{names}”：未添加为附件。"},
};

// A reference into the constexpr array, not a copy. The key string must equal the row's key
// character for character.
inline constexpr const CatalogueText &composeSignatureFace =
    catalogueRow(kComposeAttachTexts, "compose.signatureFace");
inline constexpr const CatalogueText &composeSignatureNone =
    catalogueRow(kComposeAttachTexts, "compose.signatureNone");
inline constexpr const CatalogueText &composeSignatureTip =
    catalogueRow(kComposeAttachTexts, "compose.signatureTip");
inline constexpr const CatalogueText &composeAttachFile =
    catalogueRow(kComposeAttachTexts, "compose.attachFile");
inline constexpr const CatalogueText &composeRemoveAttachment =
    catalogueRow(kComposeAttachTexts, "compose.removeAttachment");
inline constexpr const CatalogueText &composeDropHere = catalogueRow(kComposeAttachTexts, "compose.dropHere");
inline constexpr const CatalogueText &composeBadPicture =
    catalogueRow(kComposeAttachTexts, "compose.badPicture");
// Needs two arguments, {names} and {limit}. {limit} is inserted as given, so the caller supplies
// the size already formatted.
inline constexpr const CatalogueText &composeFileTooLarge =
    catalogueRow(kComposeAttachTexts, "compose.fileTooLarge");
// Takes {names} only; with a {limit} argument as well, the call throws.
inline constexpr const CatalogueText &composeFileUnreadable =
    catalogueRow(kComposeAttachTexts, "compose.fileUnreadable");

} // namespace pelnor::texts
