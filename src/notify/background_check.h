#pragma once
// The headless mail check of a mobile build and its two entry points. The desktop program never
// calls them; they stand on small seams of their own, since this platform has neither a
// background-task scheduler nor a platform channel.

#include "l10n/l10n.h"
#include "mail/mail_backend.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"

#include <QCoroTask>
#include <QLocale>

#include <functional>
#include <memory>

namespace pelnor {

// What a background check builds for itself; the program's parts unless a test gives others.
struct BackgroundCheckParts {
    std::function<QCoro::Task<QString>()> databasePath;
    std::function<QCoro::Task<std::unique_ptr<AppSettings>>()> loadSettings;
    std::function<QCoro::Task<std::unique_ptr<Notifier>>()> createNotifier;
    MailBackendFactory backends;
};
BackgroundCheckParts defaultBackgroundCheckParts();

// Syncs each notifying account once and announces its new mail; the number announced. Opens a
// store of its own and closes it in every case.
QCoro::Task<int> backgroundCheck(AppSettings *settings = nullptr,
                                 BackgroundCheckParts parts = defaultBackgroundCheckParts());

// The background check's language: the chosen one, else the system's resolved.
QLocale _locale(const AppSettings &settings,
                const QList<QLocale> &systemLanguages = L10n::systemPreferredLanguages());

// A background-task scheduler: it takes one handler that runs each task and reports success.
class BackgroundTaskScheduler
{
public:
    using Handler = std::function<QCoro::Task<bool>()>;
    virtual ~BackgroundTaskScheduler() = default;
    virtual void executeTask(Handler handler) = 0;
};

// A platform channel: invokes a method on a named channel.
class PlatformChannel
{
public:
    virtual ~PlatformChannel() = default;
    virtual QCoro::Task<void> invokeMethod(QString channel, QString method) = 0;
};

// Registers the handler that runs a background check for every task and reports success.
void callbackDispatcher(BackgroundTaskScheduler &scheduler,
                        std::function<QCoro::Task<int>()> check = {});

// Reloads the settings, reads the interval and stops the foreground check service. Checks no mail.
QCoro::Task<void> foregroundCheckMain(
    PlatformChannel &channel,
    std::function<QCoro::Task<std::unique_ptr<AppSettings>>()> loadSettings = {});

inline constexpr const char *kCheckServiceChannel = "ru.pelnor.mail/check_service";

} // namespace pelnor
