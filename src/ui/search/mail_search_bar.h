#pragma once
// The search field at the top of the message list, with its two scope chips and its notes.
// Typing filters the list at once; Enter, or a tap on a chip, also asks the servers.
//
// A new bar takes the keyboard focus once after it is first shown, and again whenever the
// search is asked to show (Ctrl+F).

#include <QWidget>

class QLabel;
class QLineEdit;

namespace pelnor {

class Chip;
class MailSearch;
class MailboxService;
class UiServices;

class MailSearchBar : public QWidget
{
    Q_OBJECT
public:
    explicit MailSearchBar(UiServices &services, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void onSearch();
    void chipTapped(bool everywhere);
    void searchServer();
    void retranslate();

    MailSearch &m_search;
    MailboxService &m_mailbox;
    QLineEdit *m_field;
    Chip *m_here;
    Chip *m_everywhere;
    QWidget *m_searching;
    QLabel *m_searchingText;
    QLabel *m_failed;
    int m_focusSeen = -1;
};

} // namespace pelnor
