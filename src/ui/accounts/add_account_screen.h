#pragma once
// The page that connects a mailbox: pick the provider, read its steps, type the address and
// password, and only when needed the server settings. It stores nothing itself: the account
// service proves both logins and stores the account; the page closes with the new Account.

#include "accounts/provider_catalog.h"
#include "l10n/catalogue_text.h"
#include "mail/account.h"
#include "mail/models.h"
#include "ui/common/full_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pelnor {

class FormField;
class LinkText;
class PasswordField;
class ValidationGroup;

class AddAccountScreen : public FullPage
{
    Q_OBJECT
public:
    enum class Step { pick, instruction, form, manual };

    explicit AddAccountScreen(QWidget *parent = nullptr);
    ~AddAccountScreen() override;

    Step step() const { return m_step; }
    const std::optional<ProviderPreset> &preset() const { return m_preset; }
    bool isBusy() const { return m_busy; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct ServerGroup {
        QLabel *title = nullptr;
        FormField *host = nullptr;
        FormField *port = nullptr;
        QLabel *securityLabel = nullptr;
        QComboBox *security = nullptr;
    };

    void buildPick();
    void buildInstruction();
    void buildForm();
    void buildManual();
    void buildInstructionContent();
    ServerGroup buildServerGroup(QVBoxLayout *column, const QString &prefix);
    void retranslate();
    void refreshForm();
    void refreshBusy();
    void renderStatus();

    void go(Step step);
    // True when the request was taken (any step but pick).
    bool back();
    void pick(std::optional<ProviderPreset> preset);
    // The preset whose servers the manual step starts from: the chosen one, else the address's.
    std::optional<ProviderPreset> manualPreset() const;
    void openManual();
    // The manual step from the preset or the defaults, keeping what was typed there.
    void fillDefaults();
    // Missing settings become the defaults of the address's domain. With keepTyped, fields the
    // user typed for the same provider stay as they are.
    void fillManual(std::optional<ServerConfig> imap, std::optional<ServerConfig> smtp,
                    bool keepTyped = false);
    void submit(bool manual);
    QCoro::Task<void> runSubmit(bool manual);
    void closeWith(const Account &account);

    Step m_step = Step::pick;
    std::optional<ProviderPreset> m_preset;
    bool m_busy = false;
    // The message as its row, so that a shown message follows a change of language.
    struct Message {
        const CatalogueText *row = nullptr;
        QList<TextArgument> arguments;
    };

    std::optional<MailErrorKind> m_errorKind;
    std::optional<Message> m_message;
    bool m_insecureNote = false;
    // The manual fields the user changed, and the provider ("" for none) they were filled for.
    QSet<const QWidget *> m_typed;
    QString m_manualProvider;
    bool m_filling = false;

    QWidget *m_pickStep = nullptr;
    QWidget *m_instructionStep = nullptr;
    QWidget *m_formStep = nullptr;
    QWidget *m_manualStep = nullptr;
    QWidget *m_pickContent = nullptr;
    QWidget *m_instructionContent = nullptr;
    // The instruction's buttons were last laid out one per line for a narrow window.
    bool m_instructionNarrow = false;

    QLabel *m_formHeading = nullptr;
    FormField *m_address = nullptr;
    PasswordField *m_password = nullptr;
    FormField *m_displayName = nullptr;
    QWidget *m_formStatus = nullptr;
    QPushButton *m_formConnect = nullptr;
    QPushButton *m_manualButton = nullptr;
    ValidationGroup *m_formScope = nullptr;

    QLabel *m_manualHeading = nullptr;
    QLabel *m_manualAddress = nullptr;
    QWidget *m_insecureBox = nullptr;
    ServerGroup m_imap;
    ServerGroup m_smtp;
    FormField *m_login = nullptr;
    QWidget *m_manualStatus = nullptr;
    QPushButton *m_manualConnect = nullptr;
    ValidationGroup *m_manualScope = nullptr;
};

} // namespace pelnor
