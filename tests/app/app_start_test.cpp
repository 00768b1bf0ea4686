// The start-up in-process over fakes: the order of its steps, what a missing notifier or tray
// leaves out, the autostart match, a failed start that says so and changes nothing, the one exit
// path on every way out, and the language following the settings.
#include "start_world.h"

#include "app/mail_app.h"
#include "l10n/frame_texts.h"
#include "l10n/l10n.h"
#include "l10n/startup_texts.h"
#include "notify/check_schedule.h"
#include "notify/local_notifier.h"
#include "support/event_loop.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"
#include "ui/shell/mail_shortcuts.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Russian is set in SetUp as the starting language, so a switch to English or German later in a
// test is a visible change.
const QLocale kEnglish(QLocale::English);
const QLocale kGerman(QLocale::German);
const QLocale kRussian(QLocale::Russian);

// Builds the tray menu's four labels in one language, in the order open, check mail, write, exit,
// for comparison with StartScene::menuLabels(), which already drops separators.
QStringList menuIn(const QLocale &language)
{
    const AppLocalizations &l10n = lookupAppLocalizations(language);
    return {l10n.text(texts::trayOpen), l10n.text(texts::trayCheckMail),
            l10n.text(texts::trayWrite), l10n.text(texts::trayExit)};
}

// The steps the start took, without the tray's own calls after it.
QStringList steps(const QStringList &log)
{
    // Only entries starting with "tray.setUnread" are dropped, because their count and place
    // depend on unread updates. "tray.init" and every other tray entry stay, so the order check
    // still sees the tray's init.
    QStringList out;
    for (const QString &entry : log) {
        if (!entry.startsWith(QLatin1String("tray.setUnread")))
            out.append(entry);
    }
    return out;
}

// Each test starts with page animations off and the language reset to Russian.
class StartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Page changes are not animated, so a pushed page can be checked without waiting for a
        // transition.
        PageStack::setAnimationsEnabled(false);
        // As in a fresh process: nothing has chosen a language yet.
        L10n::use(kRussian);
        // Runs pending events so the reset language is in place before the test builds anything.
        settle();
    }
};

} // namespace

TEST_F(StartTest, RunsItsStepsInOrderAndReportsBeforeTheCheckStarts)
{
    StartScene scene;
    StartedApp app(scene);
    // Both flags start at the opposite of the expected value, so the checks at the end fail if
    // onReport never ran.
    bool screensAtReport = false;
    bool checkAtReport = true;
    // Runs from the start's report callback, right after "started ok" is logged, and captures the
    // state at that moment.
    scene.onReport = [&] {
        screensAtReport = app.start.mailApp() != nullptr;
        checkAtReport = app.start.services()->schedule().applied().has_value();
    };
    ASSERT_TRUE(app.run());

    // "started ok" comes after "tray.init", so the report follows the tray's init. "autostart" is
    // only the controller being made; the match itself comes later, as the read count shows.
    EXPECT_EQ(steps(*scene.log),
              (QStringList{"window", "settings", "store", "notifier", "autostart", "services",
                           "tray", "tray.init", "started ok"}));
    EXPECT_EQ(scene.window->title(), QStringLiteral("PelnorMail"));
    EXPECT_EQ(scene.window->minimumSize(), QSize(360, 560));
    ASSERT_NE(app.start.mailApp(), nullptr);
    EXPECT_EQ(app.start.mailApp()->parentWidget(), &app.host);
    EXPECT_TRUE(app.start.services()->schedule().applied().has_value());
    // The navigator key resolves to the app's page stack.
    EXPECT_EQ(app.start.services()->navigatorKey().current(), &app.start.mailApp()->pages());
    // The page stack is a child of the shortcuts widget, so the shortcuts sit above every page.
    EXPECT_EQ(app.start.mailApp()->pages().parentWidget(),
              static_cast<QWidget *>(&app.start.mailApp()->shortcuts()));
    // The top page reaches the screens' services through UiServices::find on the widget tree.
    EXPECT_EQ(UiServices::find(app.start.mailApp()->pages().top()), &app.start.services()->screens());
    // Autostart matched to the setting after the tray started: both off, nothing written.
    EXPECT_EQ(scene.autostart->reads, 1);
    EXPECT_EQ(scene.autostart->writes, 0);
    EXPECT_TRUE(screensAtReport);
    // The check schedule is not yet applied when the report fires, but it is by the time run()
    // returns. So the report comes before the check starts.
    EXPECT_FALSE(checkAtReport);
}

TEST_F(StartTest, WithoutNotificationsThereIsNoLaunchTapAndNoTrayHint)
{
    // hints is the number of notifications expected after the first close: one with a notifier,
    // none when creating it throws.
    struct Case {
        bool failNotifier;
        int hints;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failNotifier ? "no notifier" : "notifier");
        StartScene scene;
        scene.failNotifier = c.failNotifier;
        // A launch payload is given in both cases. Only a LocalNotifier can surface it as a launch
        // tap.
        scene.launchPayload = QStringLiteral("{\"a\":\"nobody\"}");
        StartedApp app(scene);
        ASSERT_TRUE(app.run());
        Notifier &notifier = app.start.services()->notifier();
        // When createNotifier throws, services still hold a Notifier, but not a LocalNotifier.
        EXPECT_EQ(dynamic_cast<LocalNotifier *>(&notifier) == nullptr, c.failNotifier);
        if (auto *local = dynamic_cast<LocalNotifier *>(&notifier))
            EXPECT_TRUE(local->launchTap().has_value());

        // The first close hides the window into the tray and says so once.
        scene.window->show();
        // false means the close was refused: the window stays in the process, hidden to the tray.
        EXPECT_FALSE(scene.window->requestClose());
        // The hint counts as shown even with no notifier to show it, so it is not tried again.
        EXPECT_TRUE(app.start.services()->settings().trayHintShown());
        settle();
        EXPECT_EQ(scene.shown->size(), c.hints);
        if (c.hints) {
            EXPECT_EQ(scene.shown->first().slot, LocalNotifier::kInfoSlot);
            EXPECT_EQ(scene.shown->first().title, L10n::current().text(texts::trayHintTitle));
        }
        // No exit was started by hiding to the tray.
        EXPECT_TRUE(scene.endCodes.isEmpty());
    }
}

TEST_F(StartTest, AFailedTrayLeavesOutItsListenersAndTheAutostartMatchAndACloseExits)
{
    StartScene scene;
    scene.failTrayInit = true;
    scene.autostartEnabled = true; // differs from the setting: a working tray would write
    StartedApp app(scene);
    ASSERT_TRUE(app.run());
    EXPECT_EQ(app.start.tray(), nullptr);
    // With the tray's init failed, autostart is never even read.
    EXPECT_EQ(scene.autostart->reads, 0);
    EXPECT_EQ(scene.autostart->writes, 0);

    // Clears the log so only calls made after the start are counted.
    scene.log->clear();
    // A mailbox change and a notifications-setting change would reach the tray's listeners. With
    // the tray failed, no "tray." entry may appear.
    Q_EMIT app.start.services()->mailbox().changed();
    app.start.services()->settings().setNotificationsOn(false);
    settle();
    EXPECT_EQ(scene.log->filter(QStringLiteral("tray.")), QStringList{});

    // Nobody keeps the window: the close ends the program through the exit path.
    scene.window->show();
    // The close is still refused here, but the exit path is started and ends the loop on its own.
    EXPECT_FALSE(scene.window->requestClose());
    // Polls, because the exit path finishes asynchronously.
    ASSERT_TRUE(eventually([&] { return !scene.endCodes.isEmpty(); }));
    EXPECT_EQ(scene.endCodes, QList<int>{0});
    // The exit path closed the store.
    EXPECT_FALSE(app.start.services()->store().isOpen());
}

TEST_F(StartTest, AutostartIsMatchedToTheSettingAndItsFailureIgnored)
{
    // setting is the saved autostart choice, registered is what the fake reports, and fails makes
    // its reads and writes throw. Traced: on/unregistered writes once to on; off/registered writes
    // once to off; on/registered matches and writes nothing; a failing read leaves it off and the
    // start still succeeds.
    struct Case {
        bool setting;
        bool registered;
        bool fails;
        int writes;
        bool after;
    } cases[] = {
        {true, false, false, 1, true},
        {false, true, false, 1, false},
        {true, true, false, 0, true},
        {true, false, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.setting << c.registered << c.fails);
        StartScene scene;
        {
            // Written through the same store the start will load, and flushed so the start reads
            // it.
            auto settings = syncWait(AppSettings::load(scene.settingsStore));
            settings->setAutostart(c.setting);
            syncWait(settings->flush());
        }
        scene.autostartEnabled = c.registered;
        scene.failAutostart = c.fails;
        StartedApp app(scene);
        ASSERT_TRUE(app.run());
        // Exactly one read in each case, including the failing one.
        EXPECT_EQ(scene.autostart->reads, 1);
        EXPECT_EQ(scene.autostart->writes, c.fails ? 0 : c.writes);
        EXPECT_EQ(scene.autostart->enabled, c.after);
    }
}

TEST_F(StartTest, TheTrayMenuFollowsTheFirstLanguageChoiceWithNoAccount)
{
    StartScene scene;
    StartedApp app(scene);
    ASSERT_TRUE(app.run());
    settle();
    // With no saved locale, the menu must match the language the app picks by default.
    const QLocale language = L10n::appLanguage(std::nullopt);
    EXPECT_EQ(scene.menuLabels(), menuIn(language));
}

TEST_F(StartTest, ChangingTheLanguageRelabelsAnOpenPageAndTheTrayMenuAndKeepsWhatWasTyped)
{
    StartScene scene;
    StartedApp app(scene);
    ASSERT_TRUE(app.run());
    AppSettings &settings = app.start.services()->settings();
    // Switches to English and settles first, so the page built next starts in English.
    settings.setLocale(kEnglish);
    settle();

    // A page that retranslates as every screen does.
    class Page : public QWidget
    {
    public:
        Page()
        {
            auto *column = new QVBoxLayout(this);
            label = new QLabel;
            field = new QLineEdit;
            column->addWidget(label);
            column->addWidget(field);
            retranslate();
        }
        void retranslate() { label->setText(L10n::current().text(texts::trayOpen)); }
        QLabel *label;
        QLineEdit *field;

    protected:
        void changeEvent(QEvent *event) override
        {
            if (event->type() == QEvent::LanguageChange)
                retranslate();
            QWidget::changeEvent(event);
        }
    };
    auto *page = new Page;
    app.start.mailApp()->pages().push(page);
    // Typed text that must survive the switch, which shows the page is relabelled and not rebuilt.
    page->field->setText(QStringLiteral("half a sentence"));
    EXPECT_EQ(page->label->text(), QStringLiteral("Open"));

    settings.setLocale(kGerman);
    // Polled, because the language change arrives through events.
    ASSERT_TRUE(eventually([&] { return page->label->text() == QStringLiteral("Öffnen"); }));
    EXPECT_EQ(page->field->text(), QStringLiteral("half a sentence"));
    // The page stack was not reset by the switch.
    EXPECT_EQ(app.start.mailApp()->pages().top(), page);
    ASSERT_TRUE(eventually([&] { return scene.menuLabels() == menuIn(kGerman); }));
    // Qt's own texts for standard controls follow too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    settings.setLocale(kEnglish);
    settle();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(StartTest, AFailedStartSaysWhyInTheUsersLanguageAndChangesNothing)
{
    // chosen is the locale saved before the start; shownIn is the language the error must be shown
    // in.
    struct Case {
        const char *name;
        QByteArray fileBytes; // a file at the database path
        bool directory;       // or a directory there
        bool failSettings;
        std::optional<QLocale> chosen;
        const CatalogueText *sentence;
        QLocale shownIn;
    };
    // The garbage case has German saved and expects German. The directory and settings cases have
    // nothing saved and expect the default language. In the settings case the load throws, so no
    // saved choice could be read at all.
    const Case cases[] = {
        {"garbage", QByteArray("this is not a database, only text\n").repeated(50), false, false,
         kGerman, &texts::startupDatabase, kGerman},
        {"directory", {}, true, false, std::nullopt, &texts::startupDatabase,
         L10n::appLanguage(std::nullopt)},
        {"settings", {}, false, true, std::nullopt, &texts::startupSettings,
         L10n::appLanguage(std::nullopt)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartScene scene;
        scene.failSettings = c.failSettings;
        if (c.chosen) {
            auto settings = syncWait(AppSettings::load(scene.settingsStore));
            settings->setLocale(c.chosen);
            syncWait(settings->flush());
        }
        if (c.directory)
            ASSERT_TRUE(QDir().mkpath(scene.dbPath()));
        if (!c.fileBytes.isEmpty()) {
            QFile file(scene.dbPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.fileBytes);
        }
        StartedApp app(scene);
        EXPECT_FALSE(app.run());
        // The failed report is the last entry, so the error box came before it.
        EXPECT_EQ(scene.log->last(), QStringLiteral("started failed"));
        // Filtering on "tray" catches "tray", "tray.init" and every other tray entry.
        EXPECT_EQ(scene.log->filter(QStringLiteral("tray")), QStringList{});
        EXPECT_EQ(app.start.mailApp(), nullptr);
        ASSERT_EQ(scene.errors.size(), 1);
        const AppLocalizations &l10n = lookupAppLocalizations(c.shownIn);
        EXPECT_TRUE(scene.errors.first().startsWith(l10n.text(*c.sentence)))
            << scene.errors.first().toStdString();
        // The language passed with the error is the catalogue's locale name.
        EXPECT_EQ(scene.errorLanguages.first(), l10n.localeName());
        // A database failure names the path in native form. A settings failure happens before
        // "store" is logged, so no store is made.
        if (c.sentence == &texts::startupDatabase)
            EXPECT_TRUE(scene.errors.first().contains(QDir::toNativeSeparators(scene.dbPath())));
        else
            EXPECT_EQ(scene.log->filter(QStringLiteral("store")), QStringList{});

        // Nothing stored changed: the file is as it was, nothing new beside it.
        if (!c.fileBytes.isEmpty()) {
            QFile file(scene.dbPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.fileBytes);
        }
        EXPECT_EQ(QFileInfo(scene.dbPath()).isDir(), c.directory);
        // No write-ahead journal was created beside the path.
        EXPECT_FALSE(QFile::exists(scene.dbPath() + QStringLiteral("-wal")));
    }
}

TEST_F(StartTest, TheErrorBoxNarrowsToANarrowWindowWithTheWholePathAndWidensAgain)
{
    // A long path with many separators, long enough to need breaking in a narrow box.
    const QString path = QStringLiteral("/home/anna/.local/share/Pelnor/PelnorMail/mail.db");
    // Built for a database failure in German, as the start would build it.
    const QString text = startErrorText(lookupAppLocalizations(kGerman), StartFailure::database, path);
    QWidget window;
    window.resize(760, 420);
    window.show();
    QWidget *box = makeStartErrorBox(text, &window);
    // Non-modal, so showing the box does not block the test.
    box->setWindowModality(Qt::NonModal);
    box->show();
    settle();
    // The label is found by the object name QMessageBox gives its text label.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // The width in the wide window, used later to check that the box widens back.
    const int styleWidth = box->width();
    EXPECT_EQ(label->text(), text);
    // For 264 and 320 the box must stay within the window less 16, that is at most 248 and 304.
    for (const int width : {264, 320}) {
        window.resize(width, 420);
        settle();
        EXPECT_LE(box->width(), width - 16) << width;
        // The path breaks after its separators, each piece whole, nothing left out.
        EXPECT_EQ(label->text().remove(u'\n'), QString(text).remove(u'\n')) << width;
        EXPECT_LE(label->geometry().right(), box->width()) << width;
        // The label is tall enough for its wrapped text at its width.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << width;
    }
    window.resize(760, 420);
    settle();
    // Widening restores the original width and the unbroken text.
    EXPECT_EQ(box->width(), styleWidth);
    EXPECT_EQ(label->text(), text);
    delete box;
}

TEST_F(StartTest, EveryWayOutRunsTheExitStepsAndEndsWithZero)
{
    // The three ways out: the tray menu's exit entry, a close with close-to-tray off, and quit()
    // on the start.
    enum class Way { trayExit, closeWithoutTrayClosing, runnerQuit };
    for (const Way way : {Way::trayExit, Way::closeWithoutTrayClosing, Way::runnerQuit}) {
        SCOPED_TRACE(int(way));
        StartScene scene;
        StartedApp app(scene);
        ASSERT_TRUE(app.run());
        AppSettings &settings = app.start.services()->settings();
        // Close-to-tray is off only in the close case, so that close exits instead of hiding.
        settings.setCloseToTray(way != Way::closeWithoutTrayClosing);
        // Flushed now, so this change is not the write held below.
        syncWait(settings.flush());
        // A write held by a slow settings store must land before the store closes.
        scene.settingsStore->hold = true;
        settings.setNotificationsOn(false);
        // The write count before the exit, to show the held write lands later.
        const int written = scene.settingsStore->written;
        switch (way) {
        case Way::trayExit:
            ASSERT_TRUE(scene.traySystem->icon->contextMenu->click(
                L10n::current().text(texts::trayExit)));
            break;
        case Way::closeWithoutTrayClosing:
            scene.window->show();
            EXPECT_FALSE(scene.window->requestClose());
            break;
        case Way::runnerQuit:
            app.start.quit();
            break;
        }
        settle();
        // While the write is held, the store stays open and the loop keeps running, so the exit
        // path waits for the flush before closing.
        EXPECT_TRUE(app.start.services()->store().isOpen());
        EXPECT_TRUE(scene.endCodes.isEmpty());
        scene.settingsStore->hold = false;
        ASSERT_TRUE(eventually([&] { return !scene.endCodes.isEmpty(); }));
        // The held write went through before the loop ended.
        EXPECT_GT(scene.settingsStore->written, written);
        EXPECT_FALSE(app.start.services()->store().isOpen());
        EXPECT_EQ(scene.endCodes.first(), 0);
        // The tray icon is gone once the tray is disposed.
        EXPECT_TRUE(eventually([&] { return !scene.traySystem->icon; }));
        // A close arriving meanwhile is kept until the loop ends.
        EXPECT_FALSE(scene.window->requestClose());
    }
}
