/*
 * Holds the labels of the compose screen's format toolbar, its text style, colour and alignment
 * choices, and the link dialog, in four languages. Each of the thirty-one rows is keyed format.
 * plus a name. Each row has one named reference below, declared in the same order as the rows.
 * Some labels carry a keyboard shortcut in brackets, and that shortcut is part of the translated
 * text itself.
 */
#pragma once
// Texts of the compose screen's format toolbar, its menus and the link dialog.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// The rows run in the same order as the references below, from format.bar to format.linkInsert, so
// a row without a reference shows up as a gap when the two lists are read side by side.
inline constexpr CatalogueText kFormatTexts[] = {
    {.key = "format.bar", .de = "Formatierung", .en = "Formatting", .ru = "Форматирование", .zh = "格式"},
    {.key = "format.undo", .de = "Rückgängig", .en = "Undo", .ru = "Отменить", .zh = "撤销"},
    {.key = "format.redo", .de = "Wiederholen", .en = "Redo", .ru = "Повторить", .zh = "重做"},
    {.key = "format.textStyle", .de = "Textstil", .en = "Text style", .ru = "Стиль текста", .zh = "文本样式"},
    {.key = "format.bold", .de = "Fett (Strg+B)", .en = "Bold (Ctrl+B)", .ru = "Полужирный (Ctrl+B)",
     .zh = "加粗 (Ctrl+B)"},
    {.key = "format.italic", .de = "Kursiv (Strg+I)", .en = "Italic (Ctrl+I)", .ru = "Курсив (Ctrl+I)",
     .zh = "斜体 (Ctrl+I)"},
    {.key = "format.underline", .de = "Unterstrichen (Strg+U)", .en = "Underline (Ctrl+U)",
     .ru = "Подчёркнутый (Ctrl+U)", .zh = "下划线 (Ctrl+U)"},
    {.key = "format.strike", .de = "Durchgestrichen", .en = "Strikethrough", .ru = "Зачёркнутый",
     .zh = "删除线"},
    {.key = "format.color", .de = "Textfarbe", .en = "Text colour", .ru = "Цвет текста", .zh = "文字颜色"},
    {.key = "format.bulletList", .de = "Aufzählung", .en = "Bulleted list", .ru = "Маркированный список",
     .zh = "项目符号列表"},
    {.key = "format.numberList", .de = "Nummerierte Liste", .en = "Numbered list",
     .ru = "Нумерованный список", .zh = "编号列表"},
    {.key = "format.align", .de = "Ausrichtung", .en = "Alignment", .ru = "Выравнивание", .zh = "对齐方式"},
    {.key = "format.quote", .de = "Zitat", .en = "Quote", .ru = "Цитата", .zh = "引用"},
    {.key = "format.code", .de = "Code im Text", .en = "Code in line", .ru = "Код в строке", .zh = "行内代码"},
    {.key = "format.codeBlock", .de = "Codeblock", .en = "Code block", .ru = "Блок кода", .zh = "代码块"},
    {.key = "format.link", .de = "Link", .en = "Link", .ru = "Ссылка", .zh = "链接"},
    {.key = "format.image", .de = "Bild einfügen", .en = "Insert picture", .ru = "Вставить изображение",
     .zh = "插入图片"},
    {.key = "format.emoji", .de = "Emoji", .en = "Emoji", .ru = "Эмодзи", .zh = "表情符号"},
    {.key = "format.clear", .de = "Formatierung entfernen", .en = "Clear formatting",
     .ru = "Очистить форматирование", .zh = "清除格式"},
    {.key = "format.normal", .de = "Normaler Text", .en = "Normal text", .ru = "Обычный текст", .zh = "正文"},
    {.key = "format.heading1", .de = "Große Überschrift", .en = "Large heading", .ru = "Крупный заголовок",
     .zh = "大标题"},
    {.key = "format.heading2", .de = "Überschrift", .en = "Heading", .ru = "Заголовок", .zh = "标题"},
    {.key = "format.heading3", .de = "Kleine Überschrift", .en = "Small heading", .ru = "Малый заголовок",
     .zh = "小标题"},
    {.key = "format.defaultColor", .de = "Standardfarbe", .en = "Default colour", .ru = "Цвет по умолчанию",
     .zh = "默认颜色"},
    {.key = "format.alignLeft", .de = "Linksbündig", .en = "Align left", .ru = "По левому краю", .zh = "左对齐"},
    {.key = "format.alignCenter", .de = "Zentriert", .en = "Centre", .ru = "По центру", .zh = "居中"},
    {.key = "format.alignRight", .de = "Rechtsbündig", .en = "Align right", .ru = "По правому краю",
     .zh = "右对齐"},
    {.key = "format.justify", .de = "Blocksatz", .en = "Justify", .ru = "По ширине", .zh = "两端对齐"},
    {.key = "format.linkAddress", .de = "Linkadresse", .en = "Link address", .ru = "Адрес ссылки",
     .zh = "链接地址"},
    {.key = "format.linkRemove", .de = "Link entfernen", .en = "Remove link", .ru = "Удалить ссылку",
     .zh = "删除链接"},
    {.key = "format.linkInsert", .de = "Einfügen", .en = "Insert", .ru = "Вставить", .zh = "插入"},
};

// formatBar names the toolbar as a whole rather than any single button on it.
inline constexpr const CatalogueText &formatBar = catalogueRow(kFormatTexts, "format.bar");
inline constexpr const CatalogueText &formatUndo = catalogueRow(kFormatTexts, "format.undo");
inline constexpr const CatalogueText &formatRedo = catalogueRow(kFormatTexts, "format.redo");
inline constexpr const CatalogueText &formatTextStyle = catalogueRow(kFormatTexts, "format.textStyle");
// Bold, italic and underline carry their shortcut inside the label. German writes Strg where the
// other three languages write Ctrl, so changing a shortcut means editing all four texts of that
// row.
inline constexpr const CatalogueText &formatBold = catalogueRow(kFormatTexts, "format.bold");
inline constexpr const CatalogueText &formatItalic = catalogueRow(kFormatTexts, "format.italic");
inline constexpr const CatalogueText &formatUnderline = catalogueRow(kFormatTexts, "format.underline");
// Strikethrough has no shortcut in any language, unlike the three rows before it.
inline constexpr const CatalogueText &formatStrike = catalogueRow(kFormatTexts, "format.strike");
inline constexpr const CatalogueText &formatColor = catalogueRow(kFormatTexts, "format.color");
inline constexpr const CatalogueText &formatBulletList = catalogueRow(kFormatTexts, "format.bulletList");
inline constexpr const CatalogueText &formatNumberList = catalogueRow(kFormatTexts, "format.numberList");
inline constexpr const CatalogueText &formatAlign = catalogueRow(kFormatTexts, "format.align");
inline constexpr const CatalogueText &formatQuote = catalogueRow(kFormatTexts, "format.quote");
// format.code and format.codeBlock are different rows: the first is code inside a line of text and
// the second a separate block, as their English texts, Code in line and Code block, show.
inline constexpr const CatalogueText &formatCode = catalogueRow(kFormatTexts, "format.code");
inline constexpr const CatalogueText &formatCodeBlock = catalogueRow(kFormatTexts, "format.codeBlock");
// German and English share the word Link, but each language still has its own field in the row.
inline constexpr const CatalogueText &formatLink = catalogueRow(kFormatTexts, "format.link");
inline constexpr const CatalogueText &formatImage = catalogueRow(kFormatTexts, "format.image");
inline constexpr const CatalogueText &formatEmoji = catalogueRow(kFormatTexts, "format.emoji");
inline constexpr const CatalogueText &formatClear = catalogueRow(kFormatTexts, "format.clear");
// The four rows from formatNormal to formatHeading3 name the text styles. Going by their English,
// Large heading and Small heading, heading1 is the largest and heading3 the smallest.
inline constexpr const CatalogueText &formatNormal = catalogueRow(kFormatTexts, "format.normal");
inline constexpr const CatalogueText &formatHeading1 = catalogueRow(kFormatTexts, "format.heading1");
inline constexpr const CatalogueText &formatHeading2 = catalogueRow(kFormatTexts, "format.heading2");
inline constexpr const CatalogueText &formatHeading3 = catalogueRow(kFormatTexts, "format.heading3");
// The English spelling is British here, as in Text colour; keep any new English colour label the
// same way.
inline constexpr const CatalogueText &formatDefaultColor = catalogueRow(kFormatTexts, "format.defaultColor");
inline constexpr const CatalogueText &formatAlignLeft = catalogueRow(kFormatTexts, "format.alignLeft");
// alignCenter's English is Centre, in the same British spelling as the colour rows.
inline constexpr const CatalogueText &formatAlignCenter = catalogueRow(kFormatTexts, "format.alignCenter");
inline constexpr const CatalogueText &formatAlignRight = catalogueRow(kFormatTexts, "format.alignRight");
inline constexpr const CatalogueText &formatJustify = catalogueRow(kFormatTexts, "format.justify");
// The three link rows end the array. formatLinkInsert's texts are a bare verb without an object in
// all four languages.
inline constexpr const CatalogueText &formatLinkAddress = catalogueRow(kFormatTexts, "format.linkAddress");
inline constexpr const CatalogueText &formatLinkRemove = catalogueRow(kFormatTexts, "format.linkRemove");
inline constexpr const CatalogueText &formatLinkInsert = catalogueRow(kFormatTexts, "format.linkInsert");

} // namespace pelnor::texts
