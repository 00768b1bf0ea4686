#pragma once
// The settings page: check interval, notifications, language, pictures, signatures, the window's
// close button, start with the system, and the entry to the about page. Every control writes to
// AppSettings at once; the page follows AppSettings' changes. There is no Save button.

#include "settings/check_interval.h"
#include "ui/common/full_page.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace pelnor {

class AppSettings;
class AutostartController;
class Chip;
class FormField;
class SideBySide;
class SignaturesSection;
class SwitchRow;
class UiServices;

// A typed number of minutes: trimmed, one to five ASCII digits, from 1 to 1440; else none.
std::optional<CheckInterval> parseCustomInterval(const QString &text);

class SettingsScreen : public FullPage
{
    Q_OBJECT
public:
    explicit SettingsScreen(UiServices &services, QWidget *parent = nullptr);

    bool isCustomOpen() const { return m_customOpen; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void fitChips();
    void fitCustomRow();
    void fitAbout();
    // Writes the stored values into the controls without their signals.
    void showSettings();
    void showInterval();

    void tapPreset(const CheckInterval &preset);
    void openCustom();
    void applyCustom();
    void setNotifications(bool on);
    void setAutostart(bool on);
    static QCoro::Task<void> applyAutostart(QPointer<SettingsScreen> page,
                                            QPointer<AppSettings> settings,
                                            AutostartController *controller, bool on);
    void chooseLanguage(int index);
    void openAbout();

    UiServices &m_services;
    AppSettings &m_settings;
    bool m_customOpen = false;
    bool m_customError = false;

    QLabel *m_title;
    QLabel *m_checkHeading;
    QWidget *m_chips;
    QList<std::pair<CheckInterval, Chip *>> m_presetChips;
    Chip *m_customChip;
    QWidget *m_customRow;
    SideBySide *m_customPair;
    FormField *m_customField;
    QPushButton *m_customApply;
    QLabel *m_customNow;
    SwitchRow *m_notifications;
    QLabel *m_languageHeading;
    QComboBox *m_language;
    SwitchRow *m_images;
    QLabel *m_signaturesHeading;
    SignaturesSection *m_signatures;
    QLabel *m_windowsHeading;
    SwitchRow *m_closeToTray;
    SwitchRow *m_autostart;
    QPushButton *m_about;
    QLabel *m_aboutText;
};

} // namespace pelnor
