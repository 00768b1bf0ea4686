#pragma once
// The home page of the application: blank until the stored accounts have been read once (a
// failed read counts as done), then the first-run screen while there is no account and the mail
// shell while there is one, following every change of the account list.

#include <QWidget>

class QStackedLayout;

namespace pelnor {

class FirstRun;
class MailShell;
class UiServices;

class MailHome : public QWidget
{
    Q_OBJECT
public:
    // The services must outlive the page.
    explicit MailHome(UiServices &services, QWidget *parent = nullptr);
    ~MailHome() override;

    bool isReady() const { return m_ready; }
    // Null while not shown.
    FirstRun *firstRun() const { return m_firstRun; }
    MailShell *shell() const { return m_shell; }

    // A back request of the page: true when it closed the message open in the one-pane layout.
    bool handleBack();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loaded();
    void follow();
    void addAccount();

    UiServices &m_services;
    QStackedLayout *m_stack;
    QWidget *m_blank;
    FirstRun *m_firstRun = nullptr;
    MailShell *m_shell = nullptr;
    bool m_ready = false;
};

} // namespace pelnor
