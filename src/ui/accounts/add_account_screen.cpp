/*
 * Runs the add-a-mailbox flow as one page whose column holds four step widgets, with only one
 * visible at a time: pick a provider, read how to connect, fill in address and password, and
 * optionally enter the server settings by hand. go() is the only switch between steps; it clears
 * the status state, rebuilds the instruction content on entry and redraws the status area.
 * retranslate() recreates every piece whose text is fixed when it is built. submit() validates the
 * visible step's fields, marks the page busy and starts runSubmit. runSubmit asks AccountService
 * to add the account, then either closes the page with the new Account or turns the failure into a
 * step change or a message.
 */
#include "ui/accounts/add_account_screen.h"

#include "accounts/account_service.h"
#include "l10n/account_texts.h"
#include "l10n/l10n.h"
#include "ui/accounts/account_page_parts.h"
#include "ui/accounts/provider_instructions.h"
#include "ui/common/button_wrap.h"
#include "ui/common/chip.h"
#include "ui/common/flow_layout.h"
#include "ui/common/form_field.h"
#include "ui/common/keys.h"
#include "ui/common/mascot.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/common/password_field.h"
#include "ui/common/progress.h"
#include "ui/common/shell_layout.h"
#include "ui/common/side_by_side.h"
#include "ui/common/status_alert.h"
#include "ui/common/transient_bar.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelnor {

using namespace accountui;

namespace {

// The catalog is built once, on first use, and every page shares it afterwards.
const BuiltInProviderCatalog &catalog()
{
    static const BuiltInProviderCatalog builtIn;
    return builtIn;
}

// column is an out-parameter: it receives the step's own layout so the caller can add rows to it.
// Rows sit 16 pixels apart with no margins.
QWidget *stepWidget(QWidget *parent, QVBoxLayout *&column)
{
    auto *step = new QWidget(parent);
    column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return step;
}

// The host is created without a parent; adding it to the column reparents it into the step. Its
// inner layout is the one that is later emptied and refilled.
QWidget *contentHost(QVBoxLayout *column)
{
    auto *host = new QWidget;
    auto *inner = new QVBoxLayout(host);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(16);
    column->addWidget(host);
    return host;
}

// Used as a validator: nullopt means valid, and a value made only of whitespace counts as empty
// and gets the "fill in" text.
std::optional<QString> required(const QString &value)
{
    if (value.trimmed().isEmpty())
        return L10n::current().text(texts::accountFillIn);
    return std::nullopt;
}

// Only base-10 numbers from 1 to 65535 pass. For example " 993 " gives 993, while "0", "70000" and
// "99a" give nullopt.
std::optional<int> portOf(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// The round number in front of a step.
QLabel *badge(int number)
{
    auto *label = new QLabel(QString::number(number));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(26, 26);
    label->setFont(AppTheme::light().font(TextStyle::labelMedium));
    // A radius of 13 is half the fixed 26-pixel size, so the badge draws as a circle.
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 13px;")
                             .arg(QColor::fromRgba(theme::kPrimaryContainer).name(),
                                  QColor::fromRgba(theme::kOnPrimaryContainer).name()));
    return label;
}

// The address is captured by value, and the opening runs as a task started through launchOwned
// with the given widget as its context.
void launchOpen(QWidget *context, const QString &address)
{
    launchOwned(context, [address]() { return openExternal(address); });
}

} // namespace

AddAccountScreen::AddAccountScreen(QWidget *parent) : FullPage(parent)
{
    setObjectName(QStringLiteral("addAccountScreen"));
    // Two separate groups, so each Connect button checks only its own step: the form group gets
    // address and password, and the manual group gets both hosts, both ports and the login. Both
    // must exist before the build functions add fields to them.
    m_formScope = new ValidationGroup(this);
    m_manualScope = new ValidationGroup(this);
    // The build order is the order of the steps in the column. retranslate() then fills in all
    // texts and the provider tiles, and go(Step::pick) leaves only the first step visible.
    buildPick();
    buildInstruction();
    buildForm();
    buildManual();
    column()->addStretch(1);
    retranslate();
    go(Step::pick);
}

AddAccountScreen::~AddAccountScreen() = default;

void AddAccountScreen::showEvent(QShowEvent *event)
{
    FullPage::showEvent(event);
    // A back request leaves the page only from the first step.
    if (PageStack *stack = PageStack::of(this)) {
        // The handler holds a QPointer, so once the page is gone it returns false instead of
        // touching freed memory. It is set again on every show.
        QPointer<AddAccountScreen> self(this);
        stack->setBackHandler(this, [self] { return self && self->back(); });
    }
}

void AddAccountScreen::resizeEvent(QResizeEvent *event)
{
    FullPage::resizeEvent(event);
    FullPage::fitCards(this, width());
    // The instruction buttons are arranged differently when the window is narrow. Their content is
    // rebuilt only when that state flips while the instruction step is showing; go() rebuilds it
    // anyway on entering the step.
    const bool narrow = ShellLayout::forWidth(width()) == ShellLayout::stack;
    if (m_step == Step::instruction && narrow != m_instructionNarrow)
        buildInstructionContent();
}

void AddAccountScreen::changeEvent(QEvent *event)
{
    FullPage::changeEvent(event);
    // Texts are set in code rather than kept in bindings, so a language change must rebuild them.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// --- building ----------------------------------------------------------------------------------

void AddAccountScreen::buildPick()
{
    QVBoxLayout *col = nullptr;
    m_pickStep = stepWidget(columnWidget(), col);
    setKey(m_pickStep, QStringLiteral("accountStepPick"));
    m_pickContent = contentHost(col);
    column()->addWidget(m_pickStep);
}

void AddAccountScreen::buildInstruction()
{
    QVBoxLayout *col = nullptr;
    m_instructionStep = stepWidget(columnWidget(), col);
    setKey(m_instructionStep, QStringLiteral("accountStepInstruction"));
    m_instructionContent = contentHost(col);
    column()->addWidget(m_instructionStep);
}

void AddAccountScreen::buildForm()
{
    QVBoxLayout *col = nullptr;
    m_formStep = stepWidget(columnWidget(), col);
    setKey(m_formStep, QStringLiteral("accountStepForm"));
    m_formHeading = heading(QString(), m_formStep);
    col->addWidget(m_formHeading);

    m_address = new FormField(QString(), m_formStep);
    m_address->setKey(QStringLiteral("accountEmail"));
    m_address->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase
                                           | Qt::ImhNoPredictiveText);
    // AccountService::isValidEmail decides whether the address is valid.
    m_address->setValidator([](const QString &value) -> std::optional<QString> {
        if (AccountService::isValidEmail(value))
            return std::nullopt;
        return L10n::current().text(texts::accountInvalidEmail);
    });
    col->addWidget(m_address);

    m_password = new PasswordField(QString(), m_formStep);
    m_password->setKey(QStringLiteral("accountPassword"));
    m_password->edit()->setInputMethodHints(m_password->edit()->inputMethodHints()
                                            | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The password only has to be non-empty after trimming.
    m_password->setValidator(required);
    col->addWidget(m_password);

    m_displayName = new FormField(QString(), m_formStep);
    m_displayName->setKey(QStringLiteral("accountDisplayName"));
    // The display name has no validator and is in no group, so it may stay empty.
    col->addWidget(m_displayName);

    // submit(false) checks only these two fields.
    m_formScope->add(m_address);
    m_formScope->add(m_password);

    // This host stays empty until renderStatus puts a spinner, an error or a message into it.
    m_formStatus = new QWidget(m_formStep);
    auto *statusColumn = new QVBoxLayout(m_formStatus);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_formStatus);

    auto *buttons = new QWidget(m_formStep);
    auto *flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_formConnect = button(QString(), "filled", QStringLiteral("accountConnect"), buttons);
    m_manualButton = button(QString(), "outlined", QStringLiteral("accountManual"), buttons);
    flow->addWidget(m_formConnect);
    flow->addWidget(m_manualButton);
    fitButtonsToRow(buttons);
    col->addWidget(buttons);
    // Pressing Enter in the address or password field submits the same way the Connect button
    // does.
    connect(m_formConnect, &QPushButton::clicked, this, [this] { submit(false); });
    connect(m_manualButton, &QPushButton::clicked, this, [this] { openManual(); });
    connect(m_address->edit(), &QLineEdit::returnPressed, this, [this] { submit(false); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { submit(false); });
    column()->addWidget(m_formStep);
}

AddAccountScreen::ServerGroup AddAccountScreen::buildServerGroup(QVBoxLayout *col,
                                                                 const QString &prefix)
{
    ServerGroup group;
    auto *card = new QFrame;
    card->setProperty("card", true);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(20, 16, 20, 20);
    inner->setSpacing(12);
    group.title = new QLabel(card);
    group.title->setWordWrap(true);
    AppTheme::light().applyStyle(group.title, TextStyle::titleSmall);
    inner->addWidget(group.title);
    group.host = new FormField(QString(), card);
    group.host->setKey(prefix + QStringLiteral("Host"));
    group.host->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase
                                            | Qt::ImhNoPredictiveText);
    group.host->setValidator(required);
    inner->addWidget(group.host);

    group.port = new FormField(QString(), card);
    group.port->setKey(prefix + QStringLiteral("Port"));
    group.port->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The port field gets a fixed width of 140 pixels.
    group.port->setFixedWidth(140);
    group.port->setValidator([](const QString &value) -> std::optional<QString> {
        if (portOf(value))
            return std::nullopt;
        return L10n::current().text(texts::accountPortRange);
    });
    auto *securityBox = new QWidget(card);
    auto *securityColumn = new QVBoxLayout(securityBox);
    securityColumn->setContentsMargins(0, 0, 0, 0);
    securityColumn->setSpacing(4);
    group.securityLabel = new QLabel(securityBox);
    AppTheme::light().applyStyle(group.securityLabel, TextStyle::labelMedium);
    securityColumn->addWidget(group.securityLabel);
    group.security = new ChoiceBox(securityBox);
    group.security->setObjectName(prefix + QStringLiteral("Security"));
    group.security->setFont(AppTheme::light().font(TextStyle::bodyLarge));
    group.security->addItem(QString(), static_cast<int>(Security::ssl));
    group.security->addItem(QString(), static_cast<int>(Security::starttls));
    // The encryption box takes the port field's minimum height, so the two line up when they share
    // a row.
    group.security->setMinimumHeight(group.port->edit()->minimumHeight());
    group.securityLabel->setBuddy(group.security);
    securityColumn->addWidget(group.security);
    // Port and encryption share a line where both fit, else the encryption goes below.
    auto *row = new SideBySide(securityBox, group.port, 16, card);
    row->setSideFirst(true);
    // When the row stacks, the gap matches the card's 12-pixel spacing.
    row->setStackGap(inner->spacing());
    inner->addWidget(row);
    col->addWidget(card);
    m_manualScope->add(group.host);
    m_manualScope->add(group.port);
    for (QWidget *field : std::initializer_list<QWidget *>{group.host, group.port, group.security}) {
        // An edit made while m_filling is false marks the field as typed, and fillManual then
        // leaves its value alone. fillManual's own setText calls run with m_filling set, so they
        // never count as typing.
        auto typed = [this, field] {
            if (!m_filling)
                m_typed.insert(field);
        };
        if (auto *form = qobject_cast<FormField *>(field))
            connect(form->edit(), &QLineEdit::textChanged, this, typed);
        else if (auto *choice = qobject_cast<QComboBox *>(field))
            connect(choice, &QComboBox::currentIndexChanged, this, typed);
    }
    return group;
}

void AddAccountScreen::buildManual()
{
    QVBoxLayout *col = nullptr;
    m_manualStep = stepWidget(columnWidget(), col);
    setKey(m_manualStep, QStringLiteral("accountStepManual"));
    auto *top = new QVBoxLayout;
    top->setSpacing(4);
    m_manualHeading = heading(QString(), m_manualStep);
    top->addWidget(m_manualHeading);
    m_manualAddress = mutedLine(QString(), TextStyle::bodyMedium, m_manualStep);
    m_manualAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_manualAddress);
    col->addLayout(top);

    m_insecureBox = new QWidget(m_manualStep);
    auto *noteColumn = new QVBoxLayout(m_insecureBox);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_insecureBox);

    m_imap = buildServerGroup(col, QStringLiteral("imap"));
    m_smtp = buildServerGroup(col, QStringLiteral("smtp"));

    m_login = new FormField(QString(), m_manualStep);
    m_login->setKey(QStringLiteral("accountLogin"));
    m_login->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_login->setValidator(required);
    // The login field is tracked the same way as the server fields.
    connect(m_login->edit(), &QLineEdit::textChanged, this, [this] {
        if (!m_filling)
            m_typed.insert(m_login);
    });
    col->addWidget(m_login);
    m_manualScope->add(m_login);

    m_manualStatus = new QWidget(m_manualStep);
    auto *statusColumn = new QVBoxLayout(m_manualStatus);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_manualStatus);

    auto *buttons = new QHBoxLayout;
    // Both Connect buttons carry the key "accountConnect"; they live in different steps, and only
    // one step is shown at a time.
    m_manualConnect = button(QString(), "filled", QStringLiteral("accountConnect"), m_manualStep);
    buttons->addWidget(m_manualConnect);
    buttons->addStretch(1);
    col->addLayout(buttons);
    connect(m_manualConnect, &QPushButton::clicked, this, [this] { submit(true); });
    column()->addWidget(m_manualStep);
}

// --- texts and state ---------------------------------------------------------------------------

void AddAccountScreen::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    // The picker: listed presets in catalog order, then "Other email".
    QLayout *pickLayout = m_pickContent->layout();
    // The tiles are built with their texts in place, so every language change throws them all away
    // and builds them again.
    clearLayout(pickLayout);
    pickLayout->addWidget(heading(l10n.text(texts::accountPickHeading)));
    auto *tiles = new QVBoxLayout;
    tiles->setSpacing(8);
    const QColor muted = QColor::fromRgba(theme::kOnSurfaceVariant);
    for (const ProviderPreset &preset : catalog().presets()) {
        // Unlisted presets are skipped. Unsupported presets still appear, with a schedule icon and
        // a "soon" chip instead of a chevron.
        if (!preset.listed)
            continue;
        QWidget *trailing = nullptr;
        if (preset.supported) {
            auto *chevron = new QLabel;
            chevron->setPixmap(iconPixmap(IconName::chevronRight, muted, 24, devicePixelRatioF()));
            trailing = chevron;
        } else {
            auto *chip = new Chip(l10n.text(texts::accountSoon));
            chip->setFocusPolicy(Qt::NoFocus);
            trailing = chip;
        }
        auto *tile = new Tile(preset.supported ? IconName::mail : IconName::schedule,
                              providerName(l10n, preset), QString(), trailing);
        setKey(tile, QStringLiteral("provider-") + preset.id);
        // The preset is captured by value, so each click passes its own copy to pick().
        connect(tile, &QAbstractButton::clicked, this, [this, preset] { pick(preset); });
        tiles->addWidget(tile);
    }
    auto *chevron = new QLabel;
    chevron->setPixmap(iconPixmap(IconName::chevronRight, muted, 24, devicePixelRatioF()));
    auto *other = new Tile(IconName::server, l10n.text(texts::accountOtherEmail),
                           l10n.text(texts::accountOtherEmailLine), chevron);
    setKey(other, QStringLiteral("provider-other"));
    connect(other, &QAbstractButton::clicked, this, [this] { pick(std::nullopt); });
    tiles->addWidget(other);
    // pickLayout is the QVBoxLayout that contentHost created, so the cast holds.
    static_cast<QVBoxLayout *>(pickLayout)->addLayout(tiles);

    m_address->setLabel(l10n.text(texts::accountEmailAddress));
    m_displayName->setLabel(l10n.text(texts::accountMailboxNameOptional));
    m_formConnect->setText(l10n.text(texts::accountConnect));
    m_manualButton->setText(l10n.text(texts::accountEnterByHand));
    m_manualHeading->setText(l10n.text(texts::accountServerSettings));
    // Item 0 is SSL and item 1 is STARTTLS, matching the order buildServerGroup added them.
    for (ServerGroup *group : {&m_imap, &m_smtp}) {
        group->title->setText(l10n.text(group == &m_imap ? texts::accountIncoming
                                                         : texts::accountOutgoing));
        group->host->setLabel(l10n.text(texts::accountServer));
        group->port->setLabel(l10n.text(texts::accountPort));
        group->securityLabel->setText(l10n.text(texts::accountEncryption));
        group->security->setItemText(0, l10n.text(texts::accountSecuritySsl));
        group->security->setItemText(1, l10n.text(texts::accountSecurityStarttls));
        group->security->setAccessibleName(l10n.text(texts::accountEncryption));
    }
    m_login->setLabel(l10n.text(texts::accountLogin));
    m_login->setHint(l10n.text(texts::accountLoginLine));
    m_manualConnect->setText(l10n.text(texts::accountConnect));

    QLayout *noteLayout = m_insecureBox->layout();
    // The insecure-settings note is recreated as well, because its text is fixed when it is built.
    clearLayout(noteLayout);
    auto *note = new StatusAlert(PnStatusTone::warning(), IconName::shield,
                                 l10n.text(texts::accountInsecureNote));
    setKey(note, QStringLiteral("accountInsecureNote"));
    noteLayout->addWidget(note);

    // These calls redo the texts that depend on the current preset and status. showAdded then
    // makes the new tiles and note visible, since the page may already be on screen.
    refreshForm();
    buildInstructionContent();
    renderStatus();
    showAdded(m_pickContent);
    showAdded(m_insecureBox);
}

void AddAccountScreen::buildInstructionContent()
{
    const AppLocalizations &l10n = L10n::current();
    QLayout *layout = m_instructionContent->layout();
    clearLayout(layout);
    auto *col = static_cast<QVBoxLayout *>(layout);

    // A preset that is picked but not supported gets a "soon" page: a mascot, a text and a help
    // button, with no Next button. The function returns early, so the user cannot move past this
    // step.
    if (m_preset && !m_preset->supported) {
        auto *mascot = new Mascot(MascotPose::soon, 140, QColor::fromRgba(theme::kBackground));
        setKey(mascot, QStringLiteral("accountSoonMascot"));
        col->addWidget(mascot, 0, Qt::AlignLeft);
        col->addWidget(heading(l10n.text(texts::accountOutlookSoonHeading)));
        auto *text = new QLabel(l10n.text(texts::accountOutlookSoonText));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        AppTheme::light().applyStyle(text, TextStyle::bodyLarge);
        col->addWidget(text);
        const QString helpUrl = m_preset->helpUrl;
        QPushButton *help = button(l10n.text(texts::accountProviderHelp), "outlined",
                                   QStringLiteral("instructionHelp"));
        connect(help, &QPushButton::clicked, this, [this, helpUrl] { launchOpen(this, helpUrl); });
        auto *row = new QHBoxLayout;
        row->addWidget(help);
        row->addStretch(1);
        col->addLayout(row);
        showAdded(m_instructionContent);
        return;
    }

    // The heading names the preset, or says "Other email" when none was picked.
    const QString name = m_preset ? providerName(l10n, *m_preset) : l10n.text(texts::accountOtherEmail);
    col->addWidget(heading(l10n.text(texts::accountHowToConnect, {{QStringLiteral("name"), name}})));

    auto *card = new QFrame;
    card->setProperty("card", true);
    auto *list = new QVBoxLayout(card);
    list->setContentsMargins(20, 20, 20, 20);
    list->setSpacing(14);
    const QStringList steps =
        instructionSteps(l10n, m_preset ? m_preset->textKey : QStringLiteral("other"));
    for (int i = 0; i < steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // Badges count from 1, so the first step shows "1".
        row->addWidget(badge(i + 1), 0, Qt::AlignTop);
        auto *text = new LinkText(steps.at(i), TextStyle::bodyMedium);
        setKey(text, QStringLiteral("instructionStep.") + QString::number(i + 1));
        row->addWidget(text, 1);
        list->addLayout(row);
    }
    col->addWidget(card);

    if (m_preset)
        col->addWidget(mutedLine(l10n.text(texts::accountStepsChecked), TextStyle::bodySmall));

    // In a narrow window one button a line whatever the language; wider, on one line where
    // they fit.
    m_instructionNarrow = ShellLayout::forWidth(width()) == ShellLayout::stack;
    auto *buttons = new QWidget;
    QLayout *flow = nullptr;
    if (m_instructionNarrow) {
        flow = new QVBoxLayout(buttons);
        flow->setSpacing(8);
    } else {
        auto *line = new FlowLayout(buttons, 8, 8);
        line->setStackWhenWrapped(true);
        flow = line;
    }
    flow->setContentsMargins(0, 0, 0, 0);
    if (m_preset) {
        // The settings button opens the app-password page when the preset has one, and the help
        // page otherwise. A separate help button is added only when both links exist, so the two
        // buttons never lead to the same place.
        const QString settingsUrl = m_preset->appPasswordUrl.value_or(m_preset->helpUrl);
        QPushButton *settings = button(l10n.text(texts::accountOpenMailSettings), "outlined",
                                       QStringLiteral("openMailSettings"));
        connect(settings, &QPushButton::clicked, this,
                [this, settingsUrl] { launchOpen(this, settingsUrl); });
        flow->addWidget(settings);
        if (m_preset->appPasswordUrl) {
            const QString helpUrl = m_preset->helpUrl;
            QPushButton *help = button(l10n.text(texts::accountProviderHelp), "text",
                                       QStringLiteral("instructionHelp"));
            outdentTextButton(help);
            connect(help, &QPushButton::clicked, this, [this, helpUrl] { launchOpen(this, helpUrl); });
            flow->addWidget(help);
        }
    }
    QPushButton *next = button(l10n.text(texts::accountNext), "filled",
                               QStringLiteral("instructionNext"));
    connect(next, &QPushButton::clicked, this, [this] { go(Step::form); });
    flow->addWidget(next);
    if (m_instructionNarrow) {
        // In the vertical layout each button is aligned left, so it keeps its own width instead of
        // stretching across the column.
        for (int i = 0; i < flow->count(); ++i)
            flow->itemAt(i)->setAlignment(Qt::AlignLeft);
    }
    fitButtonsToRow(buttons);
    col->addWidget(buttons);
    // Cards created here come after resizeEvent's fitting pass, so they are fitted now.
    FullPage::fitCards(m_instructionContent, width());
    showAdded(m_instructionContent);
}

void AddAccountScreen::refreshForm()
{
    const AppLocalizations &l10n = L10n::current();
    m_formHeading->setText(m_preset ? providerName(l10n, *m_preset)
                                    : l10n.text(texts::accountOtherEmail));
    // The app-password label and hint are used only when a picked preset needs an app password.
    const bool appPassword = m_preset && m_preset->needsAppPassword;
    m_password->setLabel(l10n.text(appPassword ? texts::accountAppPassword
                                               : texts::accountEmailPassword));
    m_password->setHint(appPassword ? l10n.text(texts::accountAppPasswordLine) : QString());
    const QString hint = m_preset && !m_preset->domains.isEmpty()
                             ? QStringLiteral("name@") + m_preset->domains.first()
                             : QString();
    m_address->edit()->setPlaceholderText(hint);
    // The manual step's subtitle shows the trimmed address from the form.
    m_manualAddress->setText(m_address->text().trimmed());
}

void AddAccountScreen::refreshBusy()
{
    const bool idle = !m_busy;
    // While busy, every input and button of both the form and manual steps is disabled, the
    // display name included.
    for (QWidget *control :
         std::initializer_list<QWidget *>{m_address, m_password, m_displayName, m_formConnect,
                                          m_manualButton, m_imap.host, m_imap.port,
                                          m_imap.security, m_smtp.host, m_smtp.port,
                                          m_smtp.security, m_login, m_manualConnect})
        control->setEnabled(idle);
}

void AddAccountScreen::renderStatus()
{
    // Both status hosts are emptied first, so a status appears only under the current step; the
    // pick and instruction steps have no status host.
    clearLayout(m_formStatus->layout());
    clearLayout(m_manualStatus->layout());
    // The note's visibility follows the flag alone, but the box sits inside the manual step, so it
    // shows only there.
    m_insecureBox->setVisible(m_insecureNote);
    QWidget *host = m_step == Step::manual ? m_manualStatus : m_step == Step::form ? m_formStatus : nullptr;
    if (!host)
        return;
    const AppLocalizations &l10n = L10n::current();
    QLayout *layout = host->layout();
    QWidget *shown = nullptr;
    // Order of precedence: a running check shows the spinner, then a mail error, then a plain
    // message.
    if (m_busy) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new Spinner(20, row));
        QLabel *text = mutedLine(l10n.text(texts::accountChecking), TextStyle::bodyMedium, row);
        line->addWidget(text, 1);
        shown = row;
    } else if (m_errorKind) {
        const bool manual = m_step == Step::manual;
        const bool appPassword = m_preset && m_preset->needsAppPassword;
        // The alert's retry callback resubmits the same step that failed, and its second callback
        // goes back to the instructions.
        shown = new MailErrorAlert(*m_errorKind, appPassword, [this, manual] { submit(manual); },
                                   [this] { go(Step::instruction); });
    } else if (m_message) {
        shown = new StatusAlert(PnStatusTone::warning(), IconName::info,
                                l10n.text(*m_message->row, m_message->arguments));
    }
    if (shown) {
        // A widget that already has an object name keeps it; otherwise it is named
        // "accountStatus".
        shown->setObjectName(shown->objectName().isEmpty() ? QStringLiteral("accountStatus")
                                                           : shown->objectName());
        layout->addWidget(shown);
    }
    // The host is hidden when there is nothing to show, which avoids an empty gap in the column.
    host->setVisible(shown != nullptr);
    showAdded(host);
}

// --- steps -------------------------------------------------------------------------------------

void AddAccountScreen::go(Step step)
{
    m_step = step;
    // Error, message and insecure note are cleared on every step change. A caller that wants one
    // shown after switching steps must set it after go(), as runSubmit does.
    m_errorKind.reset();
    m_message.reset();
    m_insecureNote = false;
    if (step == Step::instruction)
        buildInstructionContent();
    refreshForm();
    m_pickStep->setVisible(step == Step::pick);
    m_instructionStep->setVisible(step == Step::instruction);
    m_formStep->setVisible(step == Step::form);
    m_manualStep->setVisible(step == Step::manual);
    renderStatus();
    // Each step starts scrolled to the top.
    scrollArea()->ensureVisible(0, 0);
}

bool AddAccountScreen::back()
{
    // Returns whether the request was handled. Each step goes back exactly one: manual to form,
    // form to instruction, instruction to pick. On pick it returns false, so the page stack may
    // leave the page.
    switch (m_step) {
    case Step::pick:
        return false;
    case Step::instruction:
        go(Step::pick);
        return true;
    case Step::form:
        go(Step::instruction);
        return true;
    case Step::manual:
        go(Step::form);
        return true;
    }
    // Reached only if m_step holds a value outside the enum.
    return false;
}

void AddAccountScreen::pick(std::optional<ProviderPreset> preset)
{
    // nullopt stands for the "Other email" tile.
    m_preset = std::move(preset);
    go(Step::instruction);
}

std::optional<ProviderPreset> AddAccountScreen::manualPreset() const
{
    // A picked preset wins. For "Other email" the catalog is asked to match the typed address, so
    // a known domain still yields its preset.
    return m_preset ? m_preset : catalog().byEmail(m_address->text());
}

void AddAccountScreen::openManual()
{
    fillDefaults();
    go(Step::manual);
}

void AddAccountScreen::fillDefaults()
{
    // The preset's servers are used when a preset is found; otherwise fillManual guesses hosts
    // from the address domain.
    const std::optional<ProviderPreset> preset = manualPreset();
    if (preset)
        fillManual(preset->imap, preset->smtp, true);
    else
        fillManual(std::nullopt, std::nullopt, true);
}

void AddAccountScreen::fillManual(std::optional<ServerConfig> imap, std::optional<ServerConfig> smtp,
                                  bool keepTyped)
{
    const QString domain = emailDomain(m_address->text());
    auto defaults = [&domain](const char *prefix, int port) {
        return ServerConfig{domain.isEmpty() ? QString() : QString::fromLatin1(prefix) + domain,
                            port, Security::ssl};
    };
    const ServerConfig incoming = imap.value_or(defaults("imap.", 993));
    const ServerConfig outgoing = smtp.value_or(defaults("smtp.", 465));
    // What the user typed here stays while the provider does, so going back to mend the address
    // and forward again loses nothing; the login the user typed stays whatever the provider.
    const std::optional<ProviderPreset> preset = manualPreset();
    const QString provider = preset ? preset->id : QString();
    // The typed-field record is dropped when keepTyped is false or the provider changed since the
    // last fill; only the mark on the login survives.
    if (!keepTyped || provider != m_manualProvider) {
        const bool loginTyped = m_typed.contains(m_login);
        m_typed.clear();
        if (loginTyped)
            m_typed.insert(m_login);
    }
    m_manualProvider = provider;
    // m_filling keeps the change signals fired by these setText calls from marking fields as
    // typed.
    m_filling = true;
    const struct {
        ServerGroup &group;
        const ServerConfig &config;
    } groups[] = {{m_imap, incoming}, {m_smtp, outgoing}};
    for (const auto &entry : groups) {
        if (!m_typed.contains(entry.group.host))
            entry.group.host->setText(entry.config.host);
        if (!m_typed.contains(entry.group.port))
            entry.group.port->setText(QString::number(entry.config.port));
        if (!m_typed.contains(entry.group.security))
            entry.group.security->setCurrentIndex(entry.config.security == Security::starttls ? 1 : 0);
    }
    // The login is taken from the address unless the user typed one that is still non-empty.
    if (!m_typed.contains(m_login) || m_login->text().isEmpty())
        m_login->setText(m_address->text().trimmed());
    // A narrow field shows where a filled-in name begins, not where it ends.
    for (FormField *field : {m_imap.host, m_smtp.host, m_login})
        field->edit()->setCursorPosition(0);
    m_filling = false;
}

void AddAccountScreen::submit(bool manual)
{
    // A second submit while a check is running is ignored.
    if (m_busy)
        return;
    ValidationGroup *scope = manual ? m_manualScope : m_formScope;
    // Only the visible step's group is validated; if any field fails, nothing is sent.
    if (!scope->validate())
        return;
    m_busy = true;
    m_errorKind.reset();
    m_message.reset();
    refreshBusy();
    renderStatus();
    // The check runs as a task started through launchOwned with this page as its context.
    launchOwned(this, [this, manual]() { return runSubmit(manual); });
}

QCoro::Task<void> AddAccountScreen::runSubmit(bool manual)
{
    // The page may be destroyed while the task waits, so self is checked after the await.
    QPointer<AddAccountScreen> self(this);
    AccountService &service = UiServices::of(this).get<AccountService>();
    NewAccount request;
    // Name, address and password always come from the form step. The server settings and login are
    // sent only for the manual step.
    request.displayName = m_displayName->text();
    request.email = m_address->text();
    request.password = m_password->text();
    request.preset = m_preset;
    if (manual) {
        auto server = [](const ServerGroup &group) {
            const int index = group.security->currentIndex();
            // The encryption comes from the selected item's data; with no selection it defaults to
            // SSL.
            const Security security = index < 0 ? Security::ssl
                                                : static_cast<Security>(group.security->itemData(index).toInt());
            // The host is trimmed, and the port becomes 0 when its text is not a valid port.
            return ServerConfig{group.host->text().trimmed(), portOf(group.port->text()).value_or(0),
                                security};
        };
        request.imap = server(m_imap);
        request.smtp = server(m_smtp);
        request.login = m_login->text();
    }
    // The domain is taken before the request is moved away; the "settings not found" message needs
    // it.
    const QString domain = emailDomain(request.email);

    std::optional<Account> added;
    std::exception_ptr failure;
    // The exception is stored rather than handled here, so the page can first be checked to still
    // exist before it is inspected.
    try {
        Account account = co_await service.add(std::move(request));
        added = std::move(account);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the page was destroyed or is no longer open in the stack, no widget is touched.
    if (!self || !PageStack::isOpen(this))
        co_return;
    m_busy = false;
    refreshBusy();
    if (added) {
        closeWith(*added);
        co_return;
    }

    try {
        std::rethrow_exception(failure);
    } catch (const AccountSetupException &e) {
        switch (e.problem()) {
        case AccountSetupProblem::confirmSettings: {
            // The servers the service proposes prefill the manual step when it returns them;
            // otherwise the domain-based defaults are used. The note is set after go(), because
            // go() clears it.
            std::optional<ServerConfig> imap;
            std::optional<ServerConfig> smtp;
            if (e.settings()) {
                imap = e.settings()->imap;
                smtp = e.settings()->smtp;
            }
            fillManual(imap, smtp);
            go(Step::manual);
            m_insecureNote = true;
            break;
        }
        case AccountSetupProblem::settingsNotFound:
            fillDefaults();
            go(Step::manual);
            // The message is set after go() for the same reason. Its domain argument names the
            // domain whose settings were not found.
            m_message = Message{&texts::accountSettingsNotFound, {{QStringLiteral("domain"), domain}}};
            break;
        // For the remaining problems the page stays on the current step and shows a message.
        case AccountSetupProblem::invalidEmail:
            m_message = Message{&texts::accountInvalidEmail};
            break;
        case AccountSetupProblem::duplicate:
            m_message = Message{&texts::accountDuplicate};
            break;
        case AccountSetupProblem::providerUnavailable:
            m_message = Message{&texts::accountProviderUnavailable};
            break;
        case AccountSetupProblem::credentialStore:
            m_message = Message{&texts::accountCredentialStore};
            break;
        }
    } catch (const MailException &e) {
        // A mail error is shown through MailErrorAlert, which offers a retry and a way back to the
        // instructions.
        m_errorKind = e.kind();
    } catch (...) {
        // Any other failure shows a generic "not saved" text.
        m_message = Message{&texts::accountNotSaved};
    }
    // The status is redrawn only once all state has been set.
    renderStatus();
}

void AddAccountScreen::closeWith(const Account &account)
{
    // The text is a lambda holding the address, so the message is produced in whatever language is
    // current when the bar is shown.
    const BarText text = [address = account.email] {
        return L10n::current().text(texts::accountConnected, {{QStringLiteral("address"), address}});
    };
    // The window is kept in a QPointer before the page closes, and the bar is shown only if that
    // window still exists.
    QPointer<QWidget> window = this->window();
    // Also from beneath a page pushed over this one while the check ran.
    if (PageStack *stack = PageStack::of(this))
        stack->close(this, QVariant::fromValue(account));
    if (window)
        TransientBar::show(window, text);
}

} // namespace pelnor
