#include "app/app_start.h"

#include "app/app_entry.h"
#include "app/mail_app.h"
#include "app/qt_texts.h"
#include "common/detach.h"
#include "common/product.h"
#include "desktop/desktop_window.h"
#include "desktop/qt_desktop_window.h"
#include "desktop/qt_tray_service.h"
#include "desktop/system_autostart.h"
#include "drafting/compose_service.h"
#include "l10n/frame_texts.h"
#include "l10n/l10n.h"
#include "l10n/startup_texts.h"
#include "notify/check_schedule.h"
#include "notify/local_notifier.h"
#include "notify/notification_router.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/mail_db_path.h"
#include "store/sqlite_mail_store.h"
#include "sync/mailbox_service.h"
#include "ui/common/page_stack.h"
#include "ui/compose/compose_launcher.h"
#include "ui/theme/app_fonts.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace pelnor {

namespace {

// How long quitting waits for open compose screens to be saved.
constexpr std::chrono::seconds kDraftSaveBound{15};

const QString kName = QString::fromLatin1(kProductName);

// Between the box and the edges of the window or screen it lies over.
constexpr int kBoxMargin = 8;

// Breaks each word of the text wider than `room` (a file's path) after its separators, so that
// the box can narrow to a narrow screen; other words are left to the label's wrapping.
QString breakLongWords(const QString &text, const QFontMetrics &metrics, int room)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        QStringList words;
        for (const QString &word : line.split(u' ')) {
            if (metrics.horizontalAdvance(word) <= room) {
                words.append(word);
                continue;
            }
            // The first piece shares its line with the words before it ("File:").
            const int lead = words.isEmpty() ? 0 : metrics.horizontalAdvance(words.join(u' ') + u' ');
            QStringList pieces{QString()};
            for (qsizetype at = 0; at < word.size();) {
                qsizetype end = at;
                while (end < word.size() && word[end] != u'/' && word[end] != u'\\')
                    ++end;
                const QString part = word.mid(at, end - at + 1);
                const int pieceRoom = pieces.size() == 1 ? room - lead : room;
                if (!pieces.last().isEmpty() && metrics.horizontalAdvance(pieces.last() + part) > pieceRoom)
                    pieces.append(QString());
                pieces.last() += part;
                at = end + 1;
            }
            words.append(pieces.join(u'\n'));
        }
        lines.append(words.join(u' '));
    }
    return lines.join(u'\n');
}

// A message box that is no wider than the window it lies over, or the screen: as wide as the
// style makes it where that fits, else narrowed with its text wrapped.
class StartErrorBox final : public QMessageBox
{
public:
    StartErrorBox(const QString &text, QWidget *parent)
        : QMessageBox(QMessageBox::Critical, kName, text, QMessageBox::Ok, parent), m_text(text)
    {
        if (parent)
            parent->window()->installEventFilter(this);
    }

protected:
    bool event(QEvent *event) override
    {
        // Narrowed, the box keeps the size given here: the style's sizing, which a layout
        // request runs, would make it as wide as for the screen again.
        if (event->type() == QEvent::LayoutRequest && m_narrowed) {
            const bool done = QDialog::event(event);
            narrow();
            return done;
        }
        return QMessageBox::event(event);
    }

    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        fit();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && isVisible() && parentWidget()
            && watched == parentWidget()->window())
            fit();
        return QMessageBox::eventFilter(watched, event);
    }

private:
    int room() const
    {
        if (parentWidget())
            return parentWidget()->window()->width() - 2 * kBoxMargin;
        const QScreen *shown = screen();
        return shown ? shown->availableGeometry().width() - 2 * kBoxMargin : width();
    }

    void fit()
    {
        // The style's size first, set anew with the text; narrower only where that does not fit.
        m_narrowed = false;
        setText(m_text);
        if (width() <= room() || !layout() || !findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            return;
        m_narrowed = true;
        narrow();
    }

    void narrow()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        const int room = this->room();
        layout()->activate();
        const int labelRoom = qMax(1, label->width() - (width() - room));
        // Only what changes, so that the layout request this brings is the last.
        if (!label->wordWrap())
            label->setWordWrap(true);
        const QString broken = breakLongWords(m_text, label->fontMetrics(), labelRoom);
        if (label->text() != broken)
            label->setText(broken);
        const QSize size(room, layout()->totalHeightForWidth(room));
        if (minimumSize() != size || maximumSize() != size)
            setFixedSize(size);
    }

    QString m_text;
    bool m_narrowed = false;
};

} // namespace

// ---- the program's own world ----

StartupWorld::~StartupWorld() = default;

std::unique_ptr<DesktopWindow> StartupWorld::desktopWindow(QWidget *host)
{
    if (!host)
        return nullptr;
    return std::make_unique<QtDesktopWindow>(host);
}

QCoro::Task<std::unique_ptr<AppSettings>> StartupWorld::loadSettings()
{
    auto store = std::make_shared<IniSettingsStore>(IniSettingsStore::defaultFilePath());
    QCoro::Task<std::unique_ptr<AppSettings>> loading = AppSettings::load(store);
    co_return co_await std::move(loading);
}

QCoro::Task<QString> StartupWorld::databasePath()
{
    co_return co_await mailDbPath();
}

std::unique_ptr<SqliteMailStore> StartupWorld::makeStore()
{
    return std::make_unique<SqliteMailStore>();
}

QCoro::Task<std::unique_ptr<LocalNotifier>> StartupWorld::createNotifier()
{
    co_return co_await LocalNotifier::create();
}

std::unique_ptr<AutostartController> StartupWorld::autostart()
{
    QStringList arguments;
    arguments.append(QStringLiteral("--minimized"));
    return systemAutostart(
        kName, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), arguments);
}

AppWorld StartupWorld::serviceWorld()
{
    return {};
}

std::unique_ptr<AppTray> StartupWorld::tray(AppSettings &settings, DesktopWindow &window,
                                            TrayCallbacks callbacks)
{
    return trayControllerOver(std::make_unique<QtTrayService>(), settings, window,
                              std::move(callbacks));
}

QString startErrorText(const AppLocalizations &l10n, StartFailure failure, const QString &path)
{
    QString text = l10n.text(failure == StartFailure::settings   ? texts::startupSettings
                             : failure == StartFailure::database ? texts::startupDatabase
                                                                 : texts::startupOther);
    if (!path.isEmpty())
        text += QStringLiteral("\n\n")
                + l10n.text(texts::startupFile,
                            {{QStringLiteral("path"), QDir::toNativeSeparators(path)}});
    return text;
}

QWidget *makeStartErrorBox(const QString &text, QWidget *parent)
{
    auto *box = new StartErrorBox(text, parent);
    box->setObjectName(QStringLiteral("startup.error"));
    box->setWindowModality(Qt::ApplicationModal);
    box->setEscapeButton(QMessageBox::Ok);
    // Its closing is not the program's end: the failed start reports that itself (exit code 1).
    box->setAttribute(Qt::WA_QuitOnClose, false);
    return box;
}

QCoro::Task<void> StartupWorld::showStartError(QString text, QString language)
{
    useQtTexts(QLocale(language));
    std::unique_ptr<QMessageBox> box(static_cast<QMessageBox *>(makeStartErrorBox(text)));
    QMessageBox *shown = box.get();
    shown->open();
    co_await qCoro(shown, &QDialog::finished);
}

void StartupWorld::endLoop(int code)
{
    QCoreApplication::exit(code);
}

// ---- the start ----

AppStart::AppStart(QWidget *hostWindow, std::unique_ptr<StartupWorld> world,
                   std::function<void(bool)> started, QObject *parent)
    : QObject(parent), m_host(hostWindow), m_world(std::move(world)), m_report(std::move(started))
{
    ExitPath::Steps steps;
    steps.saveDrafts = [this]() -> QCoro::Task<void> {
        if (!m_services)
            co_return;
        // Bounded like stopLive: a save to a stalled server ends in the local queue anyway.
        QCoro::Task<void> saving = m_services->composer().saveOpenDrafts(m_services->compose());
        co_await endsWithin(std::move(saving), kDraftSaveBound);
    };
    steps.flushSettings = [this]() -> QCoro::Task<void> {
        if (m_services)
            co_await m_services->settings().flush();
        else if (m_settings)
            co_await m_settings->flush();
    };
    steps.stopLive = [this]() -> QCoro::Task<void> {
        if (m_services)
            co_await m_services->mailbox().stopLive();
    };
    steps.closeStore = [this]() -> QCoro::Task<void> {
        if (m_services)
            co_await m_services->store().close();
        else if (m_store)
            co_await m_store->close();
    };
    steps.disposeTray = [this]() {
        if (m_tray)
            m_tray->dispose();
    };
    steps.endLoop = [this](int code) { m_world->endLoop(code); };
    m_exit = std::make_unique<ExitPath>(std::move(steps), m_world->stopLiveBound());
}

AppStart::~AppStart()
{
    // The screens use the services, and the tray the settings and the window.
    delete m_mailApp.data();
    m_tray.reset();
    m_services.reset();
    m_store.reset();
    m_settings.reset();
    m_window.reset();
}

MailApp *AppStart::mailApp() const
{
    return m_mailApp.data();
}

void AppStart::report(bool ok)
{
    m_started = ok;
    if (m_reported)
        return;
    m_reported = true;
    if (m_report)
        m_report(ok);
}

QCoro::Task<bool> AppStart::start()
{
    if (m_startRan)
        co_return m_started;
    m_startRan = true;
    const QPointer<AppStart> self(this);
    std::optional<Failure> failure;
    QString failedPath;

    // Title and minimum size.
    try {
        m_window = m_world->desktopWindow(m_host);
        if (m_window) {
            m_window->setTitle(kName);
            m_window->setMinimumSize(QSize(360, 560));
        }
    } catch (...) {
        failure = Failure::other;
    }

    // Settings.
    if (!failure) {
        try {
            m_settings = co_await m_world->loadSettings();
            if (!m_settings)
                failure = Failure::settings;
        } catch (...) {
            failure = Failure::settings;
        }
    }
    if (!self)
        co_return false;

    // The mail store: a file that cannot be opened is left exactly as it is.
    if (!failure) {
        try {
            failedPath = co_await m_world->databasePath();
            // Opened here, not in a coroutine of its own: a store whose opening failed must
            // outlive the failure's way back through the awaiting frames.
            m_store = m_world->makeStore();
            QCoro::Task<void> opening = m_store->open(failedPath);
            co_await std::move(opening);
        } catch (...) {
            failure = Failure::database;
        }
    }
    if (!self)
        co_return false;

    if (failure) {
        // Named locals: g++ 12 destroys a temporary argument of an awaited call twice.
        const QString shownPath = *failure == Failure::database ? failedPath : QString();
        QCoro::Task<void> failing = fail(*failure, shownPath);
        co_await std::move(failing);
        co_return false;
    }

    // The notifier, else the silent one: no launch tap, no tray hint.
    std::unique_ptr<Notifier> notifier;
    std::optional<NotificationTap> launchTap;
    try {
        std::unique_ptr<LocalNotifier> local = co_await m_world->createNotifier();
        if (local) {
            launchTap = local->launchTap();
            notifier = std::move(local);
        }
    } catch (...) {
    }
    if (!self)
        co_return false;
    if (!notifier)
        notifier = std::make_unique<SilentNotifier>();

    // Start with the system, the services.
    try {
        AppInputs inputs;
        inputs.autostart = m_world->autostart();
        inputs.launchTap = launchTap;
        inputs.notifier = std::move(notifier);
        inputs.schedulerFactory = refreshScheduler();
        inputs.settings = std::move(m_settings);
        inputs.store = std::move(m_store);
        m_services = std::make_unique<AppServices>(std::move(inputs), m_world->serviceWorld());
    } catch (...) {
        failure = Failure::other;
    }
    if (failure) {
        const QString noPath;
        QCoro::Task<void> failing = fail(*failure, noPath);
        co_await std::move(failing);
        co_return false;
    }

    co_await setupTray();
    if (!self)
        co_return false;

    // A close that reaches this listener was kept by nobody before it: it ends the program
    // through the exit path, whatever the tray did or whether there is one.
    if (m_window)
        connect(m_window.get(), &DesktopWindow::closeRequested, this, &AppStart::onCloseRequested);

    // The screens.
    try {
        if (m_host) {
            m_mailApp = MailApp::fill(m_host, *m_services);
            if (m_tray) {
                // The tray's first menu was built in the catalogue of before the first language
                // choice; with no account and no settings change nothing else would rebuild it.
                detach(m_tray->setUnread(m_services->mailbox().allInboxesUnread()));
            }
        }
    } catch (...) {
        failure = Failure::other;
    }
    if (failure) {
        const QString noPath;
        QCoro::Task<void> failing = fail(*failure, noPath);
        co_await std::move(failing);
        co_return false;
    }

    report(true);
    detach(m_services->schedule().start());
    co_return true;
}

QCoro::Task<void> AppStart::setupTray()
{
    if (!m_window)
        co_return;
    AppServices &services = *m_services;
    TrayCallbacks callbacks;
    callbacks.onCheckMail = [&services]() { return services.mailbox().refresh(); };
    callbacks.onCompose = [&services]() -> QCoro::Task<void> {
        QPointer<PageStack> stack = services.navigatorKey().current();
        if (!stack)
            co_return;
        co_await ComposeUi::newMessage(stack);
    };
    callbacks.onTrayHint = [&services]() -> QCoro::Task<void> {
        auto *local = dynamic_cast<LocalNotifier *>(&services.notifier());
        if (!local)
            co_return;
        const AppLocalizations &l10n = L10n::current();
        const QString title = l10n.text(texts::trayHintTitle);
        const QString body = l10n.text(texts::trayHintBody);
        QCoro::Task<void> showing = local->showInfo(title, body);
        co_await std::move(showing);
    };
    callbacks.onBeforeExit = [this]() { return m_exit->run(); };
    callbacks.onExit = [this](int code) { m_world->endLoop(code); };

    std::unique_ptr<AppTray> tray;
    try {
        tray = m_world->tray(services.settings(), *m_window, std::move(callbacks));
    } catch (...) {
    }
    if (!tray)
        co_return;
    const QPointer<AppStart> self(this);
    bool ready = false;
    try {
        co_await tray->init();
        ready = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!ready) {
        // No tray this time: no window hook, no listeners, the autostart entry left as it is.
        try {
            tray->dispose();
        } catch (...) {
        }
        co_return;
    }
    m_tray = std::move(tray);
    AppTray *shown = m_tray.get();
    services.router().setShowWindow([shown]() { shown->showWindow(); });
    MailboxService *mailbox = &services.mailbox();
    connect(mailbox, &MailboxService::changed, this,
            [shown, mailbox]() { detach(shown->setUnread(mailbox->allInboxesUnread())); });
    // After the screens' own listener has switched the language of L10n::current().
    connect(&services.settings(), &AppSettings::changed, this, [this, mailbox]() {
        QTimer::singleShot(0, this, [this, mailbox]() {
            if (m_tray)
                detach(m_tray->setUnread(mailbox->allInboxesUnread()));
        });
    });

    if (services.hasAutostart()) {
        AutostartController &autostart = services.autostart();
        try {
            const bool enabled = co_await autostart.isEnabled();
            if (!self)
                co_return;
            const bool wanted = services.settings().autostart();
            if (enabled != wanted)
                co_await autostart.setEnabled(wanted);
        } catch (...) {
        }
    }
}

QCoro::Task<void> AppStart::fail(Failure failure, QString path)
{
    const QPointer<AppStart> self(this);
    std::optional<QLocale> chosen;
    if (m_services)
        chosen = m_services->settings().locale();
    else if (m_settings)
        chosen = m_settings->locale();
    const QLocale language = L10n::appLanguage(chosen);
    const AppLocalizations &l10n = lookupAppLocalizations(language);
    const QString text = startErrorText(l10n, failure, path);

    // What was opened is closed before the user is told; the files stay as they are.
    try {
        if (m_services)
            co_await m_services->store().close();
        else if (m_store)
            co_await m_store->close();
    } catch (...) {
    }
    if (!self)
        co_return;
    try {
        const QString language = l10n.localeName();
        QCoro::Task<void> showing = m_world->showStartError(text, language);
        co_await std::move(showing);
    } catch (...) {
    }
    if (!self)
        co_return;
    report(false);
}

void AppStart::onCloseRequested(CloseRequest *request)
{
    if (request->isCancelled())
        return;
    // The exit path ends the loop itself once the store is closed.
    request->cancel();
    detach(quit());
}

QCoro::Task<void> AppStart::quit()
{
    // Through the tray when there is one, so that it lets close requests through from now on;
    // its exit runs the exit path before it goes.
    const QPointer<AppStart> self(this);
    if (m_tray && !m_exit->isRunning() && !m_exit->isDone())
        co_await m_tray->exitApp();
    if (self)
        co_await m_exit->run();
}

// ---- the runner's entry ----

namespace {

struct Module {
    std::unique_ptr<AppStart> start;
};

void moduleQuit(void *context)
{
    auto *module = static_cast<Module *>(context);
    if (module && module->start)
        detach(module->start->quit());
}

QCoro::Task<void> runStart(AppStart *start)
{
    co_await start->start();
}

void moduleFinish(void *context)
{
    auto *module = static_cast<Module *>(context);
    delete module;
}

} // namespace

int startApp(const PelnorHost &host, PelnorModule &module)
{
    if (host.size < sizeof(PelnorHost) || host.version != PELNOR_HOST_VERSION
        || module.size < sizeof(PelnorModule) || !host.window)
        return 1;
    nameApplication();
    registerAppFonts();

    auto *context = new Module;
    void *hostContext = host.hostContext;
    auto started = host.started;
    context->start = std::make_unique<AppStart>(
        host.window, std::make_unique<StartupWorld>(), [hostContext, started](bool ok) {
            if (started)
                started(hostContext, ok ? 1 : 0);
        });
    module.moduleContext = context;
    module.quit = &moduleQuit;
    module.finish = &moduleFinish;
    // The start reports from the event loop, which the runner has not entered yet.
    AppStart *start = context->start.get();
    QTimer::singleShot(0, start, [start]() { detach(runStart(start)); });
    return 0;
}

} // namespace pelnor
