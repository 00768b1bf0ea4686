/*
 * Tests AppSettings over two stores: an in-memory fake that logs each write and can delay or
 * refuse it, and the INI store on real files in a temporary folder. Each test loads through
 * loadFrom, changes values through the setters and waits on flush(). It then checks the getters,
 * the fake store's log and values, or the text of a copied INI file. Together the tests pin down
 * the defaults, how stored text is parsed, one notification and one write per real change, writes
 * in call order without overlap, and how a refused write is dropped.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_settings_store.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "support/sync_wait.h"

using namespace std::chrono_literals;

namespace pelnor {
namespace {

using test::FakeSettingsStore;
using test::syncWait;

// Blocks on the asynchronous load so each test can use the settings at once; the store is shared,
// so a test can keep its own pointer to inspect writes afterwards.
std::unique_ptr<AppSettings> loadFrom(std::shared_ptr<SettingsStore> store)
{
    return syncWait(AppSettings::load(std::move(store)));
}

TEST(AppSettings, FreshStoreGivesTheDefaults)
{
    auto settings = loadFrom(std::make_shared<FakeSettingsStore>());
    EXPECT_EQ(settings->interval(), CheckInterval::custom(15));
    EXPECT_TRUE(settings->notificationsOn());
    EXPECT_FALSE(settings->locale().has_value());
    EXPECT_TRUE(settings->closeToTray());
    EXPECT_FALSE(settings->autostart());
    EXPECT_FALSE(settings->trayHintShown());
    EXPECT_FALSE(settings->loadRemoteImages());
    // With no collapsed list stored, every account id reads as expanded.
    EXPECT_FALSE(settings->isAccountCollapsed(QStringLiteral("a1")));
    EXPECT_TRUE(settings->signatures().isEmpty());
    EXPECT_FALSE(settings->defaultSignatureId().has_value());
    EXPECT_TRUE(settings->signatureByAccount().isEmpty());
    // Loading writes nothing back, so a fresh load leaves no write pending.
    EXPECT_FALSE(settings->hasPendingWrites());
}

// Every key is written to an INI file and read back from disk by a second load. The file is
// copied first, so the second load parses the text on disk and not Qt's in-process cache of it.
TEST(AppSettings, EveryKeySurvivesARoundTripThroughTheIniFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The app subfolder does not exist yet, so the store has to create it on the first write.
    const QString path = dir.filePath(QStringLiteral("app/settings.ini"));
    auto settings = loadFrom(std::make_shared<IniSettingsStore>(path));

    // 5000 lies outside the presets of 1, 5, 15, 30 and 60 minutes, so this checks that a custom
    // value survives as its number.
    settings->setInterval(CheckInterval::custom(5000));
    settings->setNotificationsOn(false);
    // Only the language is compared after reload, since the locale is stored as its language
    // alone, as the log test below shows with "ru" for ru_RU.
    settings->setLocale(QLocale(QStringLiteral("zh_TW")));
    settings->setCloseToTray(false);
    settings->setAutostart(true);
    settings->setTrayHintShown(true);
    settings->setLoadRemoteImages(true);
    // Toggled out of alphabetical order; the write-order test below shows the stored list kept
    // sorted.
    settings->toggleAccountCollapsed(QStringLiteral("b2"));
    settings->toggleAccountCollapsed(QStringLiteral("a1"));
    // The text holds a line break, quotes, at signs, a comma and non-Latin characters, all of
    // which an INI writer may have to escape; the name holds a comma as well.
    const MailSignature plain = settings->addSignature(QStringLiteral("Work, mostly"),
                                                       QStringLiteral("Ada\n\"Lovelace\" @@, 邮件 „x“"));
    const MailSignature chosen =
        settings->addSignature(QStringLiteral("@Invalid()"), QStringLiteral("Bye"), true);
    settings->setAccountSignature(QStringLiteral("acc-1"), chosen.id());
    // An empty id is kept as an explicit choice and reads back as an empty string, distinct from
    // an account with no entry, which reads as std::nullopt.
    settings->setAccountSignature(QStringLiteral("acc-2"), QString());
    // The INI store writes inside the setter, so a close at any moment loses nothing.
    EXPECT_FALSE(settings->hasPendingWrites());
    syncWait(settings->flush());

    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(path, copy));
    auto reloaded = loadFrom(std::make_shared<IniSettingsStore>(copy));
    EXPECT_EQ(reloaded->interval(), CheckInterval::custom(5000));
    EXPECT_FALSE(reloaded->notificationsOn());
    ASSERT_TRUE(reloaded->locale().has_value());
    EXPECT_EQ(reloaded->locale()->language(), QLocale::Chinese);
    EXPECT_FALSE(reloaded->closeToTray());
    EXPECT_TRUE(reloaded->autostart());
    EXPECT_TRUE(reloaded->trayHintShown());
    EXPECT_TRUE(reloaded->loadRemoteImages());
    EXPECT_TRUE(reloaded->isAccountCollapsed(QStringLiteral("a1")));
    EXPECT_TRUE(reloaded->isAccountCollapsed(QStringLiteral("b2")));
    // Signatures compare equal including their generated ids, so the ids themselves survive the
    // file.
    EXPECT_EQ(reloaded->signatures(), (QList<MailSignature>{plain, chosen}));
    EXPECT_EQ(reloaded->defaultSignatureId(), chosen.id());
    EXPECT_EQ(reloaded->accountSignatureChoice(QStringLiteral("acc-1")), chosen.id());
    EXPECT_EQ(reloaded->accountSignatureChoice(QStringLiteral("acc-2")), QString());

    // Manual is stored as -1, a single collapsed account survives as a list of one, and the
    // default key goes when there is no default.
    settings->setInterval(CheckInterval::manual());
    // b2 was collapsed, so this toggle expands it and leaves a1 as the only collapsed account.
    settings->toggleAccountCollapsed(QStringLiteral("b2"));
    settings->setDefaultSignatureId(std::nullopt);
    syncWait(settings->flush());
    const QString second = dir.filePath(QStringLiteral("second.ini"));
    ASSERT_TRUE(QFile::copy(path, second));
    auto again = loadFrom(std::make_shared<IniSettingsStore>(second));
    EXPECT_TRUE(again->interval().isManual());
    EXPECT_TRUE(again->isAccountCollapsed(QStringLiteral("a1")));
    EXPECT_FALSE(again->isAccountCollapsed(QStringLiteral("b2")));
    EXPECT_FALSE(again->defaultSignatureId().has_value());
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw text is read because a reload alone cannot show how manual is encoded or tell a
    // removed key from one stored empty.
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("interval_minutes=-1")));
    EXPECT_FALSE(text.contains(QStringLiteral("signature_default")));
}

// Stored values arrive as text, as from an INI file; text that does not parse as the expected type
// reads as if the key were absent, so the default applies.
TEST(AppSettings, StoredValuesAreReadAsTheirTypeOrElseAsAbsent)
{
    struct Case {
        const char *minutes;
        std::optional<int> expected; // none: manual
    };
    // Both 0 and -1 read as manual, surrounding spaces are trimmed so " 30 " gives 30, and "abc"
    // and the empty string fall back to the 15-minute default.
    const Case cases[] = {{"0", std::nullopt}, {"-1", std::nullopt}, {"5000", 5000},
                          {" 30 ", 30},        {"abc", 15},          {"", 15}};
    for (const Case &c : cases) {
        auto store = std::make_shared<FakeSettingsStore>();
        store->values.insert(QStringLiteral("interval_minutes"), QString::fromLatin1(c.minutes));
        auto settings = loadFrom(store);
        // Streaming c.minutes names the failing case in the report.
        EXPECT_EQ(settings->interval().minutes(), c.expected) << c.minutes;
    }

    auto store = std::make_shared<FakeSettingsStore>();
    store->values.insert(QStringLiteral("notifications_on"), QStringLiteral("false"));
    store->values.insert(QStringLiteral("close_to_tray"), QStringLiteral("maybe"));
    // "1" is accepted as true, while "maybe" above is not a boolean and leaves the default.
    store->values.insert(QStringLiteral("autostart"), QStringLiteral("1"));
    // A tag with a hyphen still parses; only its language is checked.
    store->values.insert(QStringLiteral("locale"), QStringLiteral("de-AT"));
    // A single string, not a list, reads as a list of one account.
    store->values.insert(QStringLiteral("collapsed_accounts"), QStringLiteral("only"));
    auto settings = loadFrom(store);
    EXPECT_FALSE(settings->notificationsOn());
    EXPECT_TRUE(settings->closeToTray()); // not a boolean: the default
    EXPECT_TRUE(settings->autostart());
    ASSERT_TRUE(settings->locale().has_value());
    EXPECT_EQ(settings->locale()->language(), QLocale::German);
    EXPECT_TRUE(settings->isAccountCollapsed(QStringLiteral("only")));

    // insert replaces the earlier value; an empty locale string, the form that
    // setLocale(std::nullopt) writes, reads back as no locale.
    store->values.insert(QStringLiteral("locale"), QString());
    EXPECT_FALSE(loadFrom(store)->locale().has_value());
}

// Each setter compares with the current value first: setting an equal value neither emits changed
// nor writes.
TEST(AppSettings, EachChangeNotifiesOnceAndWritesItsKeyOnce)
{
    auto store = std::make_shared<FakeSettingsStore>();
    auto settings = loadFrom(store);
    QSignalSpy changed(settings.get(), &AppSettings::changed);

    settings->setInterval(CheckInterval::custom(30));
    settings->setInterval(CheckInterval::custom(30));
    settings->setNotificationsOn(false);
    settings->setNotificationsOn(false);
    // The locale is kept by language alone and written as "ru", so ru_UA on the next line counts
    // as no change.
    settings->setLocale(QLocale(QStringLiteral("ru_RU")));
    settings->setLocale(QLocale(QStringLiteral("ru_UA"))); // the same language
    // Going from a locale to none is a change, and it writes an empty value rather than removing
    // the key, as the log shows.
    settings->setLocale(std::nullopt);
    settings->setLocale(std::nullopt);
    settings->setTrayHintShown(true);
    settings->setTrayHintShown(true);
    syncWait(settings->flush());

    // Five real changes: interval, notifications, locale to Russian, locale to none and the tray
    // hint.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(store->log, (QStringList{QStringLiteral("set interval_minutes=30"),
                                       QStringLiteral("set notifications_on=false"),
                                       QStringLiteral("set locale=ru"), QStringLiteral("set locale="),
                                       QStringLiteral("set tray_hint_shown=true")}));
}

// changed is emitted synchronously from the setter, after the value in memory is updated and
// before the write starts.
TEST(AppSettings, ListenersSeeTheNewValueBeforeAnythingIsWritten)
{
    auto store = std::make_shared<FakeSettingsStore>();
    auto settings = loadFrom(store);
    std::optional<bool> seenValue;
    // -1 marks that the slot never ran; 0 afterwards proves no write had started at emission,
    // since the fake store logs a write when it begins.
    qsizetype writesSeen = -1;
    QObject::connect(settings.get(), &AppSettings::changed, [&]() {
        seenValue = settings->autostart();
        writesSeen = store->log.size();
    });
    settings->setAutostart(true);
    EXPECT_EQ(seenValue, true);
    EXPECT_EQ(writesSeen, 0);
}

// A burst of changes against a store that takes time over each write: the writes reach the store
// one at a time, in the order of the changes, and flush() waits for all of them.
TEST(AppSettings, WritesRunInCallOrderWithoutOverlapAndFlushWaitsForThem)
{
    auto store = std::make_shared<FakeSettingsStore>();
    // With a delay each write suspends, so later setters run while earlier writes are still in
    // progress, which is what makes overlap possible at all.
    store->writeDelay = 5ms;
    auto settings = loadFrom(store);

    for (int minutes = 1; minutes <= 6; ++minutes) {
        settings->setInterval(CheckInterval::custom(minutes));
        // Odd minutes give true and even give false, so each call differs from the last and
        // writes; minute 6 leaves autostart false.
        settings->setAutostart(minutes % 2 == 1);
    }
    settings->toggleAccountCollapsed(QStringLiteral("z"));
    settings->toggleAccountCollapsed(QStringLiteral("a"));
    // The writes are still waiting on their delay, unlike the INI store above, which writes inside
    // the setter.
    EXPECT_TRUE(settings->hasPendingWrites());

    syncWait(settings->flush());
    EXPECT_FALSE(settings->hasPendingWrites());
    // A maximum of 1 in flight means each write began only after the previous one ended.
    EXPECT_EQ(store->maxInFlight, 1);
    QStringList expected;
    for (int minutes = 1; minutes <= 6; ++minutes) {
        expected.append(QStringLiteral("set interval_minutes=%1").arg(minutes));
        expected.append(QStringLiteral("set autostart=%1")
                            .arg(minutes % 2 == 1 ? QStringLiteral("true") : QStringLiteral("false")));
    }
    expected.append(QStringLiteral("set collapsed_accounts=[z]"));
    // The collapsed list is written sorted, so "a" comes before "z" although it was toggled later.
    expected.append(QStringLiteral("set collapsed_accounts=[a,z]"));
    EXPECT_EQ(store->log, expected);
    // The values map holds the last write of each key: 6 minutes and autostart false.
    EXPECT_EQ(store->values.value(QStringLiteral("interval_minutes")).toInt(), 6);
    EXPECT_FALSE(store->values.value(QStringLiteral("autostart")).toBool());

    // Nothing pending: flush completes at once.
    syncWait(settings->flush(), 1);
}

// A write the store refuses is not retried: memory keeps the new value, the store keeps what it
// had, and writes queued behind it still run.
TEST(AppSettings, AFailedWriteIsDroppedAndTheNextWriteOfTheKeyStoresIt)
{
    auto store = std::make_shared<FakeSettingsStore>();
    store->writeDelay = 1ms;
    store->failOnceKeys.insert(QStringLiteral("notifications_on"));
    auto settings = loadFrom(store);

    settings->setNotificationsOn(false);
    settings->setCloseToTray(false);
    syncWait(settings->flush());
    EXPECT_FALSE(settings->notificationsOn());
    // The refused write left the key absent, while close_to_tray, queued after it, still reached
    // the store.
    EXPECT_FALSE(store->values.contains(QStringLiteral("notifications_on")));
    EXPECT_FALSE(store->values.value(QStringLiteral("close_to_tray")).toBool());

    // The value is already false in memory, so setting false again would write nothing; going to
    // true and back forces a fresh write of false.
    settings->setNotificationsOn(true);
    settings->setNotificationsOn(false);
    syncWait(settings->flush());
    EXPECT_FALSE(store->values.value(QStringLiteral("notifications_on")).toBool());
}

TEST(IniSettingsStore, AFileThatCannotBeWrittenFailsTheWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file where the folder should be: no permission trick, so it holds for root too.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path runs through a plain file as though it were a folder, so neither the folder nor the
    // file can be created.
    IniSettingsStore store(blocker + QStringLiteral("/settings.ini"));
    // The failure surfaces from the awaited task as std::runtime_error, the same type the fake
    // store throws.
    EXPECT_THROW(syncWait(store.setValue(QStringLiteral("autostart"), true)), std::runtime_error);

    // Once the path is usable again, writes succeed.
    ASSERT_TRUE(QFile::remove(blocker));
    // The same store object writes once the blocker is gone, creating the folder, so it keeps no
    // failed state.
    EXPECT_NO_THROW(syncWait(store.setValue(QStringLiteral("autostart"), true)));
    EXPECT_EQ(store.value(QStringLiteral("autostart")).toBool(), true);
}

} // namespace
} // namespace pelnor
