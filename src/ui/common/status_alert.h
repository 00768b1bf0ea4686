#pragma once
// The status boxes: a box in a tone's colours with an icon, a message, optional buttons and an
// optional mascot; the box for a mail error; the offline notice. Every box is a live region: an
// assistive technology hears its message when it is shown and whenever the message changes.

#include "mail/models.h"
#include "ui/common/icons.h"
#include "ui/common/mascot.h"
#include "ui/common/status_tone.h"

#include <QFrame>
#include <QList>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace pelnor {

class FlowLayout;

class StatusAlert : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kRadius = 14;
    static constexpr int kIconSize = 20;
    static constexpr int kMascotSize = 56;

    // The box takes the buttons (side by side below the message, wrapping onto further lines).
    StatusAlert(const PnStatusTone &tone, IconName icon, const QString &message,
                const QList<QAbstractButton *> &actions = {}, std::optional<MascotPose> pose = {},
                QWidget *parent = nullptr);

    PnStatusTone tone() const { return m_tone; }
    QString message() const;
    // Announced at once when the box is visible and the text differs.
    void setMessage(const QString &message);

    QList<QAbstractButton *> actions() const { return m_actions; }
    // None without actions, or without a pose.
    QWidget *buttonRow() const { return m_buttonRow; }
    Mascot *mascot() const { return m_mascot; }
    // Shows the message with zero-width breaks in a word wider than its line.
    QLabel *messageLabel() const { return m_message; }

Q_SIGNALS:
    // An alert with the message went to assistive technologies.
    void announced();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void announce();

    PnStatusTone m_tone;
    QLabel *m_message = nullptr;
    QList<QAbstractButton *> m_actions;
    QWidget *m_buttonRow = nullptr;
    Mascot *m_mascot = nullptr;
};

// The box of a mail error: its sentence, "Try again" and, only with instructions to open, "Open
// instructions". Follows language changes.
class MailErrorAlert : public StatusAlert
{
    Q_OBJECT
public:
    MailErrorAlert(MailErrorKind kind, bool appPassword, std::function<void()> onRetry,
                   std::function<void()> onInstructions = {}, QWidget *parent = nullptr);

    MailErrorKind kind() const { return m_kind; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    MailErrorKind m_kind;
    bool m_appPassword;
};

// "No connection, showing saved mail" in the neutral tone. Follows language changes.
class OfflineAlert : public StatusAlert
{
    Q_OBJECT
public:
    explicit OfflineAlert(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
};

} // namespace pelnor
