// The add-account page driven as a user would: provider tiles, instructions with their pages,
// the form and the server settings, every outcome of a check, and the real account service
// over the in-memory mail server.

#include "account_pages_fixture.h"

#include "l10n/account_texts.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/common/status_alert.h"
#include "ui/common/transient_bar.h"

#include <QComboBox>
#include <QPushButton>

namespace pelnor {
namespace {

using test::AccountPagesTest;
using test::settle;
using test::waitUntil;
using Step = AddAccountScreen::Step;

// Fixture for the add-account page tests. Each test opens its own page through openPage, and the
// helpers below read the two members it sets: a guarded pointer to the page and the handle that
// receives the value the page finishes with.
class AddAccount : public AccountPagesTest
{
protected:
    // Creates a fresh page and opens it through the fixture, keeping the returned result so a test
    // can wait for the page's final value. Calling it a second time replaces both members, as the
    // closed-page test does once the first page is gone.
    AddAccountScreen *openPage()
    {
        page = new AddAccountScreen;
        result = open(page);
        return page;
    }

    // From the picker to the form of the provider's tile.
    void toForm(const QString &tile)
    {
        click(tile);
        click(QStringLiteral("instructionNext"));
        // A fatal assertion inside a void helper only returns from the helper, so the calling test
        // keeps running after a failure here.
        ASSERT_EQ(page->step(), Step::form);
    }

    // Counts the entries of the in-memory server's log that the "connect" filter matches. Tests
    // compare this with zero, or with a count taken earlier, to prove that no sign-in reached the
    // server.
    int connects() const { return static_cast<int>(data.server->log.filter(QStringLiteral("connect")).size()); }

    // Blocks until loadAccounts on the temporary store finishes, so tests see what actually landed
    // in storage and not only what the page reported.
    QList<Account> stored() { return test::syncWait(data.temp->loadAccounts()); }

    // Exact, case-sensitive comparison of the address; gives nullopt when no stored account
    // carries it.
    std::optional<Account> storedByEmail(const QString &email)
    {
        for (const Account &account : stored()) {
            if (account.email == email)
                return account;
        }
        return std::nullopt;
    }

    // The sentence of the status area, or the mail error box's kind.
    QString statusMessage()
    {
        // Takes the first visible alert in the page's children. The insecure-settings note is
        // skipped because it appears beside discovered settings and is not a status. An empty
        // string means no message is shown.
        for (StatusAlert *alert : page->findChildren<StatusAlert *>()) {
            if (alert->isVisible() && alert->objectName() != QLatin1String("accountInsecureNote"))
                return alert->message();
        }
        return QString();
    }

    void checkDone()
    {
        // The null check covers a check that ends by deleting the page, which happens on success
        // and after closing from the picker.
        ASSERT_TRUE(waitUntil([&] { return !page || !page->isBusy(); }));
    }

    // A QPointer becomes null when the page is deleted, which lets tests wait on page.isNull()
    // after a success or a close.
    QPointer<AddAccountScreen> page;
    std::shared_ptr<test::PageResult> result;
};

TEST_F(AddAccount, GmailFromTileToConnectedMailbox)
{
    // Tests that expect a sign-in to go through call this before opening the page.
    data.online();
    openPage();
    EXPECT_EQ(page->step(), Step::pick);
    // The listed presets in catalog order, "Other email" last.
    QStringList tiles;
    // Only visible children named "provider-…" count. The prefix is 9 characters, so mid(9) leaves
    // the id, for example "provider-gmail" gives "gmail".
    for (QAbstractButton *tile : page->findChildren<QAbstractButton *>()) {
        if (tile->objectName().startsWith(QLatin1String("provider-")) && tile->isVisible())
            tiles.append(tile->objectName().mid(9));
    }
    EXPECT_EQ(tiles, (QStringList{"gmail", "yandex", "mailru", "rambler", "icloud", "yahoo", "gmx",
                                  "zoho", "outlook", "other"}));

    click(QStringLiteral("provider-gmail"));
    ASSERT_EQ(page->step(), Step::instruction);
    EXPECT_TRUE(shows(QStringLiteral("How to connect Gmail")));
    EXPECT_TRUE(shows(QStringLiteral("2026-11-22")));
    EXPECT_TRUE(showsKey(QStringLiteral("instructionStep.4")));
    EXPECT_FALSE(showsKey(QStringLiteral("instructionStep.5")));
    click(QStringLiteral("openMailSettings"));
    click(QStringLiteral("instructionHelp"));
    // Waits for both opens instead of checking at once, so the test holds whether the opener
    // records them right away or later.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{"https://myaccount.google.com/apppasswords",
                                   "https://support.google.com/mail/answer/7126229"}));

    click(QStringLiteral("instructionNext"));
    ASSERT_EQ(page->step(), Step::form);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("accountEmail"))->placeholderText(), "name@gmail.com");
    EXPECT_TRUE(shows(QStringLiteral("App password")));
    EXPECT_TRUE(shows(QStringLiteral("Not your usual email password, but the app password from the instruction")));
    auto *password = find<QLineEdit>(QStringLiteral("accountPassword"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The password field hides what is typed and tells input methods that the data is sensitive
    // and must not be predicted.
    EXPECT_TRUE(password->inputMethodHints().testFlags(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));

    // Surrounding spaces in the address and the display name are trimmed, as the expectations
    // below show, while the password is kept with its inner spaces.
    type(QStringLiteral("accountEmail"), QStringLiteral(" new.user@gmail.com "));
    type(QStringLiteral("accountPassword"), QStringLiteral("abcd efgh ijkl mnop"));
    type(QStringLiteral("accountDisplayName"), QStringLiteral("  Work  "));
    click(QStringLiteral("accountConnect"));
    // While the check runs, the fields are disabled but the header's back button stays enabled.
    EXPECT_TRUE(shows(QStringLiteral("Checking the sign-in to your mail server…")));
    EXPECT_FALSE(find(QStringLiteral("accountEmail"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("page.back"))->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    // The page finishes with a variant that holds the new Account.
    const Account account = result->value->value<Account>();
    EXPECT_EQ(account.email, "new.user@gmail.com");
    EXPECT_EQ(account.displayName, "Work");
    EXPECT_EQ(account.providerId, "gmail");
    // The password is kept in the credential store under the account id, not on the Account
    // itself.
    EXPECT_EQ(data.credentials.passwords.value(account.id), "abcd efgh ijkl mnop");
    // Depth 1 means the page has left the stack and only the page beneath it remains; while the
    // add page is open the depth is 2.
    EXPECT_EQ(stack->depth(), 1);
    TransientBar *bar = TransientBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "new.user@gmail.com is connected");
    EXPECT_TRUE(storedByEmail(QStringLiteral("new.user@gmail.com")).has_value());
}

TEST_F(AddAccount, InANarrowWindowTheInstructionButtonsTakeALineEachInEveryLanguage)
{
    // At 420 wide, each of the three instruction buttons must sit on its own line, in four
    // languages.
    window.resize(420, 800);
    openPage();
    click(QStringLiteral("provider-gmail"));
    const QStringList keys{"openMailSettings", "instructionHelp", "instructionNext"};
    auto at = [this](const QString &key) {
        QWidget *widget = find(key);
        return QRect(widget->mapTo(&window, QPoint()), widget->size());
    };
    for (QLocale::Language language : {QLocale::English, QLocale::German, QLocale::Russian, QLocale::Chinese}) {
        L10n::use(QLocale(language));
        settle();
        // QRect::bottom is top plus height minus one, so a later top greater than the earlier
        // bottom means the two buttons share no pixel row.
        for (qsizetype i = 1; i < keys.size(); ++i)
            EXPECT_GT(at(keys[i]).top(), at(keys[i - 1]).bottom()) << QLocale::languageToCode(language).toStdString();
    }
    // Wide, they share a line where they fit.
    window.resize(900, 800);
    settle();
    // At 900 wide the buttons share one line, so every button's vertical centre equals the first
    // one's.
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_EQ(at(keys[i]).center().y(), at(keys[0]).center().y()) << keys[i].toStdString();

    // Narrowest, a button too wide for the window breaks its text.
    L10n::use(QLocale(QLocale::German));
    // At 264 wide the German label is too long, and a line break is inserted into the button's own
    // text.
    window.resize(264, 800);
    settle();
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("openMailSettings"))->text().contains(u'\n'));
    expectFitsAcross(page);
    // Widening again gives back the text without the break, so the break follows the width and is
    // not kept.
    window.resize(900, 800);
    settle();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("openMailSettings"))->text(),
              "Seite mit den E-Mail-Einstellungen öffnen");
    // The language is global state; it is reset so that later tests run in English.
    L10n::use(QLocale(QLocale::English));
}

TEST_F(AddAccount, OtherEmailAndTheSoonPage)
{
    openPage();
    click(QStringLiteral("provider-other"));
    EXPECT_TRUE(shows(QStringLiteral("How to connect Other email")));
    EXPECT_TRUE(showsKey(QStringLiteral("instructionStep.3")));
    EXPECT_FALSE(showsKey(QStringLiteral("instructionStep.4")));
    EXPECT_FALSE(shows(QStringLiteral("2026-11-22")));
    // The general provider has no button that opens a settings page.
    EXPECT_FALSE(showsKey(QStringLiteral("openMailSettings")));
    click(QStringLiteral("instructionNext"));
    // Without a provider domain the address field shows no example placeholder.
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("accountEmail"))->placeholderText().isEmpty());
    EXPECT_TRUE(shows(QStringLiteral("Email password")));
    EXPECT_FALSE(shows(QStringLiteral("App password")));

    // Back to the picker, then the provider that cannot be set up yet.
    stack->requestBack();
    // Two back requests lead from the form to the instruction and then to the picker.
    stack->requestBack();
    ASSERT_EQ(page->step(), Step::pick);
    click(QStringLiteral("provider-outlook"));
    ASSERT_EQ(page->step(), Step::instruction);
    // Outlook gets the "soon" page with a mascot and no Next, so its tile never reaches the form;
    // only help stays usable.
    EXPECT_TRUE(find(QStringLiteral("accountSoonMascot"))->isVisible());
    EXPECT_TRUE(shows(QStringLiteral("Outlook, Hotmail and Live — soon")));
    EXPECT_FALSE(showsKey(QStringLiteral("instructionNext")));
    click(QStringLiteral("instructionHelp"));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_TRUE(opened.at(0).startsWith("https://support.microsoft.com/"));
}

TEST_F(AddAccount, BackGoesStepByStepAndKeepsWhatWasTyped)
{
    openPage();
    toForm(QStringLiteral("provider-yandex"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@yandex.ru"));
    type(QStringLiteral("accountPassword"), QStringLiteral("secret"));
    click(QStringLiteral("accountManual"));
    ASSERT_EQ(page->step(), Step::manual);
    // The manual step is prefilled with the provider's IMAP server.
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.yandex.ru");
    // A host of spaces only counts as empty, and the error keeps the page on the manual step.
    type(QStringLiteral("imapHost"), QStringLiteral("   "));
    click(QStringLiteral("accountConnect"));
    EXPECT_EQ(errorUnder(QStringLiteral("imapHost")), "Fill in this field");

    // The header's back button and the system's back request do the same.
    click(QStringLiteral("page.back"));
    EXPECT_EQ(page->step(), Step::form);
    stack->requestBack();
    EXPECT_EQ(page->step(), Step::instruction);
    stack->requestBack();
    EXPECT_EQ(page->step(), Step::pick);
    // At the picker the page is still on the stack, above the page beneath it.
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(textOf(QStringLiteral("accountEmail")), "me@yandex.ru");
    EXPECT_EQ(textOf(QStringLiteral("accountPassword")), "secret");
    // Back from the picker closes the page; it finishes with an invalid variant, which means no
    // account, and nothing was sent.
    stack->requestBack();
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_FALSE(result->value->isValid());
    EXPECT_EQ(connects(), 0);
}

TEST_F(AddAccount, FieldsAreCheckedBeforeAnythingIsSent)
{
    openPage();
    toForm(QStringLiteral("provider-other"));
    // Each row lists the expected error under each field; an empty string means no error under
    // that field.
    const struct {
        const char *email;
        const char *password;
        const char *emailError;
        const char *passwordError;
    } cases[] = {
        {"no-at-sign", "pw", "Check the address: it needs an @ and a domain, like name@example.com.", ""},
        {"me@example.org", "", "", "Fill in this field"},
        {"me@example.org", "    ", "", "Fill in this field"},
    };
    for (const auto &c : cases) {
        type(QStringLiteral("accountEmail"), QString::fromUtf8(c.email));
        type(QStringLiteral("accountPassword"), QString::fromUtf8(c.password));
        click(QStringLiteral("accountConnect"));
        EXPECT_EQ(errorUnder(QStringLiteral("accountEmail")), c.emailError) << c.email;
        EXPECT_EQ(errorUnder(QStringLiteral("accountPassword")), c.passwordError) << c.password;
        // A failed field check never puts the page into the busy state.
        EXPECT_FALSE(page->isBusy());
    }
    EXPECT_TRUE(discovery->asked->isEmpty());

    // Ports: surrounding spaces pass, everything outside 1-65535 does not.
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.org"));
    click(QStringLiteral("accountManual"));
    // "0" and "65536" lie just outside the range, "99a" is not a number and "" is empty; each
    // gives the same error.
    for (const char *port : {"0", "65536", "99a", ""}) {
        type(QStringLiteral("imapPort"), QString::fromUtf8(port));
        click(QStringLiteral("accountConnect"));
        EXPECT_EQ(errorUnder(QStringLiteral("imapPort")), "Port is a number from 1 to 65535") << port;
    }
    EXPECT_EQ(connects(), 0);
    // The sender recorded no calls, so nothing at all was sent.
    EXPECT_TRUE(data.sender.calls().isEmpty());

    // An address without a domain gives no default hosts, and those fail.
    click(QStringLiteral("page.back"));
    // "me@" has an empty domain, so no default hosts can be derived from it.
    type(QStringLiteral("accountEmail"), QStringLiteral("me@"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "");
    EXPECT_EQ(textOf(QStringLiteral("smtpHost")), "");
    click(QStringLiteral("accountConnect"));
    EXPECT_EQ(errorUnder(QStringLiteral("imapHost")), "Fill in this field");
    EXPECT_EQ(errorUnder(QStringLiteral("smtpHost")), "Fill in this field");
    EXPECT_EQ(connects(), 0);
}

TEST_F(AddAccount, ManualSettingsAreSentAsTyped)
{
    data.online();
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("  spaced pw  "));
    click(QStringLiteral("accountManual"));
    // Defaults come from the domain: example.net gives imap.example.net on 993, smtp.example.net
    // on 465, and the full address as login.
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.example.net");
    EXPECT_EQ(textOf(QStringLiteral("imapPort")), "993");
    EXPECT_EQ(textOf(QStringLiteral("smtpHost")), "smtp.example.net");
    EXPECT_EQ(textOf(QStringLiteral("smtpPort")), "465");
    EXPECT_EQ(textOf(QStringLiteral("accountLogin")), "me@example.net");

    // Back to the address and by hand again: what was typed here stays.
    type(QStringLiteral("imapHost"), QStringLiteral("mx.example.net"));
    type(QStringLiteral("accountLogin"), QStringLiteral("me"));
    // Index 1 of the security box stands for STARTTLS, as the stored smtp config below shows.
    find<QComboBox>(QStringLiteral("smtpSecurity"))->setCurrentIndex(1);
    // Going back to the form and on to the manual step again keeps the host, login and security
    // typed there.
    click(QStringLiteral("page.back"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "mx.example.net");
    EXPECT_EQ(find<QComboBox>(QStringLiteral("smtpSecurity"))->currentIndex(), 1);
    EXPECT_EQ(textOf(QStringLiteral("accountLogin")), "me");

    // The host and port are trimmed when sent (" 993 " becomes 993), while the password keeps its
    // spaces, both in the credential store and in the sender's call.
    type(QStringLiteral("imapHost"), QStringLiteral("  mail.example.net "));
    type(QStringLiteral("imapPort"), QStringLiteral(" 993 "));
    type(QStringLiteral("smtpPort"), QStringLiteral("587"));
    find<QComboBox>(QStringLiteral("smtpSecurity"))->setCurrentIndex(1);
    click(QStringLiteral("accountConnect"));
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    const Account account = result->value->value<Account>();
    EXPECT_EQ(account.imap, (ServerConfig{"mail.example.net", 993, Security::ssl}));
    EXPECT_EQ(account.smtp, (ServerConfig{"smtp.example.net", 587, Security::starttls}));
    EXPECT_EQ(account.login, "me");
    EXPECT_EQ(data.credentials.passwords.value(account.id), "  spaced pw  ");
    ASSERT_FALSE(data.sender.calls().isEmpty());
    EXPECT_EQ(data.sender.calls().last().credentials.password, "  spaced pw  ");
    // Both servers were given: no discovery.
    EXPECT_TRUE(discovery->asked->isEmpty());
}

TEST_F(AddAccount, InANarrowWindowTheEncryptionGoesBelowThePort)
{
    L10n::use(QLocale(QLocale::German));
    // At 264 wide in German, each server's encryption box must go below its port field.
    window.resize(264, 800);
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("lena@vogel-familie.de"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));
    // Positions are mapped to window coordinates. bottom adds the full height, so it is the first
    // row below the widget, and GE allows the next widget to start exactly there.
    auto top = [this](const QString &key) { return find(key)->mapTo(&window, QPoint()).y(); };
    auto bottom = [this](const QString &key) {
        QWidget *widget = find(key);
        return widget->mapTo(&window, QPoint(0, widget->height())).y();
    };
    for (const QString &server : {QStringLiteral("imap"), QStringLiteral("smtp")}) {
        const QString port = server + QStringLiteral("Port");
        const QString security = server + QStringLiteral("Security");
        EXPECT_GE(top(security), bottom(port)) << server.toStdString();
        // The host is wider than its field: its beginning shows.
        EXPECT_EQ(find<QLineEdit>(server + QStringLiteral("Host"))->cursorPosition(), 0);
    }
    expectFitsAcross(page);

    window.resize(900, 800);
    settle();
    // At 900 wide the encryption box sits beside the port: it starts above the port's bottom and
    // to the right of its left edge.
    EXPECT_LT(top(QStringLiteral("imapSecurity")), bottom(QStringLiteral("imapPort")));
    EXPECT_GT(find(QStringLiteral("imapSecurity"))->mapTo(&window, QPoint()).x(),
              find(QStringLiteral("imapPort"))->mapTo(&window, QPoint()).x());
    L10n::use(QLocale(QLocale::English));
}

TEST_F(AddAccount, ServersTypedByHandStayUntilTheProviderChanges)
{
    openPage();
    toForm(QStringLiteral("provider-other"));
    // A misspelled domain first, mended below; while nothing has been typed in the manual step,
    // its defaults and login follow the address.
    type(QStringLiteral("accountEmail"), QStringLiteral("me@exmaple.net"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.exmaple.net");
    EXPECT_EQ(textOf(QStringLiteral("accountLogin")), "me@exmaple.net");

    // Nothing typed here yet: mending the address brings its defaults and its login.
    click(QStringLiteral("page.back"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.net"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.example.net");
    EXPECT_EQ(textOf(QStringLiteral("accountLogin")), "me@example.net");

    // Typed by hand, then the same provider again from the picker: kept.
    type(QStringLiteral("smtpHost"), QStringLiteral("out.example.net"));
    type(QStringLiteral("smtpPort"), QStringLiteral("2525"));
    // Three backs lead from the manual step through the form and the instruction to the picker.
    for (int i = 0; i < 3; ++i)
        click(QStringLiteral("page.back"));
    toForm(QStringLiteral("provider-other"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("smtpHost")), "out.example.net");
    EXPECT_EQ(textOf(QStringLiteral("smtpPort")), "2525");

    // Another provider: its servers replace the typed ones.
    for (int i = 0; i < 3; ++i)
        click(QStringLiteral("page.back"));
    // Choosing another provider replaces the typed servers with its own. The login still follows
    // the address because it was never typed by hand.
    toForm(QStringLiteral("provider-yandex"));
    click(QStringLiteral("accountManual"));
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.yandex.ru");
    EXPECT_EQ(textOf(QStringLiteral("smtpHost")), "smtp.yandex.ru");
    EXPECT_EQ(textOf(QStringLiteral("accountLogin")), "me@example.net");
}

TEST_F(AddAccount, ConnectInTheFormAsksForTheSettingsAgain)
{
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));
    type(QStringLiteral("imapHost"), QStringLiteral("typed.example.net"));
    click(QStringLiteral("page.back"));
    // Connect from the form asks for the settings again, even though a host was typed in the
    // manual step.
    click(QStringLiteral("accountConnect"));
    checkDone();
    // Discovery is asked once, with the trimmed address.
    EXPECT_EQ(*discovery->asked, QStringList{"me@example.net"});
    // Nothing found: the manual step, still with the server typed there, and the sentence
    // naming the domain.
    EXPECT_EQ(page->step(), Step::manual);
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "typed.example.net");
    // Discovery found nothing. The typed IMAP host stays, and the SMTP host keeps its domain
    // default.
    EXPECT_EQ(textOf(QStringLiteral("smtpHost")), "smtp.example.net");
    EXPECT_EQ(statusMessage(), "I couldn't find the settings for example.net. Enter them by hand: "
                               "your email provider gives them out.");
    EXPECT_EQ(connects(), 0);
    // Leaving the step clears the message.
    click(QStringLiteral("page.back"));
    EXPECT_EQ(statusMessage(), "");
}

TEST_F(AddAccount, SettingsToConfirmAreShownBeforeAnyLogin)
{
    data.online();
    *discovery->result = DiscoveredSettings{ServerConfig{"imap.hoster.example", 993, Security::ssl},
                                            ServerConfig{"smtp.hoster.example", 587, Security::starttls},
                                            true};
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    // Discovered settings are only shown for confirmation: no sign-in and no send happen yet.
    ASSERT_EQ(page->step(), Step::manual);
    EXPECT_TRUE(find(QStringLiteral("accountInsecureNote"))->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("imapHost")), "imap.hoster.example");
    EXPECT_EQ(textOf(QStringLiteral("smtpPort")), "587");
    EXPECT_EQ(find<QComboBox>(QStringLiteral("smtpSecurity"))->currentIndex(), 1);
    EXPECT_EQ(statusMessage(), "");
    EXPECT_EQ(connects(), 0);
    EXPECT_TRUE(data.sender.calls().isEmpty());

    // The second Connect signs in with the shown settings and does not ask discovery again.
    click(QStringLiteral("accountConnect"));
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    const Account account = result->value->value<Account>();
    EXPECT_EQ(account.imap.host, "imap.hoster.example");
    EXPECT_EQ(account.smtp, (ServerConfig{"smtp.hoster.example", 587, Security::starttls}));
    EXPECT_EQ(discovery->asked->size(), 1);
}

TEST_F(AddAccount, EveryFailureHasItsSentence)
{
    openPage();
    toForm(QStringLiteral("provider-other"));
    // The password is typed once; the fields keep it through every case.
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    const struct {
        const char *email;
        std::function<void()> arrange;
        const char *message;
        // By default a case goes to the manual step, so that both servers are sent.
        bool manual = true;
    } cases[] = {
        {"anna@EXAMPLE.org", {}, "This mailbox is already connected."},
        // Only missing settings are refused for a provider that cannot be set up.
        {"someone@hotmail.com", {},
         "Outlook can't be connected yet: Microsoft lets email programs in only through Microsoft "
         "sign-in, and that comes in the next version.", false},
        {"me@example.net",
         [this] {
             data.online();
             // The next save to the credential store fails.
             data.credentials.failure = CredentialStoreError(1, "locked");
         },
         "Could not save the password to the device's secure storage. Try again; if it still fails, "
         "restart the app."},
        {"other@example.net", [this] { data.breakStore(); },
         "Something went wrong, the mailbox was not saved. Try again."},
    };
    // Each case ends on the form, because the manual ones go back, and the page stays on the stack
    // after every failure.
    for (const auto &c : cases) {
        if (c.arrange)
            c.arrange();
        type(QStringLiteral("accountEmail"), QString::fromUtf8(c.email));
        // Sent with both servers, so that no discovery hides the outcome.
        if (c.manual)
            click(QStringLiteral("accountManual"));
        click(QStringLiteral("accountConnect"));
        checkDone();
        EXPECT_EQ(statusMessage(), QString::fromUtf8(c.message)) << c.email;
        EXPECT_EQ(stack->depth(), 2);
        if (c.manual)
            click(QStringLiteral("page.back"));
    }
}

TEST_F(AddAccount, AShownMessageFollowsALanguageSwitch)
{
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    const QList<TextArgument> domain = {{QStringLiteral("domain"), QStringLiteral("example.net")}};
    // ASSERT because the language-switch check below only makes sense once the English sentence,
    // with the domain filled in, is shown.
    ASSERT_EQ(statusMessage(), L10n::current().text(texts::accountSettingsNotFound, domain));
    L10n::use(QLocale(QLocale::German));
    // The German text is looked up directly, so the expectation does not depend on which language
    // is current.
    const QString german = lookupAppLocalizations(AppLanguage::German).text(texts::accountSettingsNotFound, domain);
    // Waits, since the shown message may follow the switch later.
    EXPECT_TRUE(waitUntil([&] { return statusMessage() == german; })) << statusMessage().toStdString();
    L10n::use(QLocale(QLocale::English));
}

TEST_F(AddAccount, AddressTheServiceRefusesFromTheManualStep)
{
    data.online();
    openPage();
    toForm(QStringLiteral("provider-gmail"));
    // Sent from the manual step, the address is not refused under its field. The account service
    // refuses it and its sentence shows as the status, with no sign-in.
    type(QStringLiteral("accountEmail"), QStringLiteral("not an address"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));
    type(QStringLiteral("imapHost"), QStringLiteral("imap.gmail.com"));
    type(QStringLiteral("smtpHost"), QStringLiteral("smtp.gmail.com"));
    type(QStringLiteral("accountLogin"), QStringLiteral("me"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    EXPECT_EQ(statusMessage(), "Check the address: it needs an @ and a domain, like name@example.com.");
    EXPECT_EQ(connects(), 0);
}

TEST_F(AddAccount, AFailedLoginShowsItsBoxAndTryAgainChecksTheFieldsFirst)
{
    data.online();
    // Only the next connect fails, with authFailed, so a later retry can succeed.
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed, QStringLiteral("wrong")));
    openPage();
    toForm(QStringLiteral("provider-gmail"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@gmail.com"));
    type(QStringLiteral("accountPassword"), QStringLiteral("wrong-pw"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    auto *alert = page->findChild<MailErrorAlert *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->kind(), MailErrorKind::authFailed);
    // The provider wants an app password: the box says so.
    EXPECT_TRUE(alert->message().contains(QStringLiteral("app password")));
    EXPECT_FALSE(alert->message().contains(QStringLiteral("wrong-pw")));
    EXPECT_TRUE(stored().size() == 2);
    EXPECT_TRUE(data.credentials.passwords.size() == 2);

    // "Try again" checks the fields before it sends anything.
    const int before = connects();
    type(QStringLiteral("accountPassword"), QString());
    click(QStringLiteral("mailError.retry"));
    EXPECT_EQ(errorUnder(QStringLiteral("accountPassword")), "Fill in this field");
    EXPECT_EQ(connects(), before);

    type(QStringLiteral("accountPassword"), QStringLiteral("right-pw"));
    // The one-time failure is used up, so this retry signs in and stores the account.
    click(QStringLiteral("mailError.retry"));
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_TRUE(storedByEmail(QStringLiteral("me@gmail.com")).has_value());
}

TEST_F(AddAccount, OpenInstructionsFromTheErrorBox)
{
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::imapDisabled));
    data.online();
    openPage();
    toForm(QStringLiteral("provider-yandex"));
    type(QStringLiteral("accountEmail"), QStringLiteral("me@yandex.ru"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    // From the error box the page goes back to the instruction step, where the error box's retry
    // is not shown.
    click(QStringLiteral("mailError.instructions"));
    EXPECT_EQ(page->step(), Step::instruction);
    EXPECT_FALSE(showsKey(QStringLiteral("mailError.retry")));
}

TEST_F(AddAccount, ACheckEndingUnderAnotherPageEndsAsUncovered)
{
    data.online();
    // A 100 ms delay on connect keeps the check running long enough to push a cover over the page.
    data.server->latency.insert(QStringLiteral("connect"), 100);
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("covered@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));

    // A failure under the cover shows once the cover goes, with Connect usable again.
    click(QStringLiteral("accountConnect"));
    ASSERT_TRUE(page->isBusy());
    auto cover = stack->push(new QLabel(QStringLiteral("cover")));
    // Waits for the failed check to end while the cover is on top.
    checkDone();
    stack->pop();
    ASSERT_EQ(stack->top(), page);
    ASSERT_NE(page->findChild<MailErrorAlert *>(), nullptr);
    // Once uncovered, the error box shows and the checking text is gone.
    EXPECT_FALSE(shows(QStringLiteral("Checking the sign-in to your mail server…")));

    // A success under the cover stores the account and takes the page from beneath it.
    click(QStringLiteral("accountConnect"));
    ASSERT_TRUE(page->isBusy());
    auto *covering = new QLabel(QStringLiteral("cover"));
    auto coverAgain = stack->push(covering);
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_EQ(result->value->value<Account>().email, "covered@example.net");
    EXPECT_TRUE(storedByEmail(QStringLiteral("covered@example.net")).has_value());
    // Depth 2 is the page beneath plus the cover: the add page was removed from under the cover.
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top(), covering);
    TransientBar *bar = TransientBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "covered@example.net is connected");
    // The page is deleted later, so the test waits for the guarded pointer to clear.
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    stack->pop();
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(AddAccount, AClosedPageShowsNothingAndASecondAddOfTheAddressWaitsForTheFirst)
{
    data.online();
    data.server->latency.insert(QStringLiteral("connect"), 100);
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("twice@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));
    click(QStringLiteral("accountConnect"));
    ASSERT_TRUE(page->isBusy());
    // Back works during the check, and the page closes from the picker.
    click(QStringLiteral("page.back"));
    // Four backs lead from the manual step through the form, the instruction and the picker, then
    // close the page while the check still runs.
    click(QStringLiteral("page.back"));
    click(QStringLiteral("page.back"));
    click(QStringLiteral("page.back"));
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_FALSE(result->value->isValid());
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));

    // The same address again while the first check still runs.
    openPage();
    toForm(QStringLiteral("provider-other"));
    type(QStringLiteral("accountEmail"), QStringLiteral("twice@example.net"));
    type(QStringLiteral("accountPassword"), QStringLiteral("pw"));
    click(QStringLiteral("accountManual"));
    click(QStringLiteral("accountConnect"));
    checkDone();
    // The second add waits for the first check and then finds the mailbox already stored.
    EXPECT_EQ(statusMessage(), "This mailbox is already connected.");
    int copies = 0;
    // A bool added to an int counts as 0 or 1, so this counts the stored copies of the address.
    for (const Account &account : stored())
        copies += account.email == QLatin1String("twice@example.net");
    EXPECT_EQ(copies, 1);
    // The first page is gone: no bar for it.
    EXPECT_EQ(TransientBar::current(&window), nullptr);
    EXPECT_EQ(stack->depth(), 2);
}

} // namespace
} // namespace pelnor
