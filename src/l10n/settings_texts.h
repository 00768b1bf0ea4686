/*
 * Supplies the settings page's texts in four languages, in one array grouped as the check
 * interval, the switches, the signatures section with its dialogs, and the about page. Every text
 * the page shows is reached through a named reference that picks its row by key. The references
 * follow the array's group order. The placeholders are {minutes}, {title} and {version}, each
 * spelled alike in all four languages of its row.
 */
#pragma once
// Texts of the settings page, its signatures section and the about page.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Thirty-six rows, each with one reference below in the same order; a new row needs a reference
// with the identical key, placed to match.
inline constexpr CatalogueText kSettingsTexts[] = {
    {.key = "settings.title", .de = "Einstellungen", .en = "Settings", .ru = "Настройки",
     .zh = "设置"},

    // Check interval. "Every ... min" has no plural forms in any language.
    {.key = "settings.checkMail", .de = "E-Mails abrufen", .en = "Check mail",
     .ru = "Проверка почты", .zh = "检查邮件"},
    {.key = "settings.everyMinutes", .de = "Alle {minutes} Min.", .en = "Every {minutes} min",
     .ru = "Раз в {minutes} мин", .zh = "每 {minutes} 分钟"},
    {.key = "settings.manually", .de = "Manuell", .en = "Manually", .ru = "Вручную",
     .zh = "手动"},
    {.key = "settings.customMinutes", .de = "Eigene Anzahl Minuten",
     .en = "My own number of minutes", .ru = "Своё число минут", .zh = "自定义分钟数"},
    {.key = "settings.customRange", .de = "Von 1 bis 1440", .en = "From 1 to 1440",
     .ru = "От 1 до 1440", .zh = "1 到 1440"},
    {.key = "settings.apply", .de = "Übernehmen", .en = "Apply", .ru = "Применить",
     .zh = "应用"},
    {.key = "settings.customError", .de = "Geben Sie eine ganze Zahl von 1 bis 1440 ein",
     .en = "Enter a whole number from 1 to 1440", .ru = "Введите целое число от 1 до 1440",
     .zh = "请输入 1 到 1440 之间的整数"},

    // Switches.
    {.key = "settings.notifications", .de = "Über neue E-Mails benachrichtigen",
     .en = "Notify me about new mail", .ru = "Сообщать о новых письмах",
     .zh = "有新邮件时通知我"},
    {.key = "settings.notificationsNote",
     .de = "Jedes Konto hat dazu einen eigenen Schalter in seinen Einstellungen.",
     .en = "Each account also has its own switch in its settings.",
     .ru = "У каждого ящика есть ещё и свой переключатель в его настройках.",
     .zh = "每个账户在自己的设置中也有单独的开关。"},
    {.key = "settings.language", .de = "Sprache", .en = "Language", .ru = "Язык", .zh = "语言"},
    {.key = "settings.systemLanguage", .de = "Systemsprache", .en = "System language",
     .ru = "Язык системы", .zh = "系统语言"},
    {.key = "settings.images", .de = "Bilder in Nachrichten sofort anzeigen",
     .en = "Show images in messages right away", .ru = "Сразу показывать картинки в письмах",
     .zh = "立即显示邮件中的图片"},
    {.key = "settings.imagesNote",
     .de = "Bilder von anderen Servern verraten dem Absender, dass Sie die Nachricht geöffnet "
           "haben.",
     .en = "Images from other servers tell the sender that you opened the message.",
     .ru = "Картинки с других серверов сообщают отправителю, что вы открыли письмо.",
     .zh = "来自其他服务器的图片会让发件人知道你打开了这封邮件。"},
    {.key = "settings.signatures", .de = "Signaturen", .en = "Signatures", .ru = "Подписи",
     .zh = "签名"},
    {.key = "settings.windows", .de = "Windows", .en = "Windows", .ru = "Windows",
     .zh = "Windows"},
    {.key = "settings.closeToTray", .de = "Die Schließen-Schaltfläche verbirgt das Fenster im "
                                          "Infobereich",
     .en = "Close button hides the window to the tray",
     .ru = "Кнопка закрытия прячет окно в область уведомлений",
     .zh = "关闭按钮将窗口隐藏到系统托盘"},
    {.key = "settings.autostart", .de = "Mit Windows starten", .en = "Start with Windows",
     .ru = "Запускать вместе с Windows", .zh = "随 Windows 启动"},
    {.key = "settings.autostartNote", .de = "Das Programm startet minimiert im Infobereich.",
     .en = "The program starts minimized to the tray.",
     .ru = "Программа запускается свёрнутой в область уведомлений.",
     .zh = "程序启动后最小化到系统托盘。"},
    {.key = "settings.about", .de = "Über das Programm", .en = "About", .ru = "О программе",
     .zh = "关于"},

    // Signatures section and its dialogs.
    {.key = "settings.signaturesEmpty",
     .de = "Noch keine Signaturen. Fügen Sie eine hinzu, dann erscheint sie in neuen "
           "Nachrichten.",
     .en = "No signatures yet. Add one, and it will appear in new messages.",
     .ru = "Подписей пока нет. Добавьте подпись, и она появится в новых письмах.",
     .zh = "还没有签名。添加一个后，它会出现在新邮件中。"},
    {.key = "settings.signatureDefault", .de = "Standard", .en = "Default",
     .ru = "По умолчанию", .zh = "默认"},
    {.key = "settings.useByDefault", .de = "Standardmäßig verwenden", .en = "Use by default",
     .ru = "Использовать по умолчанию", .zh = "默认使用"},
    {.key = "settings.edit", .de = "Bearbeiten", .en = "Edit", .ru = "Изменить", .zh = "编辑"},
    {.key = "settings.remove", .de = "Entfernen", .en = "Remove", .ru = "Удалить",
     .zh = "删除"},
    {.key = "settings.addSignature", .de = "Signatur hinzufügen", .en = "Add a signature",
     .ru = "Добавить подпись", .zh = "添加签名"},
    {.key = "settings.signatureName", .de = "Name", .en = "Name", .ru = "Название",
     .zh = "名称"},
    {.key = "settings.signatureText", .de = "Signatur", .en = "Signature", .ru = "Подпись",
     .zh = "签名"},
    {.key = "settings.save", .de = "Speichern", .en = "Save", .ru = "Сохранить", .zh = "保存"},
    {.key = "settings.deleteSignature", .de = "Signatur „{title}“ löschen?",
     .en = "Delete the signature “{title}”?", .ru = "Удалить подпись «{title}»?",
     .zh = "删除签名“{title}”？"},
    {.key = "settings.deleteSignatureText",
     .de = "Bereits geschriebene Nachrichten behalten ihren Text.",
     .en = "Messages already written keep their text.",
     .ru = "Уже написанные письма сохранят свой текст.", .zh = "已写好的邮件会保留原有文字。"},

    // About page.
    {.key = "settings.version", .de = "Version {version}", .en = "Version {version}",
     .ru = "Версия {version}", .zh = "版本 {version}"},
    {.key = "settings.aboutMail",
     .de = "E-Mail für Windows und Android: mehrere Konten, Ordner, Antworten, Anhänge und "
           "Benachrich\u00ADtigungen.",
     .en = "Mail for Windows and Android: several accounts, folders, replies, attachments and "
           "notifications.",
     .ru = "Почта для Windows и Android: несколько ящиков, папки, ответы, вложения и "
           "уведомления.",
     .zh = "适用于 Windows 和 Android 的邮件程序：多个账户、文件夹、回复、附件和通知。"},
    {.key = "settings.aboutFree",
     .de = "Kostenlos und ohne Werbung. Keine bezahlten Funktionen, keine Anmeldung, keine "
           "Schlüssel.",
     .en = "Free and without ads. No paid features, sign-up or keys.",
     .ru = "Бесплатно и без рекламы. Никаких платных функций, регистрации или ключей.",
     .zh = "免费且没有广告。没有付费功能，无需注册，也不需要密钥。"},
    {.key = "settings.aboutData",
     .de = "Ich sammle keine Daten: keine Analysen, Zähler oder Absturzberichte. Das Programm "
           "spricht nur mit den Servern Ihrer E-Mail-Konten, und wenn Sie ein Konto hinzufügen, "
           "sucht es deren Einstellungen.",
     .en = "I don't collect any data: no analytics, counters or crash reports. The program "
           "talks only to the servers of your mail accounts, and when you add an account it "
           "looks up their settings.",
     .ru = "Я не собираю никаких данных: ни аналитики, ни счётчиков, ни отчётов о сбоях. "
           "Программа связывается только с серверами ваших почтовых ящиков, а когда вы "
           "добавляете ящик, ищет их настройки.",
     .zh = "我不收集任何数据：没有分析、计数器或崩溃报告。程序只与你的邮箱账户的服务器通信，"
           "添加账户时会查找它们的设置。"},
    {.key = "settings.aboutPasswords",
     .de = "Passwörter liegen im geschützten Speicher des Systems, Nachrichten als Kopie auf "
           "diesem Gerät.",
     .en = "Passwords are kept in the system's protected storage, messages in a copy on this "
           "device.",
     .ru = "Пароли хранятся в защищённом хранилище системы, письма — в копии на этом "
           "устройстве.",
     .zh = "密码保存在系统的受保护存储中，邮件以副本形式保存在这台设备上。"},
};

inline constexpr const CatalogueText &settingsTitle = catalogueRow(kSettingsTexts, "settings.title");
// This row labels the interval group. Its Russian is the noun Проверка почты, unlike the tray's
// imperative Проверить почту, while German and English match the tray.
inline constexpr const CatalogueText &settingsCheckMail =
    catalogueRow(kSettingsTexts, "settings.checkMail");
// {minutes} is replaced by the interval: for 15 the English reads Every 15 min and the German Alle
// 15 Min.
inline constexpr const CatalogueText &settingsEveryMinutes =
    catalogueRow(kSettingsTexts, "settings.everyMinutes");
inline constexpr const CatalogueText &settingsManually =
    catalogueRow(kSettingsTexts, "settings.manually");
inline constexpr const CatalogueText &settingsCustomMinutes =
    catalogueRow(kSettingsTexts, "settings.customMinutes");
// customRange and customError both state the bounds 1 and 1440 in all four languages, so changing
// a bound means editing eight texts.
inline constexpr const CatalogueText &settingsCustomRange =
    catalogueRow(kSettingsTexts, "settings.customRange");
inline constexpr const CatalogueText &settingsApply = catalogueRow(kSettingsTexts, "settings.apply");
inline constexpr const CatalogueText &settingsCustomError =
    catalogueRow(kSettingsTexts, "settings.customError");
inline constexpr const CatalogueText &settingsNotifications =
    catalogueRow(kSettingsTexts, "settings.notifications");
// Tells the user that each account has its own switch as well, next to this global notifications
// switch.
inline constexpr const CatalogueText &settingsNotificationsNote =
    catalogueRow(kSettingsTexts, "settings.notificationsNote");
inline constexpr const CatalogueText &settingsLanguage =
    catalogueRow(kSettingsTexts, "settings.language");
// The names of the individual languages offered by the language choice are not rows in this array.
inline constexpr const CatalogueText &settingsSystemLanguage =
    catalogueRow(kSettingsTexts, "settings.systemLanguage");
inline constexpr const CatalogueText &settingsImages =
    catalogueRow(kSettingsTexts, "settings.images");
// Explains the images switch: images loaded from other servers let the sender know that the
// message was opened.
inline constexpr const CatalogueText &settingsImagesNote =
    catalogueRow(kSettingsTexts, "settings.imagesNote");
inline constexpr const CatalogueText &settingsSignatures =
    catalogueRow(kSettingsTexts, "settings.signatures");
// The text is Windows in all four languages, the platform name left untranslated, yet every field
// still holds a value.
inline constexpr const CatalogueText &settingsWindows =
    catalogueRow(kSettingsTexts, "settings.windows");
// The German text is split into two adjacent string pieces that the compiler joins. The space at
// the end of the first piece keeps the words apart.
inline constexpr const CatalogueText &settingsCloseToTray =
    catalogueRow(kSettingsTexts, "settings.closeToTray");
inline constexpr const CatalogueText &settingsAutostart =
    catalogueRow(kSettingsTexts, "settings.autostart");
// Tray wording is shared across files: German Infobereich and Russian область уведомлений also
// appear in the frame texts, so keep the two files alike.
inline constexpr const CatalogueText &settingsAutostartNote =
    catalogueRow(kSettingsTexts, "settings.autostartNote");
inline constexpr const CatalogueText &settingsAbout = catalogueRow(kSettingsTexts, "settings.about");
// The text for a signatures section that has none yet; it says that an added signature will appear
// in new messages.
inline constexpr const CatalogueText &settingsSignaturesEmpty =
    catalogueRow(kSettingsTexts, "settings.signaturesEmpty");
// Two rows that differ only in length: signatureDefault is the one word Default, and useByDefault
// is the phrase Use by default.
inline constexpr const CatalogueText &settingsSignatureDefault =
    catalogueRow(kSettingsTexts, "settings.signatureDefault");
inline constexpr const CatalogueText &settingsUseByDefault =
    catalogueRow(kSettingsTexts, "settings.useByDefault");
inline constexpr const CatalogueText &settingsEdit = catalogueRow(kSettingsTexts, "settings.edit");
// German uses Entfernen here but löschen in the deleteSignature question, just as English uses
// Remove here and Delete there.
inline constexpr const CatalogueText &settingsRemove =
    catalogueRow(kSettingsTexts, "settings.remove");
inline constexpr const CatalogueText &settingsAddSignature =
    catalogueRow(kSettingsTexts, "settings.addSignature");
inline constexpr const CatalogueText &settingsSignatureName =
    catalogueRow(kSettingsTexts, "settings.signatureName");
inline constexpr const CatalogueText &settingsSignatureText =
    catalogueRow(kSettingsTexts, "settings.signatureText");
// Repeats folders.save word for word in each language, yet it is a row of its own.
inline constexpr const CatalogueText &settingsSave = catalogueRow(kSettingsTexts, "settings.save");
// {title} sits inside each language's quotation marks, as {name} does in the folder deletion
// question.
inline constexpr const CatalogueText &settingsDeleteSignature =
    catalogueRow(kSettingsTexts, "settings.deleteSignature");
// The body that goes with the deleteSignature question, as foldersDeleteText goes with the folder
// question.
inline constexpr const CatalogueText &settingsDeleteSignatureText =
    catalogueRow(kSettingsTexts, "settings.deleteSignatureText");
// {version} is replaced by value; the Chinese text puts 版本 before it, just as the other languages
// put their word first.
inline constexpr const CatalogueText &settingsVersion =
    catalogueRow(kSettingsTexts, "settings.version");
inline constexpr const CatalogueText &settingsAboutMail =
    catalogueRow(kSettingsTexts, "settings.aboutMail");
inline constexpr const CatalogueText &settingsAboutFree =
    catalogueRow(kSettingsTexts, "settings.aboutFree");
// aboutData is split into adjacent string pieces that the compiler joins. In German, English and
// Russian, each piece but the last ends with a space, while the Chinese pieces need none.
inline constexpr const CatalogueText &settingsAboutData =
    catalogueRow(kSettingsTexts, "settings.aboutData");
inline constexpr const CatalogueText &settingsAboutPasswords =
    catalogueRow(kSettingsTexts, "settings.aboutPasswords");

} // namespace pelnor::texts
