/*
 * Gathers the sentences of the shared status boxes in four languages into one constexpr table, and
 * binds a named constant reference to each row through catalogueRow, using the row's key string
 * during compilation. Each error sentence names a cause and then a step for the user, and several
 * point the user at the instructions, which the openInstructions label matches. None of these rows
 * contains a {…} placeholder, so each can be shown as it stands. Because the objects are inline
 * constexpr, every source file that includes the header shares them.
 */
#pragma once
// Texts of the common status boxes: one sentence per mail error kind, their buttons and the
// offline notice. The sentences are keyed "mailError" + the kind's name.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Row fields follow the order key, de, en, ru, zh, which CatalogueText's designated initializers
// require. Give all four languages in every row.
inline constexpr CatalogueText kStatusTexts[] = {
    {.key = "mailErrorAuthFailed",
     .de = "Der Mailserver hat das Passwort nicht akzeptiert. Prüfen Sie Adresse und Passwort "
           "anhand der Anleitung und stellen Sie sicher, dass in Ihren E-Mail-Einstellungen der "
           "Zugriff für Mail-Apps eingeschaltet ist.",
     .en = "The mail server did not accept the password. Check the address and password against "
           "the instructions, and make sure access for mail apps is turned on in your mail "
           "settings.",
     .ru = "Почтовый сервер не принял пароль. Сверьте адрес и пароль с инструкцией и убедитесь, "
           "что в настройках почты включён доступ для почтовых программ.",
     .zh = "邮件服务器没有接受这个密码。请对照说明检查地址和密码，并确认邮箱设置中已开启邮件应用访问。"},
    {.key = "mailErrorAuthFailedAppPassword",
     .de = "Der Mailserver hat das Passwort nicht akzeptiert. Er braucht ein App-Passwort, nicht "
           "Ihr gewohntes: Prüfen Sie es anhand der Anleitung.",
     .en = "The mail server did not accept the password. It needs an app password, not your "
           "usual one: check it against the instructions.",
     .ru = "Почтовый сервер не принял пароль. Ему нужен пароль приложения, а не ваш обычный: "
           "сверьте его с инструкцией.",
     .zh = "邮件服务器没有接受这个密码。它需要应用专用密码，而不是你平时用的密码：请对照说明检查。"},
    {.key = "mailErrorImapDisabled",
     .de = "Der E-Mail-Dienst verweigert der App den Zugriff. Prüfen Sie anhand der Anleitung, "
           "dass der IMAP-Zugriff eingeschaltet ist und das App-Passwort in genau diesem "
           "Postfach erstellt wurde – vielleicht ist der Browser bei einem anderen Konto "
           "angemeldet. Warten Sie nach dem Einschalten ein paar Minuten und versuchen Sie es "
           "erneut.",
     .en = "The mail service refuses access to the app. Check with the instructions that IMAP "
           "access is on and that the app password was created in this same mailbox — the "
           "browser may be signed in to another account. After turning it on, wait a couple of "
           "minutes and try again.",
     .ru = "Почтовый сервис не пускает приложение. Проверьте по инструкции, что доступ по IMAP "
           "включён и что пароль приложения создан в этом же ящике — браузер может быть открыт "
           "в другом аккаунте. После включения подождите пару минут и попробуйте снова.",
     .zh = "邮件服务拒绝了本应用的访问。请按照说明确认已开启 IMAP 访问，并且应用专用密码是在同一个邮箱中"
           "创建的——浏览器可能登录的是另一个账号。开启后请等几分钟再试。"},
    {.key = "mailErrorNetwork",
     .de = "Keine Internetverbindung. Prüfen Sie Ihre Verbindung: Die auf diesem Gerät "
           "gespeicherten E-Mails sind weiterhin da.",
     .en = "No internet connection. Check your connection: mail saved on this device is still "
           "here.",
     .ru = "Нет подключения к интернету. Проверьте соединение: почта, сохранённая на этом "
           "устройстве, никуда не делась.",
     .zh = "没有网络连接。请检查你的网络：保存在这台设备上的邮件都还在。"},
    {.key = "mailErrorTimeout",
     .de = "Der Mailserver antwortet nicht. Versuchen Sie es in einer Minute erneut: Es geht "
           "nichts verloren.",
     .en = "The mail server is not answering. Try again in a minute: nothing is lost.",
     .ru = "Почтовый сервер не отвечает. Попробуйте снова через минуту: ничего не потеряно.",
     .zh = "邮件服务器没有响应。请过一分钟再试：什么都不会丢失。"},
    {.key = "mailErrorTls",
     .de = "Ich konnte keine sichere Verbindung herstellen: Das Serverzertifikat hat die Prüfung "
           "nicht bestanden. Prüfen Sie die Serveradresse.",
     .en = "I could not set up a secure connection: the server certificate failed the check. "
           "Check the server address.",
     .ru = "Мне не удалось установить защищённое соединение: сертификат сервера не прошёл "
           "проверку. Проверьте адрес сервера.",
     .zh = "我无法建立安全连接：服务器证书没有通过校验。请检查服务器地址。"},
    {.key = "mailErrorServer",
     .de = "Der Mailserver hat einen Fehler gemeldet. Versuchen Sie es später erneut: Es geht "
           "nichts verloren.",
     .en = "The mail server returned an error. Try again later: nothing is lost.",
     .ru = "Почтовый сервер вернул ошибку. Попробуйте позже: ничего не потеряно.",
     .zh = "邮件服务器返回了错误。请稍后再试：什么都不会丢失。"},
    {.key = "mailErrorNotFound",
     .de = "Dieser Ordner oder diese Nachricht wurde auf dem Server bereits entfernt. "
           "Aktualisieren Sie die Liste.",
     .en = "This folder or message has already been removed on the server. Refresh the list.",
     .ru = "Эта папка или это письмо уже удалены на сервере. Обновите список.",
     .zh = "这个文件夹或邮件已在服务器上被删除。请刷新列表。"},
    {.key = "tryAgain",
     .de = "Erneut versuchen",
     .en = "Try again",
     .ru = "Попробовать снова",
     .zh = "重试"},
    {.key = "openInstructions",
     .de = "Anleitung öffnen",
     .en = "Open instructions",
     .ru = "Открыть инструкцию",
     .zh = "打开说明"},
    {.key = "offlineNotice",
     .de = "Keine Verbindung, gespeicherte E-Mails werden angezeigt",
     .en = "No connection, showing saved mail",
     .ru = "Нет соединения, показываю сохранённую почту",
     .zh = "没有网络连接，正在显示已保存的邮件"},
};

// There are two authentication rows. This one asks the user to check the address, the password and
// mail-app access, while the next one is for servers that want an app password instead of the
// usual one.
inline constexpr const CatalogueText &mailErrorAuthFailed =
    catalogueRow(kStatusTexts, "mailErrorAuthFailed");
inline constexpr const CatalogueText &mailErrorAuthFailedAppPassword =
    catalogueRow(kStatusTexts, "mailErrorAuthFailedAppPassword");
// This is the longest sentence here. It has the user check that IMAP access is on, that the app
// password comes from the same mailbox, and then wait a few minutes before retrying.
inline constexpr const CatalogueText &mailErrorImapDisabled =
    catalogueRow(kStatusTexts, "mailErrorImapDisabled");
// Like offlineNotice below, this text reassures the user that mail saved on the device stays
// available while there is no connection.
inline constexpr const CatalogueText &mailErrorNetwork =
    catalogueRow(kStatusTexts, "mailErrorNetwork");
// The timeout and server rows both end by saying nothing is lost. They differ only in when they
// tell the user to retry: in a minute, or later.
inline constexpr const CatalogueText &mailErrorTimeout =
    catalogueRow(kStatusTexts, "mailErrorTimeout");
// This is the only row here that points the user at the server address, rather than at the account
// address, the password or the connection.
inline constexpr const CatalogueText &mailErrorTls = catalogueRow(kStatusTexts, "mailErrorTls");
inline constexpr const CatalogueText &mailErrorServer =
    catalogueRow(kStatusTexts, "mailErrorServer");
inline constexpr const CatalogueText &mailErrorNotFound =
    catalogueRow(kStatusTexts, "mailErrorNotFound");
// tryAgain, openInstructions and offlineNotice sit in the same table but do not use the mailError
// key prefix.
inline constexpr const CatalogueText &tryAgain = catalogueRow(kStatusTexts, "tryAgain");
inline constexpr const CatalogueText &openInstructions =
    catalogueRow(kStatusTexts, "openInstructions");
// A short banner form of the no-connection case, worded for the state in which saved mail is being
// shown.
inline constexpr const CatalogueText &offlineNotice = catalogueRow(kStatusTexts, "offlineNotice");

} // namespace pelnor::texts
