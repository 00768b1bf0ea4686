#pragma once
// The application module's start inside the runner's host window, and its one exit path.
//
// The start runs its steps in a fixed order: the window's title and minimum size, the settings,
// the mail store, the notifier, start with the system, the services, the tray, the screens; then
// it reports to the runner and starts the periodic check. A step that fails shows one box that
// says so, closes what was opened and reports the failure, so the runner ends instead of
// lingering invisibly; nothing stored is changed.

#include "app/app_services.h"
#include "app/app_tray.h"
#include "app/exit_path.h"
#include "app/pelnor_host.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QWidget;

namespace pelnor {

class AppLocalizations;
class AppSettings;
class DesktopWindow;
class LocalNotifier;
class MailApp;

// Why a start failed, as the box tells the user.
enum class StartFailure { settings, database, other };

// The box's text: the sentence, and for the database its file's path.
QString startErrorText(const AppLocalizations &l10n, StartFailure failure, const QString &path);
// The box that says so (object name "startup.error"), not shown yet.
QWidget *makeStartErrorBox(const QString &text, QWidget *parent = nullptr);

// The outside world of the start: the program's own by default, fakes in tests.
class StartupWorld
{
public:
    virtual ~StartupWorld();

    // Over the runner's window; none when there is no window.
    virtual std::unique_ptr<DesktopWindow> desktopWindow(QWidget *host);
    virtual QCoro::Task<std::unique_ptr<AppSettings>> loadSettings();
    virtual QCoro::Task<QString> databasePath();
    // A store not opened yet; opening it fails without changing the file.
    virtual std::unique_ptr<SqliteMailStore> makeStore();
    // Fails when the system's notifications cannot start.
    virtual QCoro::Task<std::unique_ptr<LocalNotifier>> createNotifier();
    virtual std::unique_ptr<AutostartController> autostart();
    // Credentials, mail backends and sender; the program's own when left empty.
    virtual AppWorld serviceWorld();
    // None when the program has no tray at all.
    virtual std::unique_ptr<AppTray> tray(AppSettings &settings, DesktopWindow &window,
                                          TrayCallbacks callbacks);
    // Shows the modal box of a failed start; completes when the user has closed it.
    virtual QCoro::Task<void> showStartError(QString text, QString language);
    virtual void endLoop(int code);

    virtual std::chrono::milliseconds stopLiveBound() const { return ExitPath::kStopLiveBound; }
};

class AppStart : public QObject
{
    Q_OBJECT
public:
    // The host window must outlive the start; reports through `started` when given.
    AppStart(QWidget *hostWindow, std::unique_ptr<StartupWorld> world,
             std::function<void(bool ok)> started = {}, QObject *parent = nullptr);
    // Destroys what the start built, in reverse order; the screens first.
    ~AppStart() override;

    // Runs the start once; whether it succeeded (the runner has been told either way).
    QCoro::Task<bool> start();
    // The exit path; may be called at any time, also during the start.
    QCoro::Task<void> quit();

    // Null until built (and after a failed start for what was not built).
    AppServices *services() const { return m_services.get(); }
    AppTray *tray() const { return m_tray.get(); }
    DesktopWindow *window() const { return m_window.get(); }
    MailApp *mailApp() const;
    ExitPath &exitPath() const { return *m_exit; }
    bool started() const { return m_started; }

private:
    using Failure = StartFailure;
    QCoro::Task<void> setupTray();
    QCoro::Task<void> fail(Failure failure, QString path);
    void onCloseRequested(class CloseRequest *request);
    void report(bool ok);

    QPointer<QWidget> m_host;
    std::unique_ptr<StartupWorld> m_world;
    std::function<void(bool)> m_report;
    std::unique_ptr<DesktopWindow> m_window;
    std::unique_ptr<AppSettings> m_settings;    // until the services take it
    std::unique_ptr<SqliteMailStore> m_store;   // until the services take it
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AppTray> m_tray;
    QPointer<MailApp> m_mailApp;
    std::unique_ptr<ExitPath> m_exit;
    bool m_startRan = false;
    bool m_started = false;
    bool m_reported = false;
};

// The module's entry for the runner: starts on host.window, fills `module` with the exit path
// (quit) and the teardown (finish). Non-zero when the host cannot be served.
int startApp(const PelnorHost &host, PelnorModule &module);

} // namespace pelnor
