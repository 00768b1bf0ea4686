/*
 * Edits one account's display name, default signature, password and notification switch, and
 * removes the account. The constructor only builds widgets and texts; the first showEvent that
 * finds the UI services reads the stored signature choice, follows settings changes and starts the
 * signature migration. Save and Remove each run as an owned task that checks, after every await,
 * that the page still exists and is open. m_busy keeps a save and a removal from overlapping, and
 * the outcome fields m_errorKind, m_message and m_saved decide which single alert refresh shows.
 */
#include "ui/accounts/account_edit_screen.h"

#include "accounts/account_service.h"
#include "accounts/provider_catalog.h"
#include "l10n/account_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "settings/legacy_signature_source.h"
#include "settings/signature_migration.h"
#include "settings/signature_title.h"
#include "store/mail_store.h"
#include "sync/mailbox_service.h"
#include "ui/accounts/account_page_parts.h"
#include "ui/common/dialogs.h"
#include "ui/common/form_field.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/common/password_field.h"
#include "ui/common/progress.h"
#include "ui/common/side_by_side.h"
#include "ui/common/status_alert.h"
#include "ui/common/switch_row.h"
#include "ui/common/transient_bar.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnor {

using namespace accountui;

namespace {

// Item data and choice value meaning "as the general signature"; it is stored as no choice
// (nullopt), while an empty string is the item for no signature at all.
const QString kFollowDefault = QStringLiteral("*");

// Null when the store does not also implement LegacySignatureSource; callers then skip the
// signature migration.
LegacySignatureSource *legacySource(UiServices &services)
{
    return dynamic_cast<LegacySignatureSource *>(&services.get<MailStore>());
}

} // namespace

// Yields true only when the user confirms; the dialog title names the account's address.
QCoro::Task<bool> confirmRemoveAccount(QWidget *context, Account account)
{
    const AppLocalizations &l10n = L10n::current();
    const QString title =
        l10n.text(texts::accountRemoveTitle, {{QStringLiteral("address"), account.email}});
    const bool yes = co_await confirm(context, title, l10n.text(texts::accountRemoveText),
                                      l10n.text(texts::accountRemove),
                                      QStringLiteral("accountConfirmRemove"), true);
    co_return yes;
}

// m_choice follows the default until showEvent reads the stored choice.
AccountEditScreen::AccountEditScreen(Account account, QWidget *parent)
    : FullPage(parent), m_account(std::move(account)), m_choice(kFollowDefault)
{
    setObjectName(QStringLiteral("accountEditScreen"));
    const AppTheme &theme = AppTheme::light();
    QVBoxLayout *col = column();

    auto *top = new QVBoxLayout;
    top->setSpacing(4);
    m_heading = heading(QString(), columnWidget());
    top->addWidget(m_heading);
    m_address = mutedLine(m_account.email, TextStyle::bodyMedium, columnWidget());
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_address);
    col->addLayout(top);

    auto *card = new QFrame(columnWidget());
    card->setProperty("card", true);
    auto *fields = new QVBoxLayout(card);
    fields->setContentsMargins(20, 20, 20, 20);
    fields->setSpacing(16);

    m_name = new FormField(QString(), card);
    m_name->setKey(QStringLiteral("accountDisplayName"));
    m_name->setText(m_account.displayName);
    fields->addWidget(m_name);

    auto *signatureColumn = new QVBoxLayout;
    signatureColumn->setSpacing(4);
    m_signatureLabel = new QLabel(card);
    theme.applyStyle(m_signatureLabel, TextStyle::labelMedium);
    signatureColumn->addWidget(m_signatureLabel);
    m_signature = new ChoiceBox(card);
    m_signature->setObjectName(QStringLiteral("accountSignature"));
    m_signature->setFont(theme.font(TextStyle::bodyLarge));
    m_signature->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_signature->setMinimumContentsLength(12);
    m_signature->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_signature->view()->setTextElideMode(Qt::ElideRight);
    // Matches the name field's height so the two controls line up.
    m_signature->setMinimumHeight(m_name->edit()->minimumHeight());
    m_signatureLabel->setBuddy(m_signature);
    signatureColumn->addWidget(m_signature);
    fields->addLayout(signatureColumn);
    // rebuildSignatures blocks these signals, so only the user's picks reach here. Index -1 or an
    // item without data falls back to following the default; the no-signature item carries an
    // empty string, which is kept as it is.
    connect(m_signature, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant value = index < 0 ? QVariant() : m_signature->itemData(index);
        m_choice = value.isValid() ? value.toString() : kFollowDefault;
    });

    m_newPassword = new PasswordField(QString(), card);
    m_newPassword->setKey(QStringLiteral("accountNewPassword"));
    // Always hidden: nobody looking over the shoulder sees a new password.
    m_newPassword->eyeAction()->setVisible(false);
    fields->addWidget(m_newPassword);

    m_notify = new SwitchRow(QString(), QString(), card);
    setKey(m_notify->toggle(), QStringLiteral("accountNotify"));
    m_notify->setChecked(m_account.notify);
    fields->addWidget(m_notify);
    col->addWidget(card);

    m_progress = new ProgressLine(columnWidget());
    m_progress->setObjectName(QStringLiteral("accountProgress"));
    col->addWidget(m_progress);

    m_status = new QWidget(columnWidget());
    auto *statusColumn = new QVBoxLayout(m_status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_status);

    auto *saveLine = new QWidget;
    auto *saveRow = new QHBoxLayout(saveLine);
    saveRow->setContentsMargins(0, 0, 0, 0);
    m_save = button(QString(), "filled", QStringLiteral("accountSave"), saveLine);
    saveRow->addWidget(m_save);
    saveRow->addStretch(1);
    m_remove = button(QString(), "text", QStringLiteral("accountRemove"));
    m_remove->setIcon(appIcon(IconName::trash, QColor::fromRgba(theme::kError)));
    m_remove->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(theme::kError).name()));
    // Remove stays at the far end, or goes below Save where the two do not fit side by side.
    auto *buttons = new SideBySide(saveLine, m_remove, 8, columnWidget());
    buttons->setStackGap(8);
    col->addWidget(buttons);
    col->addStretch(1);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(); });

    // The page may have no services yet, so this first rebuild lists only the two fixed items.
    retranslate();
}

AccountEditScreen::~AccountEditScreen() = default;

// The setup runs once, and only after the services are found; a show without them leaves m_started
// false so that a later show tries again.
void AccountEditScreen::showEvent(QShowEvent *event)
{
    FullPage::showEvent(event);
    if (m_started)
        return;
    UiServices *services = UiServices::find(this);
    if (!services)
        return;
    m_started = true;
    AppSettings &settings = services->get<AppSettings>();
    m_choice = settings.accountSignatureChoice(m_account.id).value_or(kFollowDefault);
    // Any settings change rebuilds the list, so renamed or deleted signatures show at once.
    connect(&settings, &AppSettings::changed, this, [this] { rebuildSignatures(); });
    rebuildSignatures();
    launchOwned(this, [this]() { return migrateOnOpen(); });
}

void AccountEditScreen::resizeEvent(QResizeEvent *event)
{
    FullPage::resizeEvent(event);
    // Lets the cards follow the page's new width.
    FullPage::fitCards(this, width());
}

void AccountEditScreen::changeEvent(QEvent *event)
{
    FullPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Sets every visible text in the current language and rebuilds the list and status, whose texts
// are localized too.
void AccountEditScreen::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_heading->setText(l10n.text(texts::accountMailboxSettings));
    m_name->setLabel(l10n.text(texts::accountMailboxNameOptional));
    m_signatureLabel->setText(l10n.text(texts::accountDefaultSignature));
    m_signature->setAccessibleName(l10n.text(texts::accountDefaultSignature));
    m_newPassword->setLabel(l10n.text(texts::accountNewPassword));
    m_notify->setTitle(l10n.text(texts::accountNotify));
    m_save->setText(l10n.text(texts::accountSave));
    m_remove->setText(l10n.text(texts::accountRemoveMailbox));
    rebuildSignatures();
    refresh();
}

// A choice naming a signature that no longer exists (or any id while no services are found) shows
// and saves as following the default. For example, choice "s1" after s1 is deleted gives "*".
QString AccountEditScreen::shownSignatureValue() const
{
    if (m_choice == kFollowDefault || m_choice.isEmpty())
        return m_choice;
    UiServices *services = UiServices::find(this);
    if (!services || !services->get<AppSettings>().signatureById(m_choice))
        return kFollowDefault;
    return m_choice;
}

// Items in order: follow default, each signature (elided to 420 pixels, full title as tooltip),
// then no signature. The current item is the one for shownSignatureValue, or the first item when
// none matches.
void AccountEditScreen::rebuildSignatures()
{
    const AppLocalizations &l10n = L10n::current();
    const QSignalBlocker quiet(m_signature);
    m_signature->clear();
    m_signature->addItem(l10n.text(texts::accountSignatureAsGeneral), kFollowDefault);
    if (UiServices *services = UiServices::find(this)) {
        const QFontMetrics metrics(m_signature->font());
        for (const MailSignature &signature : services->get<AppSettings>().signatures()) {
            const QString title = signatureTitle(l10n, signature);
            m_signature->addItem(metrics.elidedText(title, Qt::ElideRight, 420), signature.id());
            m_signature->setItemData(m_signature->count() - 1, title, Qt::ToolTipRole);
        }
    }
    m_signature->addItem(l10n.text(texts::accountNoSignature), QString());
    const int index = m_signature->findData(shownSignatureValue());
    m_signature->setCurrentIndex(index < 0 ? 0 : index);
}

// Without a legacy source there is nothing to migrate. The QPointer tells whether the page
// survived the await.
QCoro::Task<void> AccountEditScreen::migrateOnOpen()
{
    QPointer<AccountEditScreen> self(this);
    UiServices &services = UiServices::of(this);
    AppSettings &settings = services.get<AppSettings>();
    LegacySignatureSource *source = legacySource(services);
    if (!source)
        co_return;
    co_await ensureSignaturesMigrated(settings, *source);
    if (!self || !PageStack::isOpen(this))
        co_return;
    // A choice the migration made shows at once; one the user already picked stays.
    const std::optional<QString> stored = settings.accountSignatureChoice(m_account.id);
    // Only an untouched "follow default" is replaced by the stored choice, so a pick made during
    // the migration wins.
    if (stored && m_choice == kFollowDefault) {
        m_choice = *stored;
        ++m_choiceVersion;
        rebuildSignatures();
    }
}

// Buttons are disabled and the progress line shown while busy. At most one alert shows, by
// priority: mail error, then message, then saved. The old alert is cleared first, and the mail
// error's retry runs save again.
void AccountEditScreen::refresh()
{
    const AppLocalizations &l10n = L10n::current();
    for (QWidget *control : std::initializer_list<QWidget *>{m_save, m_remove})
        control->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);
    clearLayout(m_status->layout());
    QWidget *shown = nullptr;
    if (m_errorKind) {
        shown = new MailErrorAlert(*m_errorKind, ProviderLookup::needsAppPassword(m_account),
                                   [this] { save(); });
    } else if (m_message) {
        shown = new StatusAlert(PnStatusTone::error(), IconName::errorOutline, *m_message);
    } else if (m_saved) {
        shown = new StatusAlert(PnStatusTone::success(), IconName::check, l10n.text(texts::accountSaved));
        setKey(shown, QStringLiteral("accountSaved"));
    }
    if (shown)
        m_status->layout()->addWidget(shown);
    m_status->setVisible(shown != nullptr);
    showAdded(m_status);
}

// Closes through the stack that holds this page, with the result for whoever opened it.
void AccountEditScreen::closeWith(const QVariant &result)
{
    // Also from beneath a page pushed over this one meanwhile.
    if (PageStack *stack = PageStack::of(this))
        stack->close(this, result);
}

// A second click while busy does nothing. The previous outcome is cleared before the task starts
// so the alert does not show stale results.
void AccountEditScreen::save()
{
    if (m_busy)
        return;
    m_busy = true;
    m_errorKind.reset();
    m_message.reset();
    m_saved = false;
    refresh();
    launchOwned(this, [this]() { return runSave(); });
}

// The migration runs first here as on opening, and the page is checked again before the form is
// read.
QCoro::Task<void> AccountEditScreen::runSave()
{
    QPointer<AccountEditScreen> self(this);
    UiServices &services = UiServices::of(this);
    AppSettings &settings = services.get<AppSettings>();
    AccountService &accounts = services.get<AccountService>();
    MailboxService &mailbox = services.get<MailboxService>();
    if (LegacySignatureSource *source = legacySource(services))
        co_await ensureSignaturesMigrated(settings, *source);
    if (!self || !PageStack::isOpen(this))
        co_return;

    // The display name is trimmed; an all-space name becomes empty.
    const Account edited = m_account.copyWith(m_name->text().trimmed(), m_notify->isChecked());
    const QString typed = m_newPassword->text();
    // An empty password field passes no password.
    const std::optional<QString> newPassword =
        typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    // Read through shownSignatureValue so a deleted signature is saved as following the default.
    const QString choice = shownSignatureValue();
    // The failure is kept and handled after the await, since the page may be gone by then.
    std::exception_ptr failure;
    try {
        co_await accounts.update(edited, newPassword);
    } catch (...) {
        failure = std::current_exception();
    }
    // The choice is stored only once the account itself was.
    if (!failure)
        settings.setAccountSignature(edited.id, choice == kFollowDefault
                                                    ? std::nullopt
                                                    : std::optional<QString>(choice));
    // A recheck is launched only after a successful update, and only when a password was typed or
    // the mailbox service still lists an error for the account.
    if (!failure && (newPassword || mailbox.errors().contains(edited.id))) {
        // The account is checked again at once, so that an error the old settings left (a
        // login that failed, mailboxes not checked) goes without "Try again".
        MailboxService *service = &mailbox;
        launchOwned(self, [service, edited]() -> QCoro::Task<void> { co_await service->syncAccount(edited); });
    }
    // The signature choice and the recheck above are done even when the page has closed meanwhile;
    // only the page's own state needs it open.
    if (!self || !PageStack::isOpen(this))
        co_return;
    m_busy = false;
    if (!failure) {
        m_account = edited;
        // The typed password is cleared once stored, so a second save does not send it again.
        m_newPassword->setText(QString());
        m_saved = true;
    } else {
        const AppLocalizations &l10n = L10n::current();
        // Mail errors show as a mail error alert by kind; a credential store problem has its own
        // text; every other failure says the account was not saved.
        try {
            std::rethrow_exception(failure);
        } catch (const MailException &e) {
            m_errorKind = e.kind();
        } catch (const AccountSetupException &e) {
            m_message = l10n.text(e.problem() == AccountSetupProblem::credentialStore
                                      ? texts::accountCredentialStore
                                      : texts::accountNotSaved);
        } catch (...) {
            m_message = l10n.text(texts::accountNotSaved);
        }
    }
    refresh();
}

// Ignored while a save or removal is running; the busy state is set only after confirmation.
void AccountEditScreen::remove()
{
    if (m_busy)
        return;
    launchOwned(this, [this]() { return runRemove(); });
}

QCoro::Task<void> AccountEditScreen::runRemove()
{
    QPointer<AccountEditScreen> self(this);
    AccountService &accounts = UiServices::of(this).get<AccountService>();
    const Account account = m_account;
    const bool yes = co_await confirmRemoveAccount(this, account);
    // A save may have started while the dialog was open, so busy is checked again.
    if (!yes || !self || !PageStack::isOpen(this) || m_busy)
        co_return;
    // Busy for the whole removal: a save now would write the removed mailbox back.
    m_busy = true;
    m_errorKind.reset();
    m_message.reset();
    m_saved = false;
    refresh();
    std::exception_ptr failure;
    try {
        co_await accounts.remove(account.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !PageStack::isOpen(this))
        co_return;
    // Whether the account survived is judged by the service's list, not by the failure alone.
    bool stillListed = false;
    for (const Account &a : accounts.accounts())
        stillListed = stillListed || a.id == account.id;
    // The page closes when the removal succeeded or when it failed but the account is gone anyway;
    // in that second case the bar tells that the password was kept.
    if (!failure || !stillListed) {
        // The window is taken before closing, since after closeWith this page may no longer sit in
        // it.
        QPointer<QWidget> window = this->window();
        closeWith(true);
        if (failure && window)
            TransientBar::show(window,
                               [] { return L10n::current().text(texts::accountRemovedPasswordKept); });
        co_return;
    }
    // Failed with the account still listed: the page stays, with the buttons enabled again and an
    // error message.
    m_busy = false;
    m_message = L10n::current().text(texts::accountNotRemoved);
    refresh();
}

} // namespace pelnor
