/*
 * Builds the settings page as four cards (mail check and notifications, language and remote
 * images, signatures, window and autostart) plus an about entry, and keeps every control a view of
 * AppSettings. Controls write straight to AppSettings; AppSettings::changed runs showSettings,
 * which writes the values back into the controls with their signals blocked so that nothing loops.
 * The interval section also keeps two page-local flags, m_customOpen and m_customError, which
 * showInterval combines with the stored interval to set the chip checks, the custom row and its
 * error. The chips, the about row and the custom row are fitted again on resize and after each
 * retranslate, because text widths depend on the language.
 */
#include "ui/settings/settings_screen.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "l10n/settings_texts.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "settings/signature_migration.h"
#include "store/mail_store.h"
#include "ui/common/button_wrap.h"
#include "ui/common/chip.h"
#include "ui/common/choice_box.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/form_field.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/page_stack.h"
#include "ui/common/side_by_side.h"
#include "ui/common/switch_row.h"
#include "ui/context/ui_services.h"
#include "ui/settings/about_screen.h"
#include "ui/settings/autostart_switch.h"
#include "ui/settings/signatures_section.h"
#include "ui/theme/app_theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// The largest own interval in minutes; parseCustomInterval rejects anything above it.
constexpr int kMaxCustomMinutes = 1440;
constexpr int kCardSide = FullPage::kCardSide;
// The own-minutes field narrower than this takes "Apply" below it.
constexpr int kCustomFieldLeast = 120;
// The widest the own-minutes field grows, and the gap between it and Apply; fitCustomRow caps the
// pair's width with both.
constexpr int kCustomFieldMost = 320;
constexpr int kCustomGap = 12;

struct LanguageEntry {
    const char *code; // empty: follow the system
    const char *name; // the language named in itself
};

// Each language is named in itself; only "System language" follows the interface.
constexpr LanguageEntry kLanguages[] = {
    {"", nullptr}, {"de", "Deutsch"}, {"en", "English"}, {"ru", "Русский"}, {"zh", "中文"},
};

// True when the interval is one of the preset chips' values; any other interval is shown through
// the custom chip.
bool isPreset(const CheckInterval &interval)
{
    return CheckInterval::presets().contains(interval);
}

// Fills the "minutes" placeholder; used for the preset chips' labels and the note on the current
// own interval.
QString everyMinutes(const AppLocalizations &l10n, int minutes)
{
    return l10n.text(texts::settingsEveryMinutes,
                     {{QStringLiteral("minutes"), QString::number(minutes)}});
}

QLabel *heading(QWidget *parent, TextStyle style)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    AppTheme::light().applyStyle(label, style);
    return label;
}

// The frame gets its parent when it is added to column; callers read its QVBoxLayout back through
// layout().
QFrame *card(QVBoxLayout *column)
{
    auto *frame = new QFrame;
    frame->setProperty("card", true);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(kCardSide, 16, kCardSide, 12);
    inner->setSpacing(8);
    column->addWidget(frame);
    return frame;
}

QCoro::Task<void> askPermission(QPointer<Notifier> notifier)
{
    // Any failure of the request is swallowed, since the caller detaches this task.
    try {
        // The answer changes nothing here: the switch already holds what the user wants.
        const bool granted = co_await notifier->requestPermission();
        Q_UNUSED(granted);
    } catch (...) {
    }
}

} // namespace

// Trims, then takes one to five ASCII digits, then checks the range 1 to 1440. " 45 " gives 45 and
// "007" gives 7; "0", "1441" and "99999" give nothing, and the five-digit cap keeps toInt far from
// overflow.
std::optional<CheckInterval> parseCustomInterval(const QString &text)
{
    // ASCII digits only: \d of the pattern language would take other scripts' digits too.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,5}$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    const int minutes = trimmed.toInt();
    if (minutes < 1 || minutes > kMaxCustomMinutes)
        return std::nullopt;
    return CheckInterval::custom(minutes);
}

SettingsScreen::SettingsScreen(UiServices &services, QWidget *parent)
    : FullPage(parent), m_services(services), m_settings(services.get<AppSettings>())
{
    setObjectName(QStringLiteral("settings.page"));
    const AppTheme &theme = AppTheme::light();
    QVBoxLayout *page = column();

    m_title = heading(this, TextStyle::headlineSmall);
    page->addWidget(m_title);

    // Check mail: preset chips, the custom chip and its row, notifications.
    QFrame *checkCard = card(page);
    // card always installs a QVBoxLayout, so this cast matches what it made.
    auto *checkColumn = static_cast<QVBoxLayout *>(checkCard->layout());
    m_checkHeading = heading(checkCard, TextStyle::titleMedium);
    checkColumn->addWidget(m_checkHeading);
    auto *chips = new QWidget(checkCard);
    m_chips = chips;
    // A chip's text breaks onto two lines where the card is narrower than the chip.
    chips->installEventFilter(this);
    auto *flow = new FlowLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const CheckInterval &preset : CheckInterval::presets()) {
        auto *chip = new Chip({}, chips);
        chip->setCheckable(true);
        // The manual preset has no minutes and takes its own key; every other preset is keyed by
        // its minutes.
        setKey(chip, preset.isManual()
                         ? QStringLiteral("settings.interval.manual")
                         : QStringLiteral("settings.interval.") + QString::number(*preset.minutes()));
        // Each chip keeps its own copy of its preset.
        connect(chip, &Chip::clicked, this, [this, preset] { tapPreset(preset); });
        flow->addWidget(chip);
        // The pairs drive the checks in showInterval, the sizes in fitChips and the labels in
        // retranslate.
        m_presetChips.append({preset, chip});
    }
    m_customChip = new Chip({}, chips);
    m_customChip->setCheckable(true);
    setKey(m_customChip, QStringLiteral("settings.interval.custom"));
    // The custom chip only opens the row; the interval changes when a value is applied.
    connect(m_customChip, &Chip::clicked, this, &SettingsScreen::openCustom);
    flow->addWidget(m_customChip);
    checkColumn->addWidget(chips);

    m_customRow = new QWidget(checkCard);
    auto *customLine = new QVBoxLayout(m_customRow);
    customLine->setContentsMargins(0, 4, 0, 0);
    m_customField = new FormField;
    m_customField->setKey(QStringLiteral("settings.interval.customField"));
    // Digits-only is only a hint to input methods; any text can still be typed or pasted, so
    // parseCustomInterval does the checking.
    m_customField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_customField->edit()->setMaxLength(16);
    m_customField->edit()->setMinimumWidth(kCustomFieldLeast);
    m_customField->setMaximumWidth(kCustomFieldMost);
    // The button stands beside the text edit, below the field's label; under the field where
    // the card has no room for both.
    auto *applyBox = new QWidget;
    auto *applyColumn = new QVBoxLayout(applyBox);
    applyColumn->setContentsMargins(0, 0, 0, 0);
    // Space the height of the field's label line plus a small gap, so the button's top lines up
    // with the text edit rather than the label.
    applyColumn->addSpacing(QFontMetrics(theme.font(TextStyle::labelMedium)).height() + 4);
    m_customApply = new QPushButton(applyBox);
    setKey(m_customApply, QStringLiteral("settings.interval.customApply"));
    m_customApply->setFont(theme.font(TextStyle::labelLarge));
    AppTheme::setVariant(m_customApply, QStringLiteral("outlined"));
    applyColumn->addWidget(m_customApply, 0, Qt::AlignLeft);
    applyColumn->addStretch(1);
    m_customPair = new SideBySide(m_customField, applyBox, kCustomGap, m_customRow);
    customLine->addWidget(m_customPair);
    connect(m_customField->edit(), &QLineEdit::returnPressed, this, &SettingsScreen::applyCustom);
    connect(m_customApply, &QPushButton::clicked, this, &SettingsScreen::applyCustom);
    // Only the flag is cleared here; the shown error text changes at the next showInterval.
    connect(m_customField, &FormField::textChanged, this, [this] { m_customError = false; });
    checkColumn->addWidget(m_customRow);
    // Shows the stored own interval while the custom row is open.
    m_customNow = new QLabel(checkCard);
    setKey(m_customNow, QStringLiteral("settings.interval.current"));
    theme.applyStyle(m_customNow, TextStyle::bodySmall);
    checkColumn->addWidget(m_customNow);

    m_notifications = new SwitchRow({}, {}, checkCard);
    setKey(m_notifications, QStringLiteral("settings.notifications"));
    connect(m_notifications, &SwitchRow::toggled, this, &SettingsScreen::setNotifications);
    checkColumn->addWidget(m_notifications);

    // Language and pictures.
    QFrame *languageCard = card(page);
    auto *languageColumn = static_cast<QVBoxLayout *>(languageCard->layout());
    m_languageHeading = heading(languageCard, TextStyle::titleMedium);
    languageColumn->addWidget(m_languageHeading);
    auto *language = new ChoiceBox(languageCard);
    // Wide enough for the longest name where there is room; elided in a narrow window.
    language->setPreferredWidth(220);
    m_language = language;
    setKey(m_language, QStringLiteral("settings.language"));
    m_language->setFont(theme.font(TextStyle::bodyLarge));
    // The item data is the language code; the first item has no text until retranslate names it.
    for (const LanguageEntry &entry : kLanguages)
        m_language->addItem(entry.name ? QString::fromUtf8(entry.name) : QString(),
                            QString::fromLatin1(entry.code));
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    languageColumn->addWidget(m_language, 0, Qt::AlignLeft);
    // activated comes only from the user's choice, not from setCurrentIndex in showSettings.
    connect(m_language, &QComboBox::activated, this, &SettingsScreen::chooseLanguage);
    m_images = new SwitchRow({}, {}, languageCard);
    setKey(m_images, QStringLiteral("settings.images"));
    connect(m_images, &SwitchRow::toggled, this, [this](bool on) {
        m_settings.setLoadRemoteImages(on);
    });
    languageColumn->addWidget(m_images);

    // Signatures.
    QFrame *signaturesCard = card(page);
    auto *signaturesColumn = static_cast<QVBoxLayout *>(signaturesCard->layout());
    m_signaturesHeading = heading(signaturesCard, TextStyle::titleMedium);
    signaturesColumn->addWidget(m_signaturesHeading);
    m_signatures = new SignaturesSection(m_settings, signaturesCard);
    signaturesColumn->addWidget(m_signatures);

    // The window and the start with the system.
    QFrame *windowsCard = card(page);
    auto *windowsColumn = static_cast<QVBoxLayout *>(windowsCard->layout());
    m_windowsHeading = heading(windowsCard, TextStyle::titleMedium);
    windowsColumn->addWidget(m_windowsHeading);
    m_closeToTray = new SwitchRow({}, {}, windowsCard);
    setKey(m_closeToTray, QStringLiteral("settings.closeToTray"));
    connect(m_closeToTray, &SwitchRow::toggled, this, [this](bool on) {
        m_settings.setCloseToTray(on);
    });
    windowsColumn->addWidget(m_closeToTray);
    m_autostart = new SwitchRow({}, {}, windowsCard);
    setKey(m_autostart, QStringLiteral("settings.autostart"));
    connect(m_autostart, &SwitchRow::toggled, this, &SettingsScreen::setAutostart);
    windowsColumn->addWidget(m_autostart);

    // The about entry.
    page->addWidget(makeDivider(this));
    m_about = new QPushButton(this);
    setKey(m_about, QStringLiteral("settings.about"));
    AppTheme::setVariant(m_about, QStringLiteral("text"));
    m_about->setCursor(Qt::PointingHandCursor);
    auto *aboutLine = new QHBoxLayout(m_about);
    // Tight enough that the longest title keeps its line in the narrowest window.
    aboutLine->setContentsMargins(8, 8, 8, 8);
    aboutLine->setSpacing(12);
    auto *infoIcon = new QLabel(m_about);
    infoIcon->setPixmap(iconPixmap(IconName::info, QColor::fromRgba(theme::kSecondary), 24,
                                   devicePixelRatioF()));
    aboutLine->addWidget(infoIcon);
    m_aboutText = new QLabel(m_about);
    m_aboutText->setWordWrap(true);
    theme.applyStyle(m_aboutText, TextStyle::bodyLarge);
    aboutLine->addWidget(m_aboutText, 1);
    auto *chevron = new QLabel(m_about);
    chevron->setPixmap(iconPixmap(IconName::chevronRight,
                                  QColor::fromRgba(theme::kOnSurfaceVariant), 24,
                                  devicePixelRatioF()));
    aboutLine->addWidget(chevron);
    // The labels let clicks pass through, so anywhere on the row presses the button.
    for (QLabel *label : {infoIcon, m_aboutText, chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Through the style sheet: the theme's button rule sets the minimum height again at every
    // polish, and a 40-pixel row cuts a Chinese line of this type.
    m_about->setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; }").arg(52 - 2 * 8));
    // Resizes of the button reach eventFilter, which runs fitAbout.
    m_about->installEventFilter(this);
    connect(m_about, &QPushButton::clicked, this, &SettingsScreen::openAbout);
    page->addWidget(m_about);
    page->addStretch(1);

    retranslate();
    // Old per-account signatures show up in the section once migrated; nothing waits for it.
    if (auto *legacy = dynamic_cast<LegacySignatureSource *>(&services.get<MailStore>()))
        detach(ensureSignaturesMigrated(m_settings, *legacy));
    const CheckInterval interval = m_settings.interval();
    // The row starts open when the stored interval is not a preset: a stored 45 minutes opens it
    // with "45" in the field.
    m_customOpen = !isPreset(interval);
    m_customField->setText(m_customOpen ? QString::number(*interval.minutes()) : QString());
    // Connected after the local state is set, so the first showSettings already sees m_customOpen.
    connect(&m_settings, &AppSettings::changed, this, &SettingsScreen::showSettings);
    showSettings();
}

void SettingsScreen::showSettings()
{
    showInterval();
    const auto show = [](SwitchRow *row, bool on) {
        // Blocking the toggle's signals keeps setChecked from firing toggled and writing the value
        // straight back.
        const QSignalBlocker blocker(row->toggle());
        row->setChecked(on);
    };
    show(m_notifications, m_settings.notificationsOn());
    show(m_images, m_settings.loadRemoteImages());
    show(m_closeToTray, m_settings.closeToTray());
    show(m_autostart, m_settings.autostart());
    const std::optional<QLocale> &locale = m_settings.locale();
    // No stored locale gives an empty code, which is the system entry at index 0; a code not in
    // the list also falls back to index 0. A German locale gives "de", index 1.
    const QString code = locale ? QLocale::languageToCode(locale->language()) : QString();
    const QSignalBlocker blocker(m_language);
    const int index = m_language->findData(code);
    m_language->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsScreen::showInterval()
{
    const CheckInterval interval = m_settings.interval();
    for (const auto &[preset, chip] : std::as_const(m_presetChips))
        chip->setChecked(!m_customOpen && preset == interval);
    m_customChip->setChecked(m_customOpen);
    m_customRow->setVisible(m_customOpen);
    m_customField->setError(m_customError ? L10n::current().text(texts::settingsCustomError)
                                          : QString());
    // The note shows only for a stored own value: with the row open over a stored preset the note
    // stays hidden and no chip is checked.
    const bool own = m_customOpen && !isPreset(interval);
    m_customNow->setVisible(own);
    m_customNow->setText(own ? everyMinutes(L10n::current(), *interval.minutes()) : QString());
}

void SettingsScreen::tapPreset(const CheckInterval &preset)
{
    // A preset closes the row and drops any error shown for the field.
    m_customOpen = false;
    m_customError = false;
    m_settings.setInterval(preset); // an equal interval changes nothing
    showInterval();
}

void SettingsScreen::openCustom()
{
    m_customOpen = true;
    showInterval();
    // Opening the row leaves the stored interval as it is.
    m_customField->edit()->setFocus();
}

void SettingsScreen::applyCustom()
{
    const std::optional<CheckInterval> interval = parseCustomInterval(m_customField->text());
    // An invalid entry keeps the stored interval and shows the error; a valid one stores it and
    // clears the error.
    m_customError = !interval;
    if (interval)
        m_settings.setInterval(*interval);
    showInterval();
}

void SettingsScreen::setNotifications(bool on)
{
    m_settings.setNotificationsOn(on);
    // Permission is asked only when turning on, and only when a Notifier has been provided.
    if (!on)
        return;
    if (Notifier *notifier = m_services.find<Notifier>())
        detach(askPermission(QPointer<Notifier>(notifier)));
}

void SettingsScreen::setAutostart(bool on)
{
    // Guarded pointers because the task may outlive the page and the settings; the controller may
    // be null, which switchSystemAutostart takes as nothing to change.
    detach(applyAutostart(QPointer<SettingsScreen>(this), QPointer<AppSettings>(&m_settings),
                          m_services.find<AutostartController>(), on));
}

QCoro::Task<void> SettingsScreen::applyAutostart(QPointer<SettingsScreen> page,
                                                 QPointer<AppSettings> settings,
                                                 AutostartController *controller, bool on)
{
    // The system is changed first; the setting follows only when that worked. A refusal is
    // silent: the switch goes back to the stored value.
    const bool changed = co_await switchSystemAutostart(controller, on);
    // The page and the settings may be gone by now; each is used only if still alive.
    if (changed && settings)
        settings->setAutostart(on);
    // Runs on success and on refusal alike, so the switch always ends up showing the stored value.
    if (page)
        page->showSettings();
}

void SettingsScreen::chooseLanguage(int index)
{
    // A negative index means no item and changes nothing.
    if (index < 0)
        return;
    // The composition root switches the interface when the setting changes.
    m_settings.setLocale(L10n::fromSetting(m_language->itemData(index).toString()));
}

void SettingsScreen::openAbout()
{
    if (PageStack *stack = PageStack::of(this)) {
        // Without a PageStack above the page the entry does nothing.
        detach(stack->push(new AboutScreen));
    }
}

void SettingsScreen::resizeEvent(QResizeEvent *event)
{
    FullPage::resizeEvent(event);
    // The cards are fitted to the page's current width on every resize.
    fitCards(this, width());
}

bool SettingsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Events are only watched here, never consumed: each one still goes on to the base filter.
    if (watched == m_chips && event->type() == QEvent::Resize)
        fitChips();
    if (watched == m_about && event->type() == QEvent::Resize)
        fitAbout();
    return FullPage::eventFilter(watched, event);
}

void SettingsScreen::fitChips()
{
    // The custom chip comes first, then every preset chip.
    QList<Chip *> chips{m_customChip};
    for (const auto &[preset, chip] : std::as_const(m_presetChips))
        chips.append(chip);
    for (Chip *chip : std::as_const(chips)) {
        // Its least width is that of its longest word, so the row never asks for more.
        chip->setMinimumWidth(leastButtonWidth(chip));
        // Text fitting waits until the chip row has a width; a hidden row reports 0.
        if (m_chips->width() > 0)
            fitButtonText(chip, m_chips->width());
    }
}

void SettingsScreen::fitAbout()
{
    // The title wraps in a narrow window; a button's layout does not make the button taller.
    const int height = qMax(m_about->sizeHint().height(),
                            m_about->layout()->totalHeightForWidth(m_about->width()));
    // Set only when it differs, so the resize that a new minimum height can cause does not run
    // this again for nothing.
    if (m_about->width() > 0 && m_about->minimumHeight() != height)
        m_about->setMinimumHeight(height);
}

void SettingsScreen::fitCustomRow()
{
    // Up to the field's widest beside the button, so that the button stays next to the field
    // in a wide window.
    m_customPair->setMaximumWidth(kCustomFieldMost + kCustomGap
                                  + m_customApply->parentWidget()->sizeHint().width());
}

void SettingsScreen::changeEvent(QEvent *event)
{
    FullPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SettingsScreen::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_title->setText(l10n.text(texts::settingsTitle));
    m_checkHeading->setText(l10n.text(texts::settingsCheckMail));
    for (const auto &[preset, chip] : std::as_const(m_presetChips))
        chip->setText(preset.isManual() ? l10n.text(texts::settingsManually)
                                        : everyMinutes(l10n, *preset.minutes()));
    m_customChip->setText(l10n.text(texts::settingsCustomMinutes));
    m_customField->setLabel(l10n.text(texts::settingsCustomMinutes));
    m_customField->setHint(l10n.text(texts::settingsCustomRange));
    m_customApply->setText(l10n.text(texts::settingsApply));
    m_notifications->setTitle(l10n.text(texts::settingsNotifications));
    m_notifications->setSecondLine(l10n.text(texts::settingsNotificationsNote));
    m_languageHeading->setText(l10n.text(texts::settingsLanguage));
    // Item 0 is the only language named in the interface language; the others keep their own
    // names.
    m_language->setItemText(0, l10n.text(texts::settingsSystemLanguage));
    m_language->setAccessibleName(l10n.text(texts::settingsLanguage));
    m_images->setTitle(l10n.text(texts::settingsImages));
    m_images->setSecondLine(l10n.text(texts::settingsImagesNote));
    m_signaturesHeading->setText(l10n.text(texts::settingsSignatures));
    m_windowsHeading->setText(l10n.text(texts::settingsWindows));
    m_closeToTray->setTitle(l10n.text(texts::settingsCloseToTray));
    m_autostart->setTitle(l10n.text(texts::settingsAutostart));
    m_autostart->setSecondLine(l10n.text(texts::settingsAutostartNote));
    m_aboutText->setText(l10n.text(texts::settingsAbout));
    m_about->setAccessibleName(l10n.text(texts::settingsAbout));
    // These run after the texts are set, because the chip widths, the Apply column's width and the
    // error text all depend on the language.
    fitChips();
    fitCustomRow();
    showInterval();
}

} // namespace pelnor
