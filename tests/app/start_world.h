/*
 * Stands in for the outside world the start-up reaches through StartupWorld. SceneWorld answers
 * each call from a StartScene, appending a step name to a shared log and recording error texts,
 * their languages and end codes. StartScene holds the switches a test sets before the start and
 * what it reads afterwards; StartedApp keeps a reference to it, so it must outlive that object.
 * MemoryNotifications keeps shown notifications in a list shared with the scene. LoggingTray wraps
 * the real tray controller, logging its calls and optionally throwing from init.
 */
#pragma once
// The start-up's outside world for in-process tests: a fake desktop window and tray, settings
// and the mail store in a temporary folder, a notification service in memory, the in-memory mail
// server; every step the start takes is logged in order.

#include "app_fakes.h"

#include "app/app_start.h"
#include "desktop/tray_controller.h"
#include "notify/local_notifier.h"
#include "support/fake_autostart.h"
#include "support/fake_desktop_window.h"
#include "support/fake_tray.h"

#include <QDir>
#include <QWidget>

namespace pelnor::test {

struct ShownInfo {
    quint32 slot;
    QString title;
    QString body;
};

class MemoryNotifications final : public NotificationBackend
{
public:
    // The shown list is shared with StartScene, so it can be read after the notifier is gone.
    explicit MemoryNotifications(std::shared_ptr<QList<ShownInfo>> shown,
                                 std::optional<QString> launch)
        : m_shown(std::move(shown)), m_launch(std::move(launch))
    {
    }
    QCoro::Task<void> initialize(NotificationIdentity, ClickHandler) override { co_return; }
    QCoro::Task<void> show(quint32 slot, QString title, QString body,
                           std::optional<QString>) override
    {
        m_shown->append({slot, title, body});
        co_return;
    }
    // Returns the test's payload as given, or nothing if the scene set none.
    QCoro::Task<std::optional<QString>> launchPayload() override { co_return m_launch; }

private:
    std::shared_ptr<QList<ShownInfo>> m_shown;
    std::optional<QString> m_launch;
};

// Logs the tray's calls; can fail its init.
class LoggingTray final : public AppTray
{
public:
    LoggingTray(std::unique_ptr<AppTray> inner, std::shared_ptr<QStringList> log, bool failInit)
        : m_inner(std::move(inner)), m_log(std::move(log)), m_failInit(failInit)
    {
    }
    // Logs before throwing, so a failed init still appears as "tray.init".
    QCoro::Task<void> init() override
    {
        m_log->append(QStringLiteral("tray.init"));
        if (m_failInit)
            throw std::runtime_error("no tray here");
        co_await m_inner->init();
    }
    QCoro::Task<void> setUnread(qint64 count) override
    {
        m_log->append(QStringLiteral("tray.setUnread %1").arg(count));
        co_await m_inner->setUnread(count);
    }
    void showWindow() override { m_inner->showWindow(); }
    QCoro::Task<void> exitApp() override
    {
        m_log->append(QStringLiteral("tray.exitApp"));
        co_await m_inner->exitApp();
    }
    void dispose() override
    {
        m_log->append(QStringLiteral("tray.dispose"));
        m_inner->dispose();
    }

private:
    std::unique_ptr<AppTray> m_inner;
    std::shared_ptr<QStringList> m_log;
    bool m_failInit;
};

// What a test sets up before the start and looks at afterwards; outlives the start.
struct StartScene {
    // The folder for settings and the database. QTemporaryDir removes it when the scene is
    // destroyed.
    QTemporaryDir dir;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<FakeMailServer> server = FakeMailServer::create();
    std::shared_ptr<QList<ShownInfo>> shown = std::make_shared<QList<ShownInfo>>();
    // Made in the constructor, because its path comes from dir, which is declared before it.
    std::shared_ptr<SlowSettingsStore> settingsStore;

    // Switches.
    bool failSettings = false;
    bool failNotifier = false;
    std::optional<QString> launchPayload;
    bool trayAvailable = true; // a notification area exists
    bool failTrayInit = false;
    bool autostartEnabled = false;
    bool failAutostart = false;
    std::optional<QString> databasePath; // else mail.db in the folder
    // Handed to the exit path through SceneWorld::stopLiveBound().
    std::chrono::milliseconds stopLiveBound{ExitPath::kStopLiveBound};
    // Called from the report callback, after the report is logged.
    std::function<void()> onReport;

    // Seen.
    FakeDesktopWindow *window = nullptr;
    FakeTrayService *traySystem = nullptr;
    FakeAutostart *autostart = nullptr;
    QStringList errors;
    QStringList errorLanguages;
    QList<int> endCodes;

    StartScene()
    {
        settingsStore = std::make_shared<SlowSettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
    }
    QString dbPath() const
    {
        return databasePath ? *databasePath : dir.filePath(QStringLiteral("mail.db"));
    }
    // The menu's labels now, without separators.
    QStringList menuLabels() const
    {
        // Empty when no tray was made, or when it has no icon or menu.
        if (!traySystem || !traySystem->icon || !traySystem->icon->contextMenu)
            return {};
        QStringList labels = traySystem->icon->contextMenu->labels();
        // "-" entries are separators.
        labels.removeAll(QStringLiteral("-"));
        return labels;
    }
};

class SceneWorld final : public StartupWorld
{
public:
    explicit SceneWorld(StartScene &scene) : m_scene(scene) {}

    std::unique_ptr<DesktopWindow> desktopWindow(QWidget *) override
    {
        m_scene.log->append(QStringLiteral("window"));
        auto window = std::make_unique<FakeDesktopWindow>();
        m_scene.window = window.get();
        return window;
    }
    QCoro::Task<std::unique_ptr<AppSettings>> loadSettings() override
    {
        m_scene.log->append(QStringLiteral("settings"));
        if (m_scene.failSettings)
            throw std::runtime_error("settings unreadable");
        // Loads from the scene's store, so settings a test wrote before the start are seen.
        co_return co_await AppSettings::load(m_scene.settingsStore);
    }
    QCoro::Task<QString> databasePath() override { co_return m_scene.dbPath(); }
    std::unique_ptr<SqliteMailStore> makeStore() override
    {
        m_scene.log->append(QStringLiteral("store"));
        // Logs, then builds the default store through the base class.
        return StartupWorld::makeStore();
    }
    QCoro::Task<std::unique_ptr<LocalNotifier>> createNotifier() override
    {
        m_scene.log->append(QStringLiteral("notifier"));
        if (m_scene.failNotifier)
            throw std::runtime_error("no notification service");
        // A real LocalNotifier over the in-memory notification backend.
        co_return co_await LocalNotifier::create(
            std::make_unique<MemoryNotifications>(m_scene.shown, m_scene.launchPayload));
    }
    std::unique_ptr<AutostartController> autostart() override
    {
        m_scene.log->append(QStringLiteral("autostart"));
        auto autostart = std::make_unique<FakeAutostart>();
        autostart->enabled = m_scene.autostartEnabled;
        autostart->failReads = m_scene.failAutostart;
        // One switch makes both reads and writes fail.
        autostart->failWrites = m_scene.failAutostart;
        m_scene.autostart = autostart.get();
        return autostart;
    }
    AppWorld serviceWorld() override
    {
        m_scene.log->append(QStringLiteral("services"));
        AppWorld world;
        world.credentials = std::make_unique<FakeCredentialStore>();
        // Accounts reach the scene's in-memory mail server through its factory.
        world.backendFactory = m_scene.server->factory();
        world.sender = std::make_unique<FakeMailSender>();
        return world;
    }
    std::unique_ptr<AppTray> tray(AppSettings &settings, DesktopWindow &window,
                                  TrayCallbacks callbacks) override
    {
        m_scene.log->append(QStringLiteral("tray"));
        auto system = std::make_unique<FakeTrayService>();
        system->available = m_scene.trayAvailable;
        m_scene.traySystem = system.get();
        // The real tray controller runs over the fake tray service, wrapped so its calls are
        // logged.
        return std::make_unique<LoggingTray>(
            trayControllerOver(std::move(system), settings, window, std::move(callbacks)),
            m_scene.log, m_scene.failTrayInit);
    }
    QCoro::Task<void> showStartError(QString text, QString language) override
    {
        m_scene.log->append(QStringLiteral("error box"));
        m_scene.errors.append(text);
        m_scene.errorLanguages.append(language);
        co_return;
    }
    void endLoop(int code) override
    {
        m_scene.log->append(QStringLiteral("end %1").arg(code));
        // Tests poll endCodes to see that the loop ended.
        m_scene.endCodes.append(code);
    }
    std::chrono::milliseconds stopLiveBound() const override { return m_scene.stopLiveBound; }

private:
    StartScene &m_scene;
};

// A start over the scene in a host widget; reports land in the log as "started ok" or
// "started failed".
struct StartedApp {
    explicit StartedApp(StartScene &scene)
        : scene(scene),
          start(&host, std::make_unique<SceneWorld>(scene), [&scene](bool ok) {
              scene.log->append(ok ? QStringLiteral("started ok") : QStringLiteral("started failed"));
              if (scene.onReport)
                  scene.onReport();
          })
    {
        host.resize(800, 600);
    }

    ~StartedApp()
    {
        // Only when the start created services: it stops the live mailbox and then closes the
        // store.
        if (AppServices *services = start.services()) {
            syncWait(services->mailbox().stopLive());
            syncWait(services->store().close());
        }
    }

    // Blocks until the start finishes, then returns its success flag.
    bool run() { return syncWait(start.start()); }

    StartScene &scene;
    QWidget host;
    // Declared after host, so host exists when start is built, and start is destroyed before host.
    AppStart start;
};

} // namespace pelnor::test
