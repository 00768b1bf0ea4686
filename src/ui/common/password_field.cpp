/*
 * Turns FormField's line edit into a secret entry with a trailing eye action. The echo mode is the
 * only state, and refresh redraws the action's icon, tooltip and text from it whenever it changes
 * or the language does.
 */
#include "ui/common/password_field.h"

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/icons.h"
#include "ui/theme/app_theme.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>

namespace pelnor {

PasswordField::PasswordField(const QString &label, QWidget *parent) : FormField(label, parent)
{
    m_edit->setEchoMode(QLineEdit::Password);
    // These hints ask the input method not to learn, predict or capitalise the secret.
    m_edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    m_eye = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("passwordEye"));
    connect(m_eye, &QAction::triggered, this, [this] { setShown(!isShown()); });
    refresh();
}

bool PasswordField::isShown() const
{
    return m_edit->echoMode() == QLineEdit::Normal;
}

void PasswordField::setShown(bool shown)
{
    m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    refresh();
}

void PasswordField::refresh()
{
    const bool shown = isShown();
    const AppLocalizations &l10n = L10n::current();
    // The icon shows what a click would do: visibilityOff while the text is visible, since a click
    // then hides it.
    m_eye->setIcon(appIcon(shown ? IconName::visibilityOff : IconName::visibility,
                           QColor::fromRgba(theme::kOnSurfaceVariant)));
    const QString tip = l10n.text(shown ? texts::hidePassword : texts::showPassword);
    m_eye->setToolTip(tip);
    m_eye->setText(tip);
}

void PasswordField::changeEvent(QEvent *event)
{
    FormField::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace pelnor
