#pragma once
// The signatures of the settings page: one row per signature with its title, a "Default" chip,
// its text cut to three lines, and buttons to make it the default, edit it and remove it; last,
// "Add a signature". It follows AppSettings and keeps no state of its own.

#include "settings/mail_signature.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pelnor {

class AppSettings;

// What the add and edit dialog gives back: name and text as typed, and the checkbox.
struct SignatureForm {
    QString name;
    QString text;
    bool makeDefault = false;
};

// The add and edit dialog (modal, 440 wide, scrolling when it does not fit). Save is enabled only
// while the text is not blank.
class SignatureDialog : public QDialog
{
    Q_OBJECT
public:
    SignatureDialog(const std::optional<MailSignature> &signature, bool isDefault,
                    QWidget *parent = nullptr);

    QSize sizeHint() const override;
    SignatureForm form() const;
    QLineEdit *nameEdit() const { return m_name; }
    QPlainTextEdit *textEdit() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void fitText();

    bool m_isNew;
    QLabel *m_title;
    QLabel *m_nameLabel;
    QLineEdit *m_name;
    QLabel *m_textLabel;
    QPlainTextEdit *m_text;
    QCheckBox *m_makeDefault;
    QLabel *m_makeDefaultText;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

class SignaturesSection : public QWidget
{
    Q_OBJECT
public:
    explicit SignaturesSection(AppSettings &settings, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitAddButton();
    // Rebuilds the rows when the signatures or the default differ from those shown.
    void follow();
    void rebuild();
    void toggleDefault(const QString &id);
    // Adds a signature (none) or edits one.
    static QCoro::Task<void> edit(QPointer<SignaturesSection> section,
                                  std::optional<MailSignature> signature);
    static QCoro::Task<void> remove(QPointer<SignaturesSection> section, MailSignature signature);

    AppSettings &m_settings;
    QList<MailSignature> m_shown;
    std::optional<QString> m_shownDefault;
    QVBoxLayout *m_rows;
    QLabel *m_empty;
    QPushButton *m_add;
};

} // namespace pelnor
