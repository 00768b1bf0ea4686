// The mailbox settings page driven as a user would: saving a name, a password and a signature
// choice, the opening signature migration, and removing the mailbox after its question.

#include "account_pages_fixture.h"

#include "settings/app_settings.h"
#include "ui/accounts/account_edit_screen.h"
#include "ui/common/status_alert.h"
#include "ui/common/transient_bar.h"

#include <QComboBox>
#include <QDialog>

namespace pelnor {
namespace {

using test::waitUntil;

class AccountEdit : public test::AccountPagesTest
{
protected:
    // Loads the account service's own list before any page opens, so later calls such as
    // accounts.update, accounts.remove and accounts() work on the sample mailboxes.
    AccountEdit() { test::syncWait(accounts.load()); }

    // Pushes the page through the fixture's open and keeps the shared PageResult, which receives
    // the page's closing value once the push completes; page is a QPointer and reads null after
    // the page is deleted.
    AccountEditScreen *openPage(const Account &account)
    {
        page = new AccountEditScreen(account);
        result = open(page);
        return page;
    }

    // Save is clicked through the fixture's click, which first asserts the button is shown and
    // enabled; the wait ends once the page is gone or no longer busy.
    void saveAndWait()
    {
        click(QStringLiteral("accountSave"));
        ASSERT_TRUE(waitUntil([&] { return page && !page->isBusy(); }));
    }

    QComboBox *signatureBox() { return find<QComboBox>(QStringLiteral("accountSignature")); }

    // Picks by item data rather than text: "*" is the follow-the-general-settings entry, a
    // signature id picks that signature, and an empty string picks the last entry; the assertion
    // prints the value when no item carries it.
    void choose(const QString &value)
    {
        const int index = signatureBox()->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        signatureBox()->setCurrentIndex(index);
    }

    // Reads the rows straight from the temporary store, not from the account service, so it shows
    // what was actually persisted; nullopt when no stored row has the id.
    std::optional<Account> storedAccount(const QString &id)
    {
        for (const Account &account : test::syncWait(data.temp->loadAccounts())) {
            if (account.id == id)
                return account;
        }
        return std::nullopt;
    }

    // Only a visible alert counts; null when none shows.
    MailErrorAlert *errorBox()
    {
        for (MailErrorAlert *alert : page->findChildren<MailErrorAlert *>()) {
            if (alert->isVisible())
                return alert;
        }
        return nullptr;
    }

    // Empty when no status alert is visible, which AFailingRemovalIsReported polls for.
    QString messageBox()
    {
        for (StatusAlert *alert : page->findChildren<StatusAlert *>()) {
            if (alert->isVisible())
                return alert->message();
        }
        return QString();
    }

    // The account is taken by value, so only the stored copy gets the old per-account signature
    // text that the opening migration turns into a signature choice.
    void setLegacySignature(Account account, const QString &text)
    {
        account.signature = text;
        test::syncWait(data.temp->saveAccount(account));
    }

    QPointer<AccountEditScreen> page;
    std::shared_ptr<test::PageResult> result;
};

// The trailing and leading spaces typed into the name are trimmed on save, and a change of name
// and notify alone reaches neither the server, the sender nor the credential store.
TEST_F(AccountEdit, ANameChangeIsSavedWithoutALogin)
{
    openPage(data.anna);
    EXPECT_TRUE(shows(QStringLiteral("Mailbox settings")));
    EXPECT_TRUE(shows(QStringLiteral("anna@example.org")));
    EXPECT_EQ(textOf(QStringLiteral("accountDisplayName")), "Anna Berg");
    auto *newPassword = find<QLineEdit>(QStringLiteral("accountNewPassword"));
    EXPECT_EQ(newPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(find<QAction>(QStringLiteral("passwordEye"))->isVisible());

    type(QStringLiteral("accountDisplayName"), QStringLiteral("  Anna B.  "));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("accountNotify")), Qt::LeftButton);
    saveAndWait();
    EXPECT_TRUE(showsKey(QStringLiteral("accountSaved")));
    EXPECT_EQ(messageBox(), "Saved");
    const std::optional<Account> saved = storedAccount(QStringLiteral("anna"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->displayName, "Anna B.");
    EXPECT_FALSE(saved->notify);
    EXPECT_TRUE(data.server->log.isEmpty());
    EXPECT_TRUE(data.sender.calls().isEmpty());
    EXPECT_EQ(data.credentials.passwords.value(QStringLiteral("anna")), "sample-pw");
    // Depth 2 is the root label plus this page: saving leaves the page open.
    EXPECT_EQ(stack->depth(), 2);

    // An empty name is allowed.
    type(QStringLiteral("accountDisplayName"), QString());
    saveAndWait();
    EXPECT_EQ(storedAccount(QStringLiteral("anna"))->displayName, "");
}

// A failed check stores neither the new password nor the signature choice picked with it, and the
// retry reads the password field as it is at that moment.
TEST_F(AccountEdit, AWrongNewPasswordStoresNothingAndTryAgainUsesTheFieldAsItIsNow)
{
    data.online();
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
    openPage(data.anna);
    type(QStringLiteral("accountNewPassword"), QStringLiteral("typo"));
    choose(QString());
    saveAndWait();
    MailErrorAlert *alert = errorBox();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->kind(), MailErrorKind::authFailed);
    EXPECT_FALSE(alert->message().contains(QStringLiteral("typo")));
    EXPECT_FALSE(showsKey(QStringLiteral("mailError.instructions")));
    EXPECT_FALSE(data.settings->signatureByAccount().contains(QStringLiteral("anna")));
    EXPECT_EQ(data.credentials.passwords.value(QStringLiteral("anna")), "sample-pw");
    EXPECT_EQ(textOf(QStringLiteral("accountNewPassword")), "typo");

    // A password of spaces is not empty: it is tested and stored as typed.
    type(QStringLiteral("accountNewPassword"), QStringLiteral("  "));
    click(QStringLiteral("mailError.retry"));
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_TRUE(showsKey(QStringLiteral("accountSaved")));
    EXPECT_EQ(data.credentials.passwords.value(QStringLiteral("anna")), "  ");
    EXPECT_EQ(data.sender.calls().last().credentials.password, "  ");
    EXPECT_EQ(textOf(QStringLiteral("accountNewPassword")), "");
    // The "-" default tells a missing entry apart from a stored empty choice, which is what is
    // expected here.
    EXPECT_EQ(data.settings->signatureByAccount().value(QStringLiteral("anna"), QStringLiteral("-")), "");
}

TEST_F(AccountEdit, InANarrowWindowRemoveGoesBelowSave)
{
    // German labels are used in this layout check; L10n::use is a static call, so the locale is
    // set back to English at the end.
    L10n::use(QLocale(QLocale::German));
    window.resize(264, 700);
    data.online();
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
    openPage(data.anna);
    type(QStringLiteral("accountNewPassword"), QStringLiteral("typo"));
    saveAndWait();
    ASSERT_NE(errorBox(), nullptr);
    auto at = [this](const QString &key) {
        QWidget *widget = find(key);
        return QRect(widget->mapTo(&window, QPoint()), widget->size());
    };
    // With 264 pixels the remove button starts below the save button's bottom edge instead of
    // beside it.
    EXPECT_GT(at(QStringLiteral("accountRemove")).top(), at(QStringLiteral("accountSave")).bottom());
    expectFitsAcross(page);

    window.resize(900, 700);
    test::settle();
    // At 900 pixels both buttons share a row, remove to the right of save.
    EXPECT_EQ(at(QStringLiteral("accountRemove")).center().y(), at(QStringLiteral("accountSave")).center().y());
    EXPECT_GT(at(QStringLiteral("accountRemove")).left(), at(QStringLiteral("accountSave")).right());
    L10n::use(QLocale(QLocale::English));
}

TEST_F(AccountEdit, ASaveCoveredByAnotherPageEndsAsUncovered)
{
    data.online();
    // A 100 ms connect keeps the save running while another page is pushed over it.
    data.server->latency.insert(QStringLiteral("connect"), 100);
    openPage(data.anna);
    type(QStringLiteral("accountNewPassword"), QStringLiteral("fresh"));
    // Covered at once: before the signature migration it waits for has answered.
    click(QStringLiteral("accountSave"));
    auto cover = stack->push(new QLabel(QStringLiteral("cover")));
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    // The save completes and stores the password even though its page is covered.
    EXPECT_EQ(data.credentials.passwords.value(QStringLiteral("anna")), "fresh");
    stack->pop();
    // Once uncovered, the page shows the finished state: saved notice, both buttons enabled,
    // password field cleared.
    ASSERT_EQ(stack->top(), page);
    EXPECT_TRUE(showsKey(QStringLiteral("accountSaved")));
    EXPECT_TRUE(find(QStringLiteral("accountSave"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("accountRemove"))->isEnabled());
    EXPECT_EQ(textOf(QStringLiteral("accountNewPassword")), "");
    // Waiting for the mailbox to go idle keeps a sync started by the save from outliving the test.
    EXPECT_TRUE(waitUntil([&] { return data.mailbox.busy() == 0; }));
}

TEST_F(AccountEdit, ANewPasswordChecksTheMailboxAgainAndItsErrorGoes)
{
    data.online();
    data.server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::authFailed));
    // A sync with a refused login leaves an error recorded for anna before the page opens.
    test::syncWait(data.mailbox.syncAccount(data.anna));
    ASSERT_TRUE(data.mailbox.errors().contains(QStringLiteral("anna")));
    openPage(data.anna);
    type(QStringLiteral("accountNewPassword"), QStringLiteral("fixed"));
    saveAndWait();
    EXPECT_TRUE(showsKey(QStringLiteral("accountSaved")));
    EXPECT_TRUE(waitUntil([&] { return !data.mailbox.errors().contains(QStringLiteral("anna")); }));
    EXPECT_TRUE(waitUntil([&] { return data.mailbox.busy() == 0; }));
}

TEST_F(AccountEdit, SignatureChoicesAndAVanishedOne)
{
    const MailSignature first = data.settings->addSignature(QStringLiteral("Work"), QStringLiteral("Regards"));
    const MailSignature second =
        data.settings->addSignature(QString(), QStringLiteral("\nBest wishes from a rather long first line that goes on\nAnna"));
    // The stored choice "gone" names no existing signature.
    data.settings->setAccountSignature(QStringLiteral("anna"), QStringLiteral("gone"));
    openPage(data.anna);
    QComboBox *box = signatureBox();
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries.append(box->itemData(i).toString());
    // Order: follow-the-general-settings, the signatures in the order they were added, then the
    // empty choice.
    EXPECT_EQ(entries, (QStringList{"*", first.id(), second.id(), ""}));
    EXPECT_EQ(box->itemText(1), "Work");
    // An unnamed signature is labelled by its text with the leading newline dropped and no line
    // breaks left.
    EXPECT_TRUE(box->itemText(2).startsWith(QStringLiteral("Best wishes")));
    EXPECT_FALSE(box->itemText(2).contains(u'\n'));
    // The vanished id shows as following the general settings; saving leaves the entry alone.
    EXPECT_EQ(box->currentData().toString(), "*");
    EXPECT_EQ(box->currentText(), "As in the general settings");
    saveAndWait();
    // Saving while the vanished id shows as "*" keeps the stored "gone" entry as it was.
    EXPECT_EQ(data.settings->signatureByAccount().value(QStringLiteral("anna")), "gone");

    choose(second.id());
    saveAndWait();
    EXPECT_EQ(data.settings->accountSignatureChoice(QStringLiteral("anna")), second.id());
    choose(QStringLiteral("*"));
    saveAndWait();
    // Choosing "*" removes the account's entry instead of storing "*".
    EXPECT_FALSE(data.settings->signatureByAccount().contains(QStringLiteral("anna")));
}

TEST_F(AccountEdit, TheOpeningMigrationFillsAChoiceNotYetMade)
{
    setLegacySignature(data.anna, QStringLiteral("Cheers, Anna"));
    openPage(data.anna);
    // The migration runs after opening; the box leaving "*" shows it has set a choice.
    ASSERT_TRUE(waitUntil([&] { return signatureBox()->currentData().toString() != QLatin1String("*"); }));
    const std::optional<MailSignature> made =
        data.settings->signatureById(signatureBox()->currentData().toString());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->text(), "Cheers, Anna");
}

TEST_F(AccountEdit, TheOpeningMigrationLeavesAUsersPick)
{
    setLegacySignature(data.boris, QStringLiteral("С уважением, Борис"));
    openPage(data.boris);
    // Picked before the migration had its answer.
    choose(QString());
    ASSERT_TRUE(waitUntil(
        [&] { return data.settings->accountSignatureChoice(QStringLiteral("boris")).has_value(); }));
    // Lets the store's pending work finish so a late migration result would already have applied.
    test::settle(data.temp.store());
    EXPECT_EQ(page->signatureChoice(), "");
    EXPECT_EQ(signatureBox()->currentData().toString(), "");
}

TEST_F(AccountEdit, RemoveAfterTheQuestion)
{
    openPage(data.anna);
    click(QStringLiteral("accountRemove"));
    // Removal first asks a question; cancelling leaves the page open and the account stored.
    auto *title = find<QLabel>(QStringLiteral("confirm.title"));
    EXPECT_EQ(title->text(), "Remove anna@example.org?");
    EXPECT_TRUE(shows(QStringLiteral("Messages on the server stay untouched: I'll remove only the copy on "
                                     "this device and the saved password.")));
    click(QStringLiteral("confirm.cancel"));
    test::settle();
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_TRUE(storedAccount(QStringLiteral("anna")));

    // A slow change of the other mailbox first: the removal waits for it, and the page is busy
    // for all of that time.
    data.online();
    // A 300 ms connect keeps boris's password update running while anna's removal is confirmed.
    data.server->latency.insert(QStringLiteral("connect"), 300);
    test::StartedTask<void> slow(accounts.update(data.boris, QStringLiteral("new")));
    click(QStringLiteral("accountRemove"));
    click(QStringLiteral("accountConfirmRemove"));
    // While the removal waits behind the update, the page is busy with both buttons disabled and
    // progress shown.
    ASSERT_TRUE(waitUntil([&] { return page && page->isBusy(); }));
    EXPECT_FALSE(find(QStringLiteral("accountSave"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("accountRemove"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("accountProgress"))->isVisible());
    ASSERT_TRUE(slow.wait(20000));
    // The page closes with true once the removal is done, leaving only boris in the service.
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_EQ(*result->value, QVariant(true));
    EXPECT_FALSE(storedAccount(QStringLiteral("anna")));
    EXPECT_FALSE(data.credentials.passwords.contains(QStringLiteral("anna")));
    EXPECT_EQ(accounts.accounts().size(), 1);
}

TEST_F(AccountEdit, AFailingRemovalIsReported)
{
    // The row goes but the password stays: the page closes and says so.
    data.credentials.failure = CredentialStoreError(1, "locked");
    openPage(data.anna);
    click(QStringLiteral("accountRemove"));
    click(QStringLiteral("accountConfirmRemove"));
    ASSERT_TRUE(waitUntil([&] { return result->value.has_value(); }));
    EXPECT_EQ(*result->value, QVariant(true));
    // The partial failure is told in a transient bar on the window, since the page itself has
    // closed.
    ASSERT_NE(TransientBar::current(&window), nullptr);
    EXPECT_EQ(TransientBar::current(&window)->text(),
              "The mailbox was removed, but its saved password could not be deleted.");

    // Nothing could be deleted: the page stays with the error box.
    data.credentials.failure.reset();
    // With a broken store nothing is deleted, so the page stays open with its message and save
    // still enabled.
    data.breakStore();
    openPage(data.boris);
    click(QStringLiteral("accountRemove"));
    click(QStringLiteral("accountConfirmRemove"));
    ASSERT_TRUE(waitUntil([&] { return !messageBox().isEmpty(); }));
    EXPECT_EQ(messageBox(), "Something went wrong, the mailbox was not removed. Try again.");
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_TRUE(find(QStringLiteral("accountSave"))->isEnabled());
}

TEST_F(AccountEdit, SavingAMailboxRemovedMeanwhileBringsNothingBack)
{
    data.online();
    openPage(data.boris);
    // Boris is removed through the service while his page is still open.
    test::syncWait(accounts.remove(QStringLiteral("boris")));
    type(QStringLiteral("accountNewPassword"), QStringLiteral("new"));
    saveAndWait();
    MailErrorAlert *alert = errorBox();
    ASSERT_NE(alert, nullptr);
    // The save reports notFound and recreates neither the row nor the password, without contacting
    // the server.
    EXPECT_EQ(alert->kind(), MailErrorKind::notFound);
    EXPECT_FALSE(storedAccount(QStringLiteral("boris")));
    EXPECT_FALSE(data.credentials.passwords.contains(QStringLiteral("boris")));
    EXPECT_TRUE(data.server->log.isEmpty());
}

} // namespace
} // namespace pelnor
