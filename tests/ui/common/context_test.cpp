// The screen context and the mail error sentences.

#include "l10n/app_localizations.h"
#include "notify/notifier.h"
#include "support/sample_data.h"
#include "ui/common/mail_error_text.h"
#include "ui/context/ui_services.h"

#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// Only the screens' services can be asked for.
static_assert(ScreenService<MailActions> && ScreenService<MessageSelection> && ScreenService<MailStore>);
// True when UiServices::get<T> compiles for T. The asserts below fix, at compile time, which
// services widgets can ask for: mailbox and authenticator, but not the pending queue, the SQLite
// store, the sender or the credential store.
template<typename T>
concept Reachable = requires(UiServices &services) { services.template get<T>(); };
static_assert(Reachable<MailboxService> && Reachable<Authenticator>);
static_assert(!Reachable<PendingQueue> && !Reachable<SqliteMailStore> && !Reachable<MailSender>
              && !Reachable<CredentialStore>);

// Services attached to a root widget are found from any descendant, including a dialog two levels
// down. A widget outside that tree gets nullptr from find and a std::logic_error from of.
TEST(UiServices, WidgetsFindTheInstancesOfTheirTree)
{
    test::SampleData data;
    QWidget root;
    data.services.provideTo(&root);
    auto *page = new QWidget(&root);
    auto *dialog = new QDialog(page);
    EXPECT_EQ(&UiServices::of(dialog).get<MailActions>(), &data.actions);
    EXPECT_EQ(&UiServices::of(page).get<MessageSelection>(), &data.selection);
    EXPECT_EQ(&UiServices::of(page).get<MailboxService>(), &data.mailbox);
    // data keeps its settings behind a pointer, so the address is compared through get().
    EXPECT_EQ(&UiServices::of(page).get<AppSettings>(), data.settings.get());
    QWidget stray;
    EXPECT_EQ(UiServices::find(&stray), nullptr);
    EXPECT_THROW(UiServices::of(&stray), std::logic_error);
}

// A notifier is not part of the sample services. find returns nullptr and get throws until one is
// provided, and afterwards both return that same instance. The services that were already there
// are unaffected.
TEST(UiServices, LaterServicesAreNullUntilProvided)
{
    test::SampleData data;
    EXPECT_EQ(data.services.find<Notifier>(), nullptr);
    EXPECT_THROW(data.services.get<Notifier>(), std::logic_error);
    SilentNotifier notifier;
    data.services.provide<Notifier>(notifier);
    EXPECT_EQ(data.services.find<Notifier>(), &notifier);
    EXPECT_EQ(&data.services.get<Notifier>(), &notifier);
    EXPECT_EQ(data.services.find<MailActions>(), &data.actions);
}

// Each error kind maps to one sentence. Passing true changes only authFailed, which then asks for
// an app password, and the other kinds keep the same sentence.
TEST(MailErrorText, OneSentencePerKind)
{
    const AppLocalizations &en = lookupAppLocalizations(AppLanguage::English);
    const struct {
        MailErrorKind kind;
        const char *sentence;
    } cases[] = {
        {MailErrorKind::authFailed, "The mail server did not accept the password. Check the address and "
                                    "password against the instructions, and make sure access for mail "
                                    "apps is turned on in your mail settings."},
        {MailErrorKind::network, "No internet connection. Check your connection: mail saved on this device is still here."},
        {MailErrorKind::timeout, "The mail server is not answering. Try again in a minute: nothing is lost."},
        {MailErrorKind::tls, "I could not set up a secure connection: the server certificate failed the check. Check the server address."},
        {MailErrorKind::server, "The mail server returned an error. Try again later: nothing is lost."},
        {MailErrorKind::notFound, "This folder or message has already been removed on the server. Refresh the list."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mailErrorText(en, c.kind), QString::fromUtf8(c.sentence));
        if (c.kind != MailErrorKind::authFailed) {
            EXPECT_EQ(mailErrorText(en, c.kind, true), QString::fromUtf8(c.sentence));
        }
    }
    EXPECT_EQ(mailErrorText(en, MailErrorKind::authFailed, true),
              QStringLiteral("The mail server did not accept the password. It needs an app password, "
                             "not your usual one: check it against the instructions."));
    // imapDisabled is checked only by its opening words.
    EXPECT_TRUE(mailErrorText(en, MailErrorKind::imapDisabled).startsWith(QStringLiteral("The mail service refuses")));
    EXPECT_EQ(mailErrorText(lookupAppLocalizations(AppLanguage::Russian), MailErrorKind::timeout),
              QStringLiteral("Почтовый сервер не отвечает. Попробуйте снова через минуту: ничего не потеряно."));
}

} // namespace
} // namespace pelnor
