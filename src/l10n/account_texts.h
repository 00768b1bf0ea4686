/*
 * Holds the account pages' texts as one table of rows, each a key with a German, English, Russian
 * and Chinese string. A named constant reference is bound to every row except the ten steps rows.
 * Each reference is constexpr, so its row is found through catalogueRow while compiling, not at
 * run time. Several rows quote one another: six steps rows repeat the label of
 * account.openMailSettings, and account.insecureNote repeats the label of account.connect. A
 * changed label therefore has to be changed in the quoting rows as well, in all four languages.
 * Rows with a placeholder in braces carry that same placeholder in each language.
 */
#pragma once
// Texts of the account pages: adding a mailbox (provider picker, instructions, the form and the
// server settings), the mailbox settings page and the provider steps. Keys start with "account.".
// A steps row holds one step per line; blank lines are dropped when it is read.

#include "l10n/catalogue_text.h"

namespace pelnor::texts {

// Designated initializers must follow the order in which members are declared. So .key, .de, .en,
// .ru, .zh here follow their order in CatalogueText and cannot be reordered in a single row. As an
// inline constexpr variable, the array has one definition across all translation units that
// include this header. It is also usable in the constant expressions the references below need.
inline constexpr CatalogueText kAccountTexts[] = {
    // Provider names that differ from the catalogue's.
    {.key = "account.providerYandex", .de = "Yandex Mail", .en = "Yandex Mail",
     .ru = "Яндекс Почта", .zh = "Yandex 邮箱"},
    {.key = "account.providerRambler", .de = "Rambler Mail", .en = "Rambler Mail",
     .ru = "Рамблер/почта", .zh = "Rambler 邮箱"},
    {.key = "account.providerMailru", .de = "Mail.ru", .en = "Mail.ru", .ru = "Почта Mail.ru",
     .zh = "Mail.ru 邮箱"},

    // Picker.
    {.key = "account.pickHeading", .de = "Welche E-Mail nutzen Sie?",
     .en = "Which email do you use?", .ru = "Какой почтой вы пользуетесь?",
     .zh = "你使用哪种邮箱？"},
    {.key = "account.soon", .de = "bald", .en = "soon", .ru = "скоро", .zh = "即将推出"},
    {.key = "account.otherEmail", .de = "Andere E-Mail", .en = "Other email",
     .ru = "Другая почта", .zh = "其他邮箱"},
    {.key = "account.otherEmailLine",
     .de = "Ich suche die Einstellungen selbst; finde ich sie nicht, tragen Sie sie von Hand ein",
     .en = "I'll look up the settings myself; if I can't find them, you enter them by hand",
     .ru = "Я сам поищу настройки; если не найду, вы введёте их вручную",
     .zh = "我会自己查找设置；如果找不到，由你手动填写"},

    // Instructions.
    {.key = "account.howToConnect", .de = "So verbinden Sie {name}",
     .en = "How to connect {name}", .ru = "Как подключить: {name}", .zh = "如何连接 {name}"},
    {.key = "account.stepsChecked",
     .de = "Die Schritte wurden am 2026-11-22 mit der Hilfeseite des Anbieters abgeglichen. Hat "
           "sich dort etwas geändert, öffnen Sie die Hilfeseite.",
     .en = "Steps checked against the provider's help page on 2026-11-22. If something has "
           "changed there, open the help page.",
     .ru = "Шаги сверены со страницей справки провайдера 2026-11-22. Если там что-то изменилось, "
           "откройте страницу справки.",
     .zh = "这些步骤已于 2026-11-22 对照服务商的帮助页面核对。如果那里有变化，请打开帮助页面。"},
    {.key = "account.openMailSettings", .de = "Seite mit den E-Mail-Einstellungen öffnen",
     .en = "Open the email settings page", .ru = "Открыть страницу настроек почты",
     .zh = "打开邮箱设置页面"},
    {.key = "account.providerHelp", .de = "Hilfe des Anbieters", .en = "Provider help",
     .ru = "Справка провайдера", .zh = "服务商帮助"},
    {.key = "account.next", .de = "Weiter", .en = "Next", .ru = "Далее", .zh = "下一步"},
    {.key = "account.outlookSoonHeading", .de = "Outlook, Hotmail und Live – bald",
     .en = "Outlook, Hotmail and Live — soon", .ru = "Outlook, Hotmail и Live — скоро",
     .zh = "Outlook、Hotmail 和 Live——即将支持"},
    {.key = "account.outlookSoonText",
     .de = "Microsoft lässt E-Mail-Programme nur über die Microsoft-Anmeldung in Outlook, "
           "Hotmail und Live. Ein App-Passwort hilft nicht: Microsoft hat diese Art der Anmeldung "
           "am 16. September 2024 abgeschaltet. Die Microsoft-Anmeldung kommt in der nächsten "
           "Version des Programms.",
     .en = "Microsoft lets email programs into Outlook, Hotmail and Live only through Microsoft "
           "sign-in. An app password won't help: Microsoft switched that kind of sign-in off on "
           "16 September 2024. Microsoft sign-in comes in the next version of the program.",
     .ru = "Microsoft пускает почтовые программы в Outlook, Hotmail и Live только через вход с "
           "учётной записью Microsoft. Пароль приложения не поможет: такой способ входа Microsoft "
           "отключила 16 сентября 2024 года. Вход через Microsoft появится в следующей версии "
           "программы.",
     .zh = "Microsoft 只允许邮件程序通过 Microsoft 登录进入 Outlook、Hotmail 和 Live。应用专用密码"
           "帮不上忙：Microsoft 已于 2024 年 9 月 16 日关闭了这种登录方式。Microsoft 登录将在本程序"
           "的下一个版本中提供。"},

    // Form.
    {.key = "account.emailAddress", .de = "E-Mail-Adresse", .en = "Email address",
     .ru = "Адрес почты", .zh = "邮箱地址"},
    {.key = "account.appPassword", .de = "App-Passwort", .en = "App password",
     .ru = "Пароль приложения", .zh = "应用专用密码"},
    {.key = "account.emailPassword", .de = "E-Mail-Passwort", .en = "Email password",
     .ru = "Пароль от почты", .zh = "邮箱密码"},
    {.key = "account.appPasswordLine",
     .de = "Nicht Ihr gewohntes E-Mail-Passwort, sondern das App-Passwort aus der Anleitung",
     .en = "Not your usual email password, but the app password from the instruction",
     .ru = "Не обычный пароль от почты, а пароль приложения из инструкции",
     .zh = "不是你平时的邮箱密码，而是按说明创建的应用专用密码"},
    {.key = "account.mailboxNameOptional", .de = "Name des Postfachs, optional",
     .en = "Mailbox name, optional", .ru = "Название ящика, необязательно",
     .zh = "邮箱名称（可选）"},
    {.key = "account.invalidEmail",
     .de = "Prüfen Sie die Adresse: Sie braucht ein @ und eine Domain, etwa name@example.com.",
     .en = "Check the address: it needs an @ and a domain, like name@example.com.",
     .ru = "Проверьте адрес: в нём нужны @ и домен, например name@example.com.",
     .zh = "请检查地址：它需要包含 @ 和域名，例如 name@example.com。"},
    {.key = "account.fillIn", .de = "Füllen Sie dieses Feld aus", .en = "Fill in this field",
     .ru = "Заполните это поле", .zh = "请填写此项"},
    {.key = "account.connect", .de = "Verbinden", .en = "Connect", .ru = "Подключить",
     .zh = "连接"},
    {.key = "account.enterByHand", .de = "Einstellungen von Hand eingeben",
     .en = "Enter settings by hand", .ru = "Ввести настройки вручную", .zh = "手动输入设置"},

    // Server settings.
    {.key = "account.serverSettings", .de = "Servereinstellungen", .en = "Server settings",
     .ru = "Настройки серверов", .zh = "服务器设置"},
    {.key = "account.insecureNote",
     .de = "Ich habe diese Einstellungen über einen ungeschützten Kanal gefunden, sie könnten also "
           "verfälscht sein. Vergleichen Sie die Server mit der Anleitung Ihres E-Mail-Anbieters: "
           "Das Passwort wird erst gesendet, wenn Sie auf „Verbinden“ drücken.",
     .en = "I found these settings over an unprotected channel, so they could have been tampered "
           "with. Check the servers against your mail provider's instructions: the password is "
           "sent only after you press Connect.",
     .ru = "Я нашёл эти настройки по незащищённому каналу, поэтому их могли подменить. Сверьте "
           "серверы с инструкцией вашего почтового провайдера: пароль отправится, только когда "
           "вы нажмёте «Подключить».",
     .zh = "我是通过不受保护的通道找到这些设置的，它们可能被篡改过。请对照邮箱服务商的说明检查服务器："
           "只有在你按下“连接”后才会发送密码。"},
    {.key = "account.incoming", .de = "Eingehende E-Mails (IMAP)",
     .en = "Incoming mail (IMAP)", .ru = "Входящая почта (IMAP)", .zh = "收件服务器（IMAP）"},
    {.key = "account.outgoing", .de = "Ausgehende E-Mails (SMTP)",
     .en = "Outgoing mail (SMTP)", .ru = "Исходящая почта (SMTP)", .zh = "发件服务器（SMTP）"},
    {.key = "account.server", .de = "Server", .en = "Server", .ru = "Сервер", .zh = "服务器"},
    {.key = "account.port", .de = "Port", .en = "Port", .ru = "Порт", .zh = "端口"},
    {.key = "account.encryption", .de = "Verschlüsselung", .en = "Encryption",
     .ru = "Шифрование", .zh = "加密方式"},
    {.key = "account.securitySsl", .de = "SSL/TLS", .en = "SSL/TLS", .ru = "SSL/TLS",
     .zh = "SSL/TLS"},
    {.key = "account.securityStarttls", .de = "STARTTLS", .en = "STARTTLS", .ru = "STARTTLS",
     .zh = "STARTTLS"},
    {.key = "account.portRange", .de = "Der Port ist eine Zahl von 1 bis 65535",
     .en = "Port is a number from 1 to 65535", .ru = "Порт — это число от 1 до 65535",
     .zh = "端口是 1 到 65535 之间的数字"},
    {.key = "account.login", .de = "Anmeldename", .en = "Login", .ru = "Логин", .zh = "登录名"},
    {.key = "account.loginLine", .de = "Meist Ihre E-Mail-Adresse",
     .en = "Usually your email address", .ru = "Обычно это адрес почты",
     .zh = "通常就是你的邮箱地址"},

    // Outcomes of a check.
    {.key = "account.checking", .de = "Ich prüfe die Anmeldung bei Ihrem Mailserver…",
     .en = "Checking the sign-in to your mail server…",
     .ru = "Проверяю вход на ваш почтовый сервер…", .zh = "正在检查能否登录你的邮件服务器…"},
    {.key = "account.connected", .de = "{address} ist verbunden", .en = "{address} is connected",
     .ru = "Ящик {address} подключён", .zh = "{address} 已连接"},
    {.key = "account.settingsNotFound",
     .de = "Für {domain} konnte ich die Einstellungen nicht finden. Geben Sie sie von Hand ein: "
           "Ihr E-Mail-Anbieter nennt sie Ihnen.",
     .en = "I couldn't find the settings for {domain}. Enter them by hand: your email provider "
           "gives them out.",
     .ru = "Для {domain} я не нашёл настроек. Введите их вручную: их сообщает ваш почтовый "
           "провайдер.",
     .zh = "{domain} 的设置我没有找到。请手动输入：你的邮箱服务商会提供这些设置。"},
    {.key = "account.duplicate", .de = "Dieses Postfach ist bereits verbunden.",
     .en = "This mailbox is already connected.", .ru = "Этот ящик уже подключён.",
     .zh = "这个邮箱已经连接过了。"},
    {.key = "account.providerUnavailable",
     .de = "Outlook lässt sich noch nicht verbinden: Microsoft lässt E-Mail-Programme nur über "
           "die Microsoft-Anmeldung herein, und die kommt in der nächsten Version.",
     .en = "Outlook can't be connected yet: Microsoft lets email programs in only through "
           "Microsoft sign-in, and that comes in the next version.",
     .ru = "Outlook пока не подключить: Microsoft пускает почтовые программы только через вход "
           "Microsoft, а он появится в следующей версии.",
     .zh = "暂时还无法连接 Outlook：Microsoft 只允许邮件程序通过 Microsoft 登录进入，而这项功能将在"
           "下一个版本中提供。"},
    {.key = "account.credentialStore",
     .de = "Das Passwort konnte nicht im sicheren Speicher des Geräts abgelegt werden. Versuchen "
           "Sie es erneut; klappt es wieder nicht, starten Sie die App neu.",
     .en = "Could not save the password to the device's secure storage. Try again; if it still "
           "fails, restart the app.",
     .ru = "Не удалось сохранить пароль в защищённое хранилище устройства. Попробуйте снова; если "
           "не выйдет, перезапустите приложение.",
     .zh = "无法把密码保存到设备的安全存储中。请重试；如果仍然失败，请重新启动应用。"},
    {.key = "account.notSaved",
     .de = "Etwas ist schiefgegangen, das Postfach wurde nicht gespeichert. Versuchen Sie es "
           "erneut.",
     .en = "Something went wrong, the mailbox was not saved. Try again.",
     .ru = "Что-то пошло не так, ящик не сохранён. Попробуйте снова.",
     .zh = "出了点问题，邮箱没有保存。请重试。"},

    // Mailbox settings.
    {.key = "account.mailboxSettings", .de = "Postfach-Einstellungen", .en = "Mailbox settings",
     .ru = "Настройки ящика", .zh = "邮箱设置"},
    {.key = "account.defaultSignature", .de = "Standardsignatur", .en = "Default signature",
     .ru = "Подпись по умолчанию", .zh = "默认签名"},
    {.key = "account.signatureAsGeneral", .de = "Wie in den allgemeinen Einstellungen",
     .en = "As in the general settings", .ru = "Как в общих настройках", .zh = "与通用设置相同"},
    {.key = "account.noSignature", .de = "Keine Signatur", .en = "No signature",
     .ru = "Без подписи", .zh = "不使用签名"},
    {.key = "account.newPassword", .de = "Neues Passwort, falls Sie es geändert haben",
     .en = "New password, if you changed it", .ru = "Новый пароль, если вы его сменили",
     .zh = "新密码（如果你修改过）"},
    {.key = "account.notify", .de = "Über neue Nachrichten benachrichtigen",
     .en = "Notify about new messages", .ru = "Уведомлять о новых письмах",
     .zh = "新邮件通知"},
    {.key = "account.saved", .de = "Gespeichert", .en = "Saved", .ru = "Сохранено",
     .zh = "已保存"},
    {.key = "account.save", .de = "Speichern", .en = "Save", .ru = "Сохранить", .zh = "保存"},
    {.key = "account.removeMailbox", .de = "Postfach entfernen", .en = "Remove mailbox",
     .ru = "Удалить ящик", .zh = "移除邮箱"},
    {.key = "account.removeTitle", .de = "{address} entfernen?", .en = "Remove {address}?",
     .ru = "Удалить {address}?", .zh = "移除 {address}？"},
    {.key = "account.removeText",
     .de = "Die Nachrichten auf dem Server bleiben unberührt: Ich entferne nur die Kopie auf "
           "diesem Gerät und das gespeicherte Passwort.",
     .en = "Messages on the server stay untouched: I'll remove only the copy on this device and "
           "the saved password.",
     .ru = "Письма на сервере останутся нетронутыми: я удалю только копию на этом устройстве и "
           "сохранённый пароль.",
     .zh = "服务器上的邮件不会受影响：我只会删除这台设备上的副本和保存的密码。"},
    {.key = "account.remove", .de = "Entfernen", .en = "Remove", .ru = "Удалить", .zh = "移除"},
    {.key = "account.removedPasswordKept",
     .de = "Das Postfach wurde entfernt, aber sein gespeichertes Passwort ließ sich nicht "
           "löschen.",
     .en = "The mailbox was removed, but its saved password could not be deleted.",
     .ru = "Ящик удалён, но его сохранённый пароль удалить не удалось.",
     .zh = "邮箱已移除，但它保存的密码没能删除。"},
    {.key = "account.notRemoved",
     .de = "Etwas ist schiefgegangen, das Postfach wurde nicht entfernt. Versuchen Sie es "
           "erneut.",
     .en = "Something went wrong, the mailbox was not removed. Try again.",
     .ru = "Что-то пошло не так, ящик не удалён. Попробуйте снова.",
     .zh = "出了点问题，邮箱没有移除。请重试。"},

    // Provider steps, one per line.
    {.key = "account.steps.gmail",
     .de = "Schalten Sie in Ihrem Google-Konto die „Bestätigung in zwei Schritten“ ein, falls sie "
           "aus ist: Ohne sie gibt es keine App-Passwörter.\n"
           "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ – die Google-Seite "
           "„App-Passwörter“ öffnet sich.\n"
           "Geben Sie einen Namen ein, zum Beispiel PelnorMail, und erstellen Sie das Passwort.\n"
           "Kopieren Sie das Passwort aus 16 Buchstaben und fügen Sie es im nächsten Schritt ein. "
           "IMAP ist in Gmail immer eingeschaltet, danach müssen Sie nicht suchen.",
     .en = "Turn on 2-Step Verification in your Google Account if it's off: without it there are "
           "no app passwords.\n"
           "Tap “Open the email settings page” — Google's “App passwords” page opens.\n"
           "Enter a name, for example PelnorMail, and create the password.\n"
           "Copy the 16-letter password and paste it on the next step. IMAP is always on in "
           "Gmail, you don't need to look for it.",
     .ru = "Включите «Двухэтапную аутентификацию» в аккаунте Google, если она выключена: без неё "
           "паролей приложений нет.\n"
           "Нажмите «Открыть страницу настроек почты» — откроется страница Google «Пароли "
           "приложений».\n"
           "Введите название, например PelnorMail, и создайте пароль.\n"
           "Скопируйте пароль из 16 букв и вставьте его на следующем шаге. IMAP в Gmail включён "
           "всегда, искать его не нужно.",
     .zh = "如果 Google 账号的“两步验证”没有开启，请先开启：没有它就无法创建应用专用密码。\n"
           "点按“打开邮箱设置页面”——会打开 Google 的“应用专用密码”页面。\n"
           "输入一个名称，例如 PelnorMail，然后创建密码。\n"
           "复制这个由 16 个字母组成的密码，并在下一步粘贴。Gmail 的 IMAP 始终开启，无需寻找。"},
    {.key = "account.steps.yandex",
     .de = "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ – der Bereich „Email "
           "clients“ öffnet sich.\n"
           "Setzen Sie auf der Seite mail.yandex.ru/#setup/client das Häkchen bei „From the "
           "imap.yandex.ru server via IMAP“ und prüfen Sie, dass „App passwords and OAuth "
           "tokens“ eingeschaltet ist. Ohne dieses Häkchen lässt Yandex die App selbst mit dem "
           "richtigen Passwort nicht herein. Ist es schon gesetzt, entfernen Sie es und setzen "
           "Sie es erneut.\n"
           "Öffnen Sie „App passwords“ in Yandex ID (id.yandex.ru/security/app-passwords) und "
           "tippen Sie unter „Create an app password“ in der Zeile „Mail“ auf „+“.\n"
           "Geben Sie einen Namen ein und tippen Sie auf „Next“. Das Passwort wird nur einmal "
           "angezeigt: Kopieren Sie es und fügen Sie es im nächsten Schritt ein.",
     .en = "Tap “Open the email settings page” — the “Email clients” section opens.\n"
           "On the page mail.yandex.ru/#setup/client tick “From the imap.yandex.ru server via "
           "IMAP” and make sure “App passwords and OAuth tokens” is on. Without this tick Yandex "
           "won't let the app in even with the right password. If it is already ticked, untick "
           "it and tick it again.\n"
           "Open “App passwords” in Yandex ID (id.yandex.ru/security/app-passwords) and under "
           "“Create an app password” tap “+” in the “Mail” row.\n"
           "Enter a name and tap “Next”. The password is shown only once: copy it and paste it "
           "on the next step.",
     .ru = "Нажмите «Открыть страницу настроек почты» — откроется раздел «Почтовые программы».\n"
           "На странице mail.yandex.ru/#setup/client отметьте «С сервера imap.yandex.ru по "
           "протоколу IMAP» и проверьте, что включено «Пароли приложений и OAuth-токены». Без "
           "этой отметки Яндекс не пустит приложение даже с верным паролем. Если отметка уже "
           "стоит, снимите её и поставьте снова.\n"
           "Откройте «Пароли приложений» в Яндекс ID (id.yandex.ru/security/app-passwords) и в "
           "блоке «Создать пароль приложения» нажмите «+» в строке «Почта».\n"
           "Введите название и нажмите «Далее». Пароль показывается только один раз: скопируйте "
           "его и вставьте на следующем шаге.",
     .zh = "点按“打开邮箱设置页面”——会打开“Email clients”部分。\n"
           "在页面 mail.yandex.ru/#setup/client 上勾选“From the imap.yandex.ru server via "
           "IMAP”，并确认“App passwords and OAuth tokens”已开启。不勾选这一项，即使密码正确，"
           "Yandex 也不会让应用登录。如果已经勾选，请取消后再重新勾选。\n"
           "在 Yandex ID 中打开“App passwords”（id.yandex.ru/security/app-passwords），在"
           "“Create an app password”下点按“Mail”一行中的“+”。\n"
           "输入名称并点按“Next”。密码只显示一次：请复制它并在下一步粘贴。"},
    {.key = "account.steps.mailru",
     .de = "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ – die Seite „Passwords "
           "for external applications“ öffnet sich.\n"
           "Derselbe Weg im Postfach: „Settings“ → „All settings“ → „Security“ → „Passwords for "
           "external applications“.\n"
           "Erstellen Sie ein Passwort und benennen Sie es, zum Beispiel PelnorMail.\n"
           "Das Postfach zeigt den Bildschirm „Access setup“ („Настройка доступа“): Wählen Sie "
           "„Full access to Mail“ („Полный доступ к Почте“, SMTP, IMAP, POP3) und tippen Sie auf "
           "„Continue“.\n"
           "Kopieren Sie das angezeigte Passwort.\n"
           "Fügen Sie es im nächsten Schritt statt Ihres gewohnten E-Mail-Passworts ein.",
     .en = "Tap “Open the email settings page” — the “Passwords for external applications” page "
           "opens.\n"
           "The same path inside the mailbox: “Settings” → “All settings” → “Security” → "
           "“Passwords for external applications”.\n"
           "Create a password and name it, for example, PelnorMail.\n"
           "The mailbox shows the “Access setup” screen (“Настройка доступа”): choose “Full "
           "access to Mail” (“Полный доступ к Почте”, SMTP, IMAP, POP3) and tap “Continue”.\n"
           "Copy the password it shows.\n"
           "Paste it on the next step instead of your usual email password.",
     .ru = "Нажмите «Открыть страницу настроек почты» — откроется страница «Пароли для внешних "
           "приложений».\n"
           "Тот же путь внутри ящика: «Настройки» → «Все настройки» → «Безопасность» → «Пароли "
           "для внешних приложений».\n"
           "Создайте пароль и назовите его, например, PelnorMail.\n"
           "Почта покажет экран «Настройка доступа»: выберите «Полный доступ к Почте» (SMTP, "
           "IMAP, POP3) и нажмите «Продолжить».\n"
           "Скопируйте показанный пароль.\n"
           "Вставьте его на следующем шаге вместо обычного пароля от почты.",
     .zh = "点按“打开邮箱设置页面”——会打开“Passwords for external applications”页面。\n"
           "在邮箱内也是同样的路径：“Settings”→“All settings”→“Security”→“Passwords for "
           "external applications”。\n"
           "创建一个密码并为它命名，例如 PelnorMail。\n"
           "邮箱会显示“Access setup”（“Настройка доступа”）页面：选择“Full access to Mail”"
           "（“Полный доступ к Почте”，SMTP、IMAP、POP3），然后点按“Continue”。\n"
           "复制显示的密码。\n"
           "在下一步中粘贴它，代替你平时的邮箱密码。"},
    {.key = "account.steps.rambler",
     .de = "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ – der Bereich „Programme“ "
           "(„Программы“) der Einstellungen von Rambler Mail öffnet sich.\n"
           "Schalten Sie den Zugriff auf das Postfach für E-Mail-Programme ein.\n"
           "Geben Sie im nächsten Schritt Ihre Adresse und Ihr gewohntes E-Mail-Passwort ein.\n"
           "Ist das Passwort richtig, die Anmeldung schlägt aber fehl, empfiehlt die Hilfe von "
           "Rambler, es in eines nur aus Buchstaben und Ziffern zu ändern.",
     .en = "Tap “Open the email settings page” — the “Programs” section of Rambler Mail settings "
           "opens.\n"
           "Turn on access to the mailbox for email clients.\n"
           "On the next step enter your address and your usual email password.\n"
           "If the password is right but sign-in fails, Rambler's help suggests changing it to "
           "one with only letters and digits.",
     .ru = "Нажмите «Открыть страницу настроек почты» — откроется раздел «Программы» в "
           "настройках Рамблер/почты.\n"
           "Включите доступ к почтовому ящику с помощью почтовых клиентов.\n"
           "На следующем шаге введите адрес и обычный пароль от почты.\n"
           "Если пароль верный, а войти не получается, справка Рамблера советует сменить его на "
           "пароль только из букв и цифр.",
     .zh = "点按“打开邮箱设置页面”——会打开 Rambler 邮箱设置中的“Programs”（“Программы”）部分。\n"
           "开启邮件客户端访问邮箱的权限。\n"
           "在下一步输入你的地址和平时的邮箱密码。\n"
           "如果密码正确但仍无法登录，Rambler 的帮助建议把密码改成只含字母和数字的密码。"},
    {.key = "account.steps.icloud",
     .de = "Prüfen Sie, dass die Zwei-Faktor-Authentifizierung für Ihren Apple Account "
           "eingeschaltet ist: Ohne sie gibt es keine app-spezifischen Passwörter.\n"
           "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ und melden Sie sich bei "
           "appleid.apple.com an.\n"
           "Wählen Sie unter „Anmeldung und Sicherheit“ den Punkt „App-spezifische Passwörter“ "
           "und dann „App-spezifisches Passwort erstellen“.\n"
           "Kopieren Sie das Passwort und fügen Sie es im nächsten Schritt ein.",
     .en = "Make sure two-factor authentication is on for your Apple Account: without it there "
           "are no app-specific passwords.\n"
           "Tap “Open the email settings page” and sign in at appleid.apple.com.\n"
           "In “Sign-In and Security” select “App-Specific Passwords” and choose “Generate an "
           "app-specific password”.\n"
           "Copy the password and paste it on the next step.",
     .ru = "Убедитесь, что для вашего аккаунта Apple включена двухфакторная аутентификация: без "
           "неё паролей приложений нет.\n"
           "Нажмите «Открыть страницу настроек почты» и войдите на appleid.apple.com.\n"
           "В разделе «Вход и безопасность» выберите «Пароли приложений» и нажмите «Создать "
           "пароль приложения».\n"
           "Скопируйте пароль и вставьте его на следующем шаге.",
     .zh = "请确认你的 Apple 账户已开启双重认证：没有它就无法使用 App 专用密码。\n"
           "点按“打开邮箱设置页面”，然后在 appleid.apple.com 登录。\n"
           "在“登录与安全”中选择“App 专用密码”，然后选择“生成 App 专用密码”。\n"
           "复制密码并在下一步粘贴。"},
    {.key = "account.steps.yahoo",
     .de = "Tippen Sie auf „Seite mit den E-Mail-Einstellungen öffnen“ – die Seite "
           "„Kontosicherheit“ Ihres Yahoo-Kontos öffnet sich.\n"
           "Wählen Sie im Bereich „Externe Verbindungen“ den Punkt „App-Passwort erstellen“.\n"
           "Geben Sie einen Namen ein, zum Beispiel PelnorMail, und wählen Sie „Passwort "
           "generieren“.\n"
           "Kopieren Sie das Passwort, fügen Sie es im nächsten Schritt ein und wählen Sie auf "
           "der Yahoo-Seite „Fertig“.",
     .en = "Tap “Open the email settings page” — your Yahoo Account Security page opens.\n"
           "In the “External connections” section select “Create app password”.\n"
           "Type a name, for example PelnorMail, and select “Generate password”.\n"
           "Copy the password, paste it on the next step and select “Done” on the Yahoo page.",
     .ru = "Нажмите «Открыть страницу настроек почты» — откроется страница безопасности аккаунта "
           "Yahoo («Account Security»).\n"
           "В разделе «External connections» выберите «Create app password».\n"
           "Введите название, например PelnorMail, и выберите «Generate password».\n"
           "Скопируйте пароль, вставьте его на следующем шаге и нажмите «Done» на странице "
           "Yahoo.",
     .zh = "点按“打开邮箱设置页面”——会打开你的 Yahoo 账号“Account Security”页面。\n"
           "在“External connections”部分选择“Create app password”。\n"
           "输入一个名称，例如 PelnorMail，然后选择“Generate password”。\n"
           "复制密码，在下一步粘贴，并在 Yahoo 页面上选择“Done”。"},
    {.key = "account.steps.gmx",
     .de = "Melden Sie sich an einem Computer in Ihrem GMX-Postfach an: Die mobile Ansicht zeigt "
           "diese Einstellungen nicht.\n"
           "Klicken Sie im Bereich Email auf Settings → POP3 & IMAP und setzen Sie das Häkchen "
           "bei „Enable access to this account via POP3 and IMAP“. Klicken Sie auf Save (auf "
           "gmx.net: Initialen → E-Mail-Einstellungen → POP3/IMAP → „POP3- und IMAP-Zugriff "
           "erlauben“).\n"
           "Ist die Zwei-Faktor-Authentifizierung eingeschaltet, erstellen Sie in Ihrer "
           "Kontosicherheit ein anwendungsspezifisches Passwort und verwenden Sie es statt Ihres "
           "Passworts.\n"
           "Wird das Programm lange nicht benutzt, schaltet GMX IMAP von selbst ab – schalten "
           "Sie es dann wieder ein.",
     .en = "Sign in to your GMX mailbox on a computer: the mobile view doesn't show these "
           "settings.\n"
           "In the Email tab click Settings → POP3 & IMAP and tick “Enable access to this account "
           "via POP3 and IMAP”. Click Save (on gmx.net: initials → E-Mail-Einstellungen → "
           "POP3/IMAP → “POP3- und IMAP-Zugriff erlauben”).\n"
           "If two-factor authentication is on, create an application-specific password in your "
           "account security and use it instead of your password.\n"
           "If the program isn't used for a long time, GMX switches IMAP off by itself — then "
           "turn it on again.",
     .ru = "Войдите в ящик GMX на компьютере: в мобильной версии этих настроек нет.\n"
           "На вкладке Email нажмите Settings → POP3 & IMAP и отметьте «Enable access to this "
           "account via POP3 and IMAP». Нажмите Save (на gmx.net: инициалы → "
           "E-Mail-Einstellungen → POP3/IMAP → «POP3- und IMAP-Zugriff erlauben»).\n"
           "Если включена двухфакторная аутентификация, создайте пароль для приложения в "
           "настройках безопасности аккаунта и используйте его вместо своего пароля.\n"
           "Если программой долго не пользоваться, GMX сам отключает IMAP — тогда включите его "
           "снова.",
     .zh = "请在电脑上登录你的 GMX 邮箱：移动版页面不显示这些设置。\n"
           "在 Email 标签页点击 Settings → POP3 & IMAP，勾选“Enable access to this account via "
           "POP3 and IMAP”，然后点击 Save（在 gmx.net 上：姓名缩写 → E-Mail-Einstellungen → "
           "POP3/IMAP → “POP3- und IMAP-Zugriff erlauben”）。\n"
           "如果开启了双重认证，请在账号安全设置中创建应用专用密码，并用它代替你的密码。\n"
           "如果长时间不使用本程序，GMX 会自动关闭 IMAP——届时请重新开启。"},
    {.key = "account.steps.zoho",
     .de = "Melden Sie sich bei Zoho Mail an, öffnen Sie Einstellungen → E-Mail-Konten und "
           "wählen Sie Ihre Adresse.\n"
           "Setzen Sie im Bereich IMAP das Häkchen bei IMAP-Zugriff und klicken Sie auf "
           "Speichern.\n"
           "Ist die Zwei-Faktor-Authentifizierung eingeschaltet, erstellen Sie in Ihrem "
           "Zoho-Konto ein anwendungsspezifisches Passwort und verwenden Sie es statt Ihres "
           "Passworts.\n"
           "E-Mail mit eigener Domain oder bei Zoho EU: Die Server finden Sie unter „Details zur "
           "Serverkonfiguration“; geben Sie sie von Hand ein.",
     .en = "Sign in to Zoho Mail, open Settings → Mail Accounts and select your address.\n"
           "In the IMAP section tick IMAP Access and click Save.\n"
           "If two-factor authentication is on, create an app-specific password in your Zoho "
           "account and use it instead of your password.\n"
           "Email on your own domain or in Zoho EU: find the servers in Server Configuration "
           "Details and enter them by hand.",
     .ru = "Войдите в Zoho Mail, откройте «Настройки» → «Почтовые аккаунты» и выберите свой "
           "адрес.\n"
           "В разделе IMAP отметьте «Доступ по IMAP» и нажмите «Сохранить».\n"
           "Если включена двухфакторная аутентификация, создайте пароль для приложения в "
           "аккаунте Zoho и используйте его вместо своего пароля.\n"
           "Почта на своём домене или в Zoho EU: найдите серверы в разделе «Сведения о "
           "конфигурации сервера» и введите их вручную.",
     .zh = "登录 Zoho Mail，打开“设置”→“邮件账户”，然后选择你的地址。\n"
           "在 IMAP 部分勾选“IMAP 访问”，然后点击“保存”。\n"
           "如果开启了双重认证，请在 Zoho 账号中创建应用专用密码，并用它代替你的密码。\n"
           "使用自有域名或 Zoho EU 的邮箱：请在“服务器配置详情”中找到服务器并手动输入。"},
    {.key = "account.steps.outlook",
     .de = "Microsoft lässt E-Mail-Programme nur über die Microsoft-Anmeldung in Outlook, "
           "Hotmail und Live. Ein App-Passwort hilft nicht: Microsoft hat diese Art der Anmeldung "
           "am 16. September 2024 abgeschaltet. Die Microsoft-Anmeldung kommt in der nächsten "
           "Version des Programms.",
     .en = "Microsoft lets email programs into Outlook, Hotmail and Live only through Microsoft "
           "sign-in. An app password won't help: Microsoft switched that kind of sign-in off on "
           "16 September 2024. Microsoft sign-in comes in the next version of the program.",
     .ru = "Microsoft пускает почтовые программы в Outlook, Hotmail и Live только через вход с "
           "учётной записью Microsoft. Пароль приложения не поможет: такой способ входа Microsoft "
           "отключила 16 сентября 2024 года. Вход через Microsoft появится в следующей версии "
           "программы.",
     .zh = "Microsoft 只允许邮件程序通过 Microsoft 登录进入 Outlook、Hotmail 和 Live。应用专用密码"
           "帮不上忙：Microsoft 已于 2024 年 9 月 16 日关闭了这种登录方式。Microsoft 登录将在本程序"
           "的下一个版本中提供。"},
    {.key = "account.steps.other",
     .de = "Fragen Sie Ihren E-Mail-Anbieter oder Ihre Administration nach: IMAP-Server und "
           "Port, SMTP-Server und Port, Verschlüsselung (SSL/TLS oder STARTTLS) und "
           "Anmeldename.\n"
           "Finden Sie heraus, ob Sie ein App-Passwort brauchen und ob der IMAP-Zugriff "
           "eingeschaltet ist.\n"
           "Geben Sie im nächsten Schritt Adresse und Passwort ein – ich versuche, die "
           "Einstellungen selbst zu finden. Gelingt das nicht, zeige ich ein Formular, in das Sie "
           "sie von Hand eintragen.",
     .en = "Ask your email provider or administrator for: the IMAP server and port, the SMTP "
           "server and port, the encryption (SSL/TLS or STARTTLS) and the login.\n"
           "Find out whether you need an app password and whether IMAP access is on.\n"
           "On the next step enter your address and password — I'll try to find the settings "
           "myself. If I can't, I'll show a form to enter them by hand.",
     .ru = "Узнайте у почтового провайдера или администратора: сервер и порт IMAP, сервер и порт "
           "SMTP, шифрование (SSL/TLS или STARTTLS) и логин.\n"
           "Выясните, нужен ли пароль приложения и включён ли доступ по IMAP.\n"
           "На следующем шаге введите адрес и пароль — я попробую найти настройки сам. Если не "
           "получится, покажу форму, чтобы ввести их вручную.",
     .zh = "向你的邮箱服务商或管理员询问：IMAP 服务器和端口、SMTP 服务器和端口、加密方式（SSL/TLS "
           "或 STARTTLS）以及登录名。\n"
           "了解是否需要应用专用密码，以及 IMAP 访问是否已开启。\n"
           "在下一步输入你的地址和密码——我会尝试自己查找设置。如果找不到，我会显示一个表单，让你手动"
           "填写。"},
};

// Expands to an inline constexpr reference bound to catalogueRow(kAccountTexts, key). A constexpr
// reference must be initialized by a constant expression, so catalogueRow is evaluated during
// compilation for every key listed. The macro is undefined after the list, so it does not reach
// files that include this header.
#define PELNOR_ACCOUNT_ROW(name, key) \
    inline constexpr const CatalogueText &name = catalogueRow(kAccountTexts, key)

// A plain provider name with no placeholder. The German and English columns agree, while the
// Russian column has its own native form rather than a transliteration.
PELNOR_ACCOUNT_ROW(accountProviderYandex, "account.providerYandex");
// Same pattern as the row above: German and English agree, Russian has its own spelling, and
// Chinese adds the word for mailbox after the Latin name.
PELNOR_ACCOUNT_ROW(accountProviderRambler, "account.providerRambler");
// Here German and English are the bare service name, while the Russian and Chinese columns add the
// word for mail. The columns therefore differ in form and length.
PELNOR_ACCOUNT_ROW(accountProviderMailru, "account.providerMailru");
// The picker's heading, written as a question in every language. The Chinese column ends with a
// full-width question mark, not an ASCII one.
PELNOR_ACCOUNT_ROW(accountPickHeading, "account.pickHeading");
// A one-word marker. account.outlookSoonHeading expresses the same idea inside its own text
// instead of taking it from this row.
PELNOR_ACCOUNT_ROW(accountSoon, "account.soon");
// Label of the picker entry for any other provider. account.otherEmailLine is the line written
// under it.
PELNOR_ACCOUNT_ROW(accountOtherEmail, "account.otherEmail");
// Written in the program's first person, like account.checking and account.settingsNotFound: "I"
// is the program and "you" the user. It promises the same fallback to manual entry that
// account.steps.other describes.
PELNOR_ACCOUNT_ROW(accountOtherEmailLine, "account.otherEmailLine");
// The {name} placeholder appears once in each language. The Russian column puts it after a colon
// instead of inside the sentence, so the inserted name can stand as given.
PELNOR_ACCOUNT_ROW(accountHowToConnect, "account.howToConnect");
// Contains a fixed check date, written in the same numeric form in all four columns. A change to
// any steps row leaves this date stale unless it is also changed in every column here.
PELNOR_ACCOUNT_ROW(accountStepsChecked, "account.stepsChecked");
// This label is quoted word for word, in each language, by six of the steps rows. Any change to it
// must be repeated inside those rows in all four columns, or the steps will name a button that
// does not match.
PELNOR_ACCOUNT_ROW(accountOpenMailSettings, "account.openMailSettings");
// Short label. account.stepsChecked tells the user to open the provider's help page, which is what
// this label names.
PELNOR_ACCOUNT_ROW(accountProviderHelp, "account.providerHelp");
// Plain verb for moving on. The steps rows refer to "the next step", meaning the screen reached
// after this.
PELNOR_ACCOUNT_ROW(accountNext, "account.next");
// The dash before "soon" differs by column: an en dash in German, an em dash in English and
// Russian, and a doubled dash in Chinese.
PELNOR_ACCOUNT_ROW(accountOutlookSoonHeading, "account.outlookSoonHeading");
// Identical in all four columns to account.steps.outlook, including its date. An edit to either
// row has to be copied to the other.
PELNOR_ACCOUNT_ROW(accountOutlookSoonText, "account.outlookSoonText");
// Label of the address field. account.invalidEmail is the message about this field's format.
PELNOR_ACCOUNT_ROW(accountEmailAddress, "account.emailAddress");
// One of two password labels. This one names an app password, the kind most steps rows tell the
// user to create.
PELNOR_ACCOUNT_ROW(accountAppPassword, "account.appPassword");
// The other password label, for the account's own password. One of the steps rows tells the user
// to enter this usual password rather than an app password.
PELNOR_ACCOUNT_ROW(accountEmailPassword, "account.emailPassword");
// Contrasts the two passwords and refers to "the instruction", the steps rows. One steps row ends
// with the same contrast in its own words.
PELNOR_ACCOUNT_ROW(accountAppPasswordLine, "account.appPasswordLine");
// The field label states its optional status in the text itself: after a comma in three columns,
// in parentheses in Chinese.
PELNOR_ACCOUNT_ROW(accountMailboxNameOptional, "account.mailboxNameOptional");
// The sample address is the same in every column, and only the words around it are translated.
// Each column names both the "@" and the domain.
PELNOR_ACCOUNT_ROW(accountInvalidEmail, "account.invalidEmail");
// Generic message for an empty required field, with no placeholder, so it reads the same for any
// field.
PELNOR_ACCOUNT_ROW(accountFillIn, "account.fillIn");
// Button label quoted by account.insecureNote in each language: in „“ in German, «» in Russian, “”
// in Chinese, and without quotes in English. A change here has to be made there too.
PELNOR_ACCOUNT_ROW(accountConnect, "account.connect");
// Text leading to the manual form. account.settingsNotFound asks the user to do the same, and
// account.steps.other promises that form.
PELNOR_ACCOUNT_ROW(accountEnterByHand, "account.enterByHand");
// Heading of the manual form. account.incoming and account.outgoing divide it into the two server
// groups.
PELNOR_ACCOUNT_ROW(accountServerSettings, "account.serverSettings");
// Written in the first person. Quotes the account.connect label and states that the password is
// sent only after that button is pressed.
PELNOR_ACCOUNT_ROW(accountInsecureNote, "account.insecureNote");
// The protocol name in parentheses stays in Latin letters in every column, Russian and Chinese
// included.
PELNOR_ACCOUNT_ROW(accountIncoming, "account.incoming");
// Same pattern as account.incoming, with the outgoing protocol's name in parentheses.
PELNOR_ACCOUNT_ROW(accountOutgoing, "account.outgoing");
// German and English use the same word; Russian and Chinese translate it.
PELNOR_ACCOUNT_ROW(accountServer, "account.server");
// As with account.server, the German and English columns hold the same word.
PELNOR_ACCOUNT_ROW(accountPort, "account.port");
// Label over the choice between account.securitySsl and account.securityStarttls.
PELNOR_ACCOUNT_ROW(accountEncryption, "account.encryption");
// The same text in all four columns: a protocol name that is not translated.
PELNOR_ACCOUNT_ROW(accountSecuritySsl, "account.securitySsl");
// Like account.securitySsl, one protocol name repeated in every column.
PELNOR_ACCOUNT_ROW(accountSecurityStarttls, "account.securityStarttls");
// States the range of a TCP port number, 1 to 65535, with the same digits in every column. Port 0
// lies outside it.
PELNOR_ACCOUNT_ROW(accountPortRange, "account.portRange");
// Field label. account.loginLine is the hint written under it.
PELNOR_ACCOUNT_ROW(accountLogin, "account.login");
// Hint that the login is usually the email address, hedged with "usually" in every column.
PELNOR_ACCOUNT_ROW(accountLoginLine, "account.loginLine");
// Progress message in the first person. Every column ends with the single ellipsis character
// rather than three dots.
PELNOR_ACCOUNT_ROW(accountChecking, "account.checking");
// {address} is inserted into a short statement. The Russian column puts a word for mailbox before
// it, so the placeholder is not at the start there.
PELNOR_ACCOUNT_ROW(accountConnected, "account.connected");
// {domain} appears once per column, in the first sentence. The second sentence sends the user to
// enter the settings by hand, the path offered by account.enterByHand.
PELNOR_ACCOUNT_ROW(accountSettingsNotFound, "account.settingsNotFound");
// Has no placeholder, so the message does not name the address it refers to.
PELNOR_ACCOUNT_ROW(accountDuplicate, "account.duplicate");
// A shorter form of the account.outlookSoonText explanation, without the date. It keeps the same
// point that sign-in arrives in the next version.
PELNOR_ACCOUNT_ROW(accountProviderUnavailable, "account.providerUnavailable");
// Tells the user to retry and then restart. Each column keeps that order of the two actions.
PELNOR_ACCOUNT_ROW(accountCredentialStore, "account.credentialStore");
// Generic failure of a save. account.notRemoved has the same shape for removal.
PELNOR_ACCOUNT_ROW(accountNotSaved, "account.notSaved");
// Heading of the per-mailbox settings page.
PELNOR_ACCOUNT_ROW(accountMailboxSettings, "account.mailboxSettings");
// Label whose wording fits the next two rows as its choices.
PELNOR_ACCOUNT_ROW(accountDefaultSignature, "account.defaultSignature");
// Choice text meaning the general setting applies to this mailbox.
PELNOR_ACCOUNT_ROW(accountSignatureAsGeneral, "account.signatureAsGeneral");
// Choice text meaning no signature is used for this mailbox.
PELNOR_ACCOUNT_ROW(accountNoSignature, "account.noSignature");
// The field label itself says a new password is needed only after a change on the provider's side.
PELNOR_ACCOUNT_ROW(accountNewPassword, "account.newPassword");
// Label of an on/off setting, phrased as an action in every column.
PELNOR_ACCOUNT_ROW(accountNotify, "account.notify");
// A past participle confirming a save, distinct from account.save, the verb on the button.
PELNOR_ACCOUNT_ROW(accountSaved, "account.saved");
// The verb for the save button. account.saved is the confirmation that follows it.
PELNOR_ACCOUNT_ROW(accountSave, "account.save");
// Text of the action that starts removal. The confirmation is built from account.removeTitle,
// account.removeText and account.remove.
PELNOR_ACCOUNT_ROW(accountRemoveMailbox, "account.removeMailbox");
// {address} sits inside a question in every column. The Chinese column ends with a full-width
// question mark.
PELNOR_ACCOUNT_ROW(accountRemoveTitle, "account.removeTitle");
// Says that messages on the server are kept and only the local copy and the saved password are
// removed, in the first person.
PELNOR_ACCOUNT_ROW(accountRemoveText, "account.removeText");
// Short confirming verb. account.removeMailbox is the longer form that names what is removed.
PELNOR_ACCOUNT_ROW(accountRemove, "account.remove");
// Reports a partial success: the mailbox is gone but its saved password remains. Unlike
// account.notRemoved, where nothing was removed.
PELNOR_ACCOUNT_ROW(accountRemovedPasswordKept, "account.removedPasswordKept");
// Generic failure of removal, with the same shape as account.notSaved.
PELNOR_ACCOUNT_ROW(accountNotRemoved, "account.notRemoved");

#undef PELNOR_ACCOUNT_ROW

} // namespace pelnor::texts
