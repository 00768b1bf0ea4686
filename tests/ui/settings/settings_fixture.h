#pragma once
// A window with the screen context over real settings in a temporary folder (restartable), the
// sample mailbox's other services, a page stack whose root holds the settings button, and a
// notifier that records its permission requests.

#include "l10n/l10n.h"
#include "notify/notifier.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"
#include "ui/settings/settings_button.h"
#include "ui/settings/settings_screen.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor::test {

class RecordingNotifier final : public Notifier
{
    Q_OBJECT
public:
    int permissionRequests = 0;
    QCoro::Task<void> showNewMail(Account, QList<MessageRow>) override { co_return; }
    QCoro::Task<bool> requestPermission() override
    {
        ++permissionRequests;
        co_return false;
    }
};

class SettingsFixture : public ::testing::Test
{
protected:
    SettingsFixture()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        load();
    }

    ~SettingsFixture() override
    {
        window.reset();
        L10n::use(QLocale(QLocale::English));
    }

    QString settingsFile() const { return m_dir.path() + QStringLiteral("/settings.ini"); }

    // Settings and screen context over the settings file as it is now, in a fresh window.
    void load()
    {
        settings = syncWait(AppSettings::load(std::make_shared<IniSettingsStore>(settingsFile())));
        services = std::make_unique<UiServices>(*settings, data.temp.store(), data.accounts,
                                                data.authenticator, data.engine, data.actions,
                                                data.selection, data.mailbox);
        services->provide<Notifier>(notifier);
        window = std::make_unique<QWidget>();
        services->provideTo(window.get());
        window->resize(800, 900);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(window.get());
        column->addWidget(stack);
        auto *home = new QWidget;
        auto *homeColumn = new QVBoxLayout(home);
        gear = new SettingsButton(Qt::black);
        homeColumn->addWidget(gear);
        stack->setRoot(home);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // As quitting and starting again: every write lands, then everything is read afresh.
    void restart()
    {
        syncWait(settings->flush());
        window.reset();
        services.reset();
        settings.reset();
        load();
    }

    // Opens the settings page from the gear.
    SettingsScreen *openPage()
    {
        QTest::mouseClick(gear, Qt::LeftButton);
        auto *page = qobject_cast<SettingsScreen *>(stack->top());
        EXPECT_NE(page, nullptr);
        return page;
    }

    template<typename T = QWidget>
    T *key(const QString &name)
    {
        return byKey<T>(window.get(), name);
    }

    SampleData data;
    RecordingNotifier notifier;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<UiServices> services;
    std::unique_ptr<QWidget> window;
    PageStack *stack = nullptr;
    SettingsButton *gear = nullptr;

private:
    QTemporaryDir m_dir;
};

} // namespace pelnor::test
