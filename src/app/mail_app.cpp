/*
 * Builds the root widget of the screens. It applies the light theme once per process, provides the
 * screen services to its subtree, wraps the page stack in the message shortcuts with the home page
 * as its root, attaches the navigator key to the stack, and applies the language now and on each
 * settings change. fill() then places the widget into the host window.
 */
#include "app/mail_app.h"

#include "app/app_services.h"
#include "app/qt_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"
#include "ui/shell/mail_home.h"
#include "ui/shell/mail_pages.h"
#include "ui/shell/mail_shortcuts.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QVBoxLayout>

namespace pelnor {

namespace {

void applyThemeOnce()
{
    // Stays false while the application object is not a QApplication, or there is none, so a later
    // construction tries again.
    static bool applied = false;
    if (applied)
        return;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        AppTheme::light().apply(*app);
        applied = true;
    }
}

} // namespace

MailApp::MailApp(AppServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_pages(new PageStack(this))
{
    setObjectName(QStringLiteral("app"));
    applyThemeOnce();
    m_services.screens().provideTo(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages->setObjectName(QStringLiteral("app.pages"));
    UiServices &screens = m_services.screens();
    // Around the page stack, so the message shortcuts reach every page.
    m_shortcuts = new MailShortcuts(m_pages, mail_pages::shortcutHooks(screens));
    m_shortcuts->setObjectName(QStringLiteral("app.shortcuts"));
    column->addWidget(m_shortcuts);
    auto *home = new MailHome(screens);
    m_pages->setRoot(home);
    m_services.navigatorKey().attach(m_pages);

    // A widget that retranslates on LanguageChange keeps its state; no page is rebuilt.
    connect(&m_services.settings(), &AppSettings::changed, this, &MailApp::applyLanguage);
    applyLanguage();
}

MailApp::~MailApp() = default;

void MailApp::applyLanguage()
{
    // Runs on every changed signal, not only on locale changes, so languageApplied is emitted even
    // when the language stays the same; useQtTexts returns early for an unchanged language.
    m_language = L10n::appLanguage(m_services.settings().locale());
    L10n::use(m_language);
    useQtTexts(m_language);
    Q_EMIT languageApplied();
}

MailApp *MailApp::fill(QWidget *host, AppServices &services)
{
    auto *app = new MailApp(services);
    // A QMainWindow takes the widget as its central widget; any other host has it appended to its
    // existing layout, or to a new zero-margin vertical layout when it has none.
    if (auto *window = qobject_cast<QMainWindow *>(host)) {
        window->setCentralWidget(app);
        return app;
    }
    QLayout *layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(app);
    return app;
}

} // namespace pelnor
