#pragma once
// The settings page of one connected mailbox: its name, default signature, a changed password
// and its notifications; Save proves a new password before storing it. Remove deletes the
// mailbox from the program after a question; the page then closes with true.

#include "mail/account.h"
#include "mail/models.h"
#include "ui/common/full_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace pelnor {

class FormField;
class PasswordField;
class ProgressLine;
class SwitchRow;

// True only when the user pressed "Remove" in the dialog.
QCoro::Task<bool> confirmRemoveAccount(QWidget *context, Account account);

class AccountEditScreen : public FullPage
{
    Q_OBJECT
public:
    explicit AccountEditScreen(Account account, QWidget *parent = nullptr);
    ~AccountEditScreen() override;

    const Account &account() const { return m_account; }
    // "*" follows the general settings, the empty text is no signature, else a signature id.
    QString signatureChoice() const { return m_choice; }
    bool isBusy() const { return m_busy; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void rebuildSignatures();
    // The choice as the control shows it: an id that names no signature shows as "*".
    QString shownSignatureValue() const;
    void refresh();
    void save();
    QCoro::Task<void> runSave();
    void remove();
    QCoro::Task<void> runRemove();
    QCoro::Task<void> migrateOnOpen();
    void closeWith(const QVariant &result);

    Account m_account;
    QString m_choice;
    int m_choiceVersion = 0;
    bool m_busy = false;
    bool m_saved = false;
    bool m_started = false;
    std::optional<MailErrorKind> m_errorKind;
    std::optional<QString> m_message;

    QLabel *m_heading = nullptr;
    QLabel *m_address = nullptr;
    FormField *m_name = nullptr;
    QLabel *m_signatureLabel = nullptr;
    QComboBox *m_signature = nullptr;
    PasswordField *m_newPassword = nullptr;
    SwitchRow *m_notify = nullptr;
    ProgressLine *m_progress = nullptr;
    QWidget *m_status = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
};

} // namespace pelnor
