/*
 * Holds references to the screen-wide services and lets any widget find them by walking up its
 * parent chain to a root tagged with a property. provideTo tags the root, find returns the nearest
 * tagged ancestor's services or null, and of throws when there is none.
 */
#include "ui/context/ui_services.h"

#include <QVariant>
#include <QWidget>

#include <stdexcept>

namespace pelnor {

namespace {
constexpr const char *kProperty = "pelnor.uiServices";
}

UiServices::UiServices(AppSettings &settings, MailStore &store, AccountService &accounts,
                       Authenticator &authenticator, SyncEngine &engine, MailActions &actions,
                       MessageSelection &selection, MailboxService &mailbox, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_store(store),
      m_accounts(accounts),
      m_authenticator(authenticator),
      m_engine(engine),
      m_actions(actions),
      m_selection(selection),
      m_mailbox(mailbox)
{
}

void UiServices::missing()
{
    throw std::logic_error("a screen service was asked for before it was provided");
}

void UiServices::provideTo(QWidget *root)
{
    // The property holds a QPointer, which becomes null if the services object is deleted; find
    // then skips that ancestor instead of returning a dangling pointer.
    root->setProperty(kProperty, QVariant::fromValue(QPointer<QObject>(this)));
}

UiServices *UiServices::find(const QWidget *widget)
{
    // The walk starts at the widget itself, so the tagged root also finds its own services.
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        const QVariant value = at->property(kProperty);
        if (value.isValid()) {
            if (auto *services = qobject_cast<UiServices *>(value.value<QPointer<QObject>>()))
                return services;
        }
    }
    return nullptr;
}

UiServices &UiServices::of(const QWidget *widget)
{
    UiServices *services = find(widget);
    if (!services)
        throw std::logic_error("no screen context above this widget");
    return *services;
}

} // namespace pelnor
