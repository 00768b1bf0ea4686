/*
 * A header icon button that, on click, pushes a SettingsScreen onto the nearest PageStack and
 * keeps its tooltip in the current language.
 */
#include "ui/settings/settings_button.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "l10n/settings_texts.h"
#include "ui/common/keys.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"
#include "ui/settings/settings_screen.h"

#include <QEvent>

namespace pelnor {

SettingsButton::SettingsButton(const QColor &color, QWidget *parent)
    : IconButton(IconName::settings, L10n::current().text(texts::settingsTitle), color, parent)
{
    setKey(this, QStringLiteral("openSettings"));
    connect(this, &IconButton::clicked, this, &SettingsButton::open);
}

void SettingsButton::open()
{
    // Without a PageStack above the button the click does nothing.
    PageStack *stack = PageStack::of(this);
    // A second press while the page opens must not stack a second one.
    if (!stack || qobject_cast<SettingsScreen *>(stack->top()))
        return;
    // The push task is detached; the button does not wait for it.
    detach(stack->push(new SettingsScreen(UiServices::of(this))));
}

void SettingsButton::changeEvent(QEvent *event)
{
    IconButton::changeEvent(event);
    // The tooltip follows the language change.
    if (event->type() == QEvent::LanguageChange)
        setTip(L10n::current().text(texts::settingsTitle));
}

} // namespace pelnor
