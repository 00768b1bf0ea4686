#pragma once
// The screen context: the services a screen may use, each reached by its type. The composition
// root builds the services and this context over them; a screen finds it from any of its widgets
// with UiServices::of and never creates a service itself. Only the types listed here can be
// asked for: the queue, the credentials, the backend factory, the sender and the background
// machinery stay out of the screens' reach (asking for them does not compile).

#include <QObject>
#include <QPointer>

#include <type_traits>

class QWidget;

namespace pelnor {

class AppSettings;
class MailStore;
class AccountService;
class Authenticator;
class SyncEngine;
class MailActions;
class MessageSelection;
class MailboxService;
class MailSearch;
class MessagePlatform;
class ComposeService;
class ComposeLauncher;
class ComposePlatform;
class Notifier;
class AutostartController;

template<typename T>
concept ScreenService =
    std::is_same_v<T, AppSettings> || std::is_same_v<T, MailStore>
    || std::is_same_v<T, AccountService> || std::is_same_v<T, Authenticator>
    || std::is_same_v<T, SyncEngine> || std::is_same_v<T, MailActions>
    || std::is_same_v<T, MailSearch> || std::is_same_v<T, MessageSelection>
    || std::is_same_v<T, MailboxService> || std::is_same_v<T, MessagePlatform>
    || std::is_same_v<T, ComposeService> || std::is_same_v<T, ComposeLauncher>
    || std::is_same_v<T, ComposePlatform> || std::is_same_v<T, Notifier>
    || std::is_same_v<T, AutostartController>;

// The services that are given after construction: a screen that can do without one asks with
// find<T>() and gets null until the composition root has provided it.
template<typename T>
concept LaterScreenService =
    std::is_same_v<T, MailSearch> || std::is_same_v<T, MessagePlatform>
    || std::is_same_v<T, ComposeService> || std::is_same_v<T, ComposeLauncher>
    || std::is_same_v<T, ComposePlatform> || std::is_same_v<T, Notifier>
    || std::is_same_v<T, AutostartController>;

class UiServices : public QObject
{
    Q_OBJECT
public:
    // In the order the screens know them; everything given must outlive the context.
    UiServices(AppSettings &settings, MailStore &store, AccountService &accounts,
               Authenticator &authenticator, SyncEngine &engine, MailActions &actions,
               MessageSelection &selection, MailboxService &mailbox, QObject *parent = nullptr);

    template<LaterScreenService T>
    void provide(T &service)
    {
        slot<T>() = &service;
    }

    // The service, or null while a later one has not been provided.
    template<ScreenService T>
    T *find() const
    {
        if constexpr (LaterScreenService<T>)
            return const_cast<UiServices *>(this)->slot<T>();
        else
            return &get<T>();
    }

    // A later service that was never provided is a programming error (std::logic_error).
    template<ScreenService T>
    T &get() const
    {
        if constexpr (LaterScreenService<T>) {
            T *service = find<T>();
            if (!service)
                missing();
            return *service;
        } else if constexpr (std::is_same_v<T, AppSettings>)
            return m_settings;
        else if constexpr (std::is_same_v<T, MailStore>)
            return m_store;
        else if constexpr (std::is_same_v<T, AccountService>)
            return m_accounts;
        else if constexpr (std::is_same_v<T, Authenticator>)
            return m_authenticator;
        else if constexpr (std::is_same_v<T, SyncEngine>)
            return m_engine;
        else if constexpr (std::is_same_v<T, MailActions>)
            return m_actions;
        else if constexpr (std::is_same_v<T, MessageSelection>)
            return m_selection;
        else
            return m_mailbox;
    }

    // Makes the context reachable from the widget and everything inside it (dialogs parented to
    // it included).
    void provideTo(QWidget *root);
    // The context of the nearest widget up the parent chain that has one, or null.
    static UiServices *find(const QWidget *widget);
    // As find; a widget outside every provided tree is a programming error (std::logic_error).
    static UiServices &of(const QWidget *widget);

private:
    [[noreturn]] static void missing();

    template<LaterScreenService T>
    T *&slot()
    {
        if constexpr (std::is_same_v<T, MailSearch>)
            return m_search;
        else if constexpr (std::is_same_v<T, MessagePlatform>)
            return m_messagePlatform;
        else if constexpr (std::is_same_v<T, ComposeService>)
            return m_compose;
        else if constexpr (std::is_same_v<T, ComposeLauncher>)
            return m_composer;
        else if constexpr (std::is_same_v<T, ComposePlatform>)
            return m_composePlatform;
        else if constexpr (std::is_same_v<T, Notifier>)
            return m_notifier;
        else
            return m_autostart;
    }

    AppSettings &m_settings;
    MailStore &m_store;
    AccountService &m_accounts;
    Authenticator &m_authenticator;
    SyncEngine &m_engine;
    MailActions &m_actions;
    MessageSelection &m_selection;
    MailboxService &m_mailbox;
    MailSearch *m_search = nullptr;
    MessagePlatform *m_messagePlatform = nullptr;
    ComposeService *m_compose = nullptr;
    ComposeLauncher *m_composer = nullptr;
    ComposePlatform *m_composePlatform = nullptr;
    Notifier *m_notifier = nullptr;
    AutostartController *m_autostart = nullptr;
};

} // namespace pelnor
