#pragma once
// The root of the screens inside the main window: the root page stack with the home page, the
// screen context for everything below it, the theme, and the language that follows the settings.

#include <QLocale>
#include <QWidget>

namespace pelnor {

class AppServices;
class MailShortcuts;
class PageStack;

class MailApp : public QWidget
{
    Q_OBJECT
public:
    // The services must outlive the widget. Applies the theme to the application once per process
    // and the language at once.
    explicit MailApp(AppServices &services, QWidget *parent = nullptr);
    ~MailApp() override;

    AppServices &services() const { return m_services; }
    PageStack &pages() const { return *m_pages; }
    MailShortcuts &shortcuts() const { return *m_shortcuts; }
    QLocale language() const { return m_language; }

    // Puts the widget into the host window as its whole content.
    static MailApp *fill(QWidget *host, AppServices &services);

Q_SIGNALS:
    // After every application of the language, switched or not.
    void languageApplied();

private:
    void applyLanguage();

    AppServices &m_services;
    PageStack *m_pages;
    MailShortcuts *m_shortcuts = nullptr;
    QLocale m_language;
};

} // namespace pelnor
