// The settings page as a user meets it: the check interval's chips and own-minutes row, the
// switches, the language choice and a language switch while typing, the about page, and every
// change still there after a restart.

#include "l10n/settings_texts.h"
#include "settings_fixture.h"
#include "ui/common/chip.h"
#include "ui/common/form_field.h"
#include "ui/common/switch_row.h"
#include "ui/settings/about_screen.h"
#include "ui/theme/app_theme.h"
#include "ui/common/asset_picture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>

namespace pelnor {
namespace {

using test::settle;
using test::waitUntil;

// Helpers that find the check-interval widgets through their object keys, using the fixture's key
// lookup on the current window.
class SettingsPage : public test::SettingsFixture
{
protected:
    Chip *chip(const QString &suffix) { return key<Chip>(QStringLiteral("settings.interval.") + suffix); }
    QLineEdit *customField() { return key<QLineEdit>(QStringLiteral("settings.interval.customField")); }
    // The field sits inside a FormField (see customFormField), and that form field's parent is the
    // row the page shows and hides.
    QWidget *customRow() { return customField()->parentWidget()->parentWidget(); }
    QLabel *currentLine() { return key<QLabel>(QStringLiteral("settings.interval.current")); }
    // qobject_cast gives null if the field's parent is not a FormField.
    FormField *customFormField() { return qobject_cast<FormField *>(customField()->parentWidget()); }

    // The keys of the interval chips that are selected.
    QStringList selectedChips()
    {
        QStringList selected;
        // Checks every interval chip in a fixed order, so the result can be compared directly with
        // a one-item list such as {"custom"}.
        for (const char *suffix : {"1", "5", "15", "30", "60", "manual", "custom"}) {
            if (chip(QString::fromLatin1(suffix))->isChecked())
                selected.append(QString::fromLatin1(suffix));
        }
        return selected;
    }

    // Replaces the field's text the way a user would. Select-all plus Backspace empties it, then
    // each character arrives as a key event, so the field's own input handling runs.
    void type(const QString &text)
    {
        QLineEdit *field = customField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Clicks the switch's toggle widget rather than the row itself.
    void clickSwitch(const QString &name) { QTest::mouseClick(key<SwitchRow>(name)->toggle(), Qt::LeftButton); }
};

TEST_F(SettingsPage, AStoredOwnIntervalOpensWithItsRowAndLine)
{
    // Stored before the page opens, so the page has to show the value it reads when it is built.
    settings->setInterval(CheckInterval::custom(45));
    openPage();
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("custom")});
    EXPECT_TRUE(customRow()->isVisible());
    EXPECT_EQ(customField()->text(), QStringLiteral("45"));
    EXPECT_TRUE(currentLine()->isVisible());
    EXPECT_EQ(currentLine()->text(), QStringLiteral("Every 45 min"));
}

TEST_F(SettingsPage, ManualSelectsManuallyWithTheRowClosed)
{
    settings->setInterval(CheckInterval::manual());
    openPage();
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("manual")});
    EXPECT_FALSE(customRow()->isVisible());
    EXPECT_EQ(chip(QStringLiteral("manual"))->text(), QStringLiteral("Manually"));
    EXPECT_EQ(chip(QStringLiteral("5"))->text(), QStringLiteral("Every 5 min"));
    // Opening the row shows an empty field: manual is a preset.
    QTest::mouseClick(chip(QStringLiteral("custom")), Qt::LeftButton);
    EXPECT_TRUE(customRow()->isVisible());
    EXPECT_EQ(customField()->text(), QString());
    EXPECT_FALSE(currentLine()->isVisible());
    EXPECT_TRUE(settings->interval().isManual());
}

// Each case pairs an input with the expected minutes, or nullopt when the text must be rejected.
// For example, " 90 " is trimmed to 90, "00090" is five digits and gives 90, "123456" and "000000"
// are six characters and fail, and "1 5" fails on its inner space.
TEST(ParseCustomInterval, TakesOneToFiveAsciiDigitsFromOneTo1440)
{
    const struct {
        const char *text;
        std::optional<int> minutes;
    } cases[] = {
        {" 90 ", 90}, {"00090", 90}, {"1", 1}, {"1440", 1440}, {"\t7\n", 7},
        {"0", std::nullopt}, {"1441", std::nullopt}, {"-5", std::nullopt},
        {"1.5", std::nullopt}, {"123456", std::nullopt}, {"", std::nullopt},
        {"   ", std::nullopt}, {"+5", std::nullopt}, {"1 5", std::nullopt},
        {"000000", std::nullopt}, {"\xef\xbc\x99\xef\xbc\x90", std::nullopt}, // full-width 90
        {"\xd9\xa9\xd9\xa0", std::nullopt},                                  // Arabic-Indic 90
    };
    for (const auto &c : cases) {
        // Each input goes through QString::fromUtf8, so the multibyte cases reach the parser as
        // single non-ASCII characters.
        const std::optional<CheckInterval> parsed = parseCustomInterval(QString::fromUtf8(c.text));
        // Stops at the first case whose accept-or-reject result differs; streaming c.text into the
        // assertion puts the input in the failure message.
        ASSERT_EQ(parsed.has_value(), c.minutes.has_value()) << c.text;
        if (parsed)
            EXPECT_EQ(parsed->minutes(), c.minutes) << c.text;
    }
}

TEST_F(SettingsPage, EnterAndApplySetTheIntervalOrShowTheError)
{
    openPage();
    QTest::mouseClick(chip(QStringLiteral("custom")), Qt::LeftButton);
    // The padded input checks that the page trims the same way the parser does.
    type(QStringLiteral(" 90 "));
    // Return in the field applies the value just as the Apply button does.
    QTest::keyClick(customField(), Qt::Key_Return);
    EXPECT_EQ(settings->interval(), CheckInterval::custom(90));
    EXPECT_EQ(customFormField()->error(), QString());
    EXPECT_EQ(currentLine()->text(), QStringLiteral("Every 90 min"));

    // Each bad input, the empty one included, must show the range error and leave the stored
    // interval at 90 with the row still open.
    for (const char *bad : {"0", "1441", "1.5", ""}) {
        type(QString::fromLatin1(bad));
        QTest::mouseClick(key<QPushButton>(QStringLiteral("settings.interval.customApply")),
                          Qt::LeftButton);
        EXPECT_EQ(customFormField()->error(), QStringLiteral("Enter a whole number from 1 to 1440")) << bad;
        EXPECT_EQ(settings->interval(), CheckInterval::custom(90)) << bad;
        EXPECT_TRUE(customRow()->isVisible());
    }
    // A preset chip closes the row and clears the error.
    QTest::mouseClick(chip(QStringLiteral("30")), Qt::LeftButton);
    // The 30 chip's value compares equal to CheckInterval::custom(30), so presets and typed
    // minutes share one representation; only manual differs.
    EXPECT_EQ(settings->interval(), CheckInterval::custom(30));
    EXPECT_FALSE(customRow()->isVisible());
    QTest::mouseClick(chip(QStringLiteral("custom")), Qt::LeftButton);
    // Reopening the row after a preset shows no leftover error from the bad inputs.
    EXPECT_EQ(customFormField()->error(), QString());
}

TEST_F(SettingsPage, ApplyingAPresetValueKeepsTheRowOpenUntilTheNextStart)
{
    settings->setInterval(CheckInterval::custom(45));
    openPage();
    // The page opens with the row showing 45 because a non-preset value is stored, so the field
    // can be typed into without clicking the custom chip.
    type(QStringLiteral("15"));
    QTest::mouseClick(key<QPushButton>(QStringLiteral("settings.interval.customApply")),
                      Qt::LeftButton);
    // Applying 15 from the field stores the same value the 15 chip would, yet the custom chip
    // stays selected for the rest of this visit.
    EXPECT_EQ(settings->interval(), CheckInterval::custom(15));
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("custom")});
    EXPECT_TRUE(customRow()->isVisible());
    EXPECT_FALSE(currentLine()->isVisible()); // 15 is a preset

    // After a reload, the stored 15 is matched to its preset chip and the row starts closed.
    restart();
    openPage();
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("15")});
    EXPECT_FALSE(customRow()->isVisible());
}

TEST_F(SettingsPage, TappingTheSelectedPresetChangesNothing)
{
    openPage();
    // Counts changed emissions from this point on. The 15 chip is already the stored choice, so
    // clicking it must emit none; manual then emits exactly one.
    QSignalSpy changes(settings.get(), &AppSettings::changed);
    QTest::mouseClick(chip(QStringLiteral("15")), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("15")});
    QTest::mouseClick(chip(QStringLiteral("manual")), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(selectedChips(), QStringList{QStringLiteral("manual")});
    EXPECT_TRUE(settings->interval().isManual());
}

TEST_F(SettingsPage, TurningNotificationsOnAsksForPermissionOnce)
{
    openPage();
    const QString name = QStringLiteral("settings.notifications");
    // Notifications start on, so the first click turns them off and the second turns them back on.
    ASSERT_TRUE(key<SwitchRow>(name)->isChecked());
    clickSwitch(name);
    EXPECT_FALSE(settings->notificationsOn());
    // Turning the switch off never asks for permission.
    EXPECT_EQ(notifier.permissionRequests, 0);
    clickSwitch(name);
    EXPECT_TRUE(settings->notificationsOn());
    // The request is asynchronous, so this polls until it arrives. The settle that follows shows
    // that no second request comes after it.
    EXPECT_TRUE(waitUntil([&] { return notifier.permissionRequests == 1; }));
    settle();
    EXPECT_EQ(notifier.permissionRequests, 1);
    // The refused permission changes nothing here.
    EXPECT_TRUE(key<SwitchRow>(name)->isChecked());
}

TEST_F(SettingsPage, SwitchesStoreTheirSettingsAndFollowChanges)
{
    openPage();
    // Each click flips the switch from its starting state, so images starts off and ends on, and
    // close-to-tray starts on and ends off.
    clickSwitch(QStringLiteral("settings.images"));
    clickSwitch(QStringLiteral("settings.closeToTray"));
    EXPECT_TRUE(settings->loadRemoteImages());
    EXPECT_FALSE(settings->closeToTray());
    // A change made elsewhere reaches the switch without writing it back.
    QSignalSpy changes(settings.get(), &AppSettings::changed);
    settings->setLoadRemoteImages(false);
    EXPECT_FALSE(key<SwitchRow>(QStringLiteral("settings.images"))->isChecked());
    // A count of 1 is the setter's own emission; a switch writing the value back would have made
    // it 2.
    EXPECT_EQ(changes.count(), 1);

    restart();
    EXPECT_FALSE(settings->loadRemoteImages());
    EXPECT_FALSE(settings->closeToTray());
    openPage();
    EXPECT_FALSE(key<SwitchRow>(QStringLiteral("settings.closeToTray"))->isChecked());
}

TEST_F(SettingsPage, WithoutAnAutostartControllerTheSwitchStoresTheSettingAlone)
{
    openPage();
    // The fixture provides no AutostartController, so the switch writes the setting directly.
    clickSwitch(QStringLiteral("settings.autostart"));
    // Polled, because the switch may store the value asynchronously even without a controller.
    EXPECT_TRUE(waitUntil([&] { return settings->autostart(); }));
    EXPECT_TRUE(key<SwitchRow>(QStringLiteral("settings.autostart"))->isChecked());
}

TEST_F(SettingsPage, LanguagesAreNamedInThemselvesAndSystemLanguageStoresNone)
{
    // Stored before opening, so the combo has to start on the German entry.
    settings->setLocale(QLocale(QLocale::German));
    openPage();
    auto *language = key<QComboBox>(QStringLiteral("settings.language"));
    QStringList names;
    for (int i = 0; i < language->count(); ++i)
        names.append(language->itemText(i));
    // The system entry comes first, followed by each language under its own name, so the list
    // reads the same whatever the current language is.
    EXPECT_EQ(names, (QStringList{QStringLiteral("System language"), QStringLiteral("Deutsch"),
                                  QStringLiteral("English"), QStringLiteral("Русский"),
                                  QStringLiteral("中文")}));
    EXPECT_EQ(language->currentText(), QStringLiteral("Deutsch"));

    language->setFocus();
    // From Deutsch at index 1, Down moves to English at index 2, which is stored as an English
    // locale.
    QTest::keyClick(language, Qt::Key_Down); // English
    EXPECT_EQ(settings->locale(), std::optional<QLocale>(QLocale(QLocale::English)));
    // Home jumps to index 0, the system entry, which stores no locale at all, as opposed to
    // storing the system's locale.
    QTest::keyClick(language, Qt::Key_Home);
    EXPECT_EQ(language->currentIndex(), 0);
    EXPECT_FALSE(settings->locale().has_value());

    restart();
    EXPECT_FALSE(settings->locale().has_value());
    openPage();
    EXPECT_EQ(key<QComboBox>(QStringLiteral("settings.language"))->currentIndex(), 0);
}

TEST_F(SettingsPage, ALanguageSwitchRetranslatesTheWholePageAndKeepsWhatWasTyped)
{
    SettingsScreen *page = openPage();
    QTest::mouseClick(chip(QStringLiteral("custom")), Qt::LeftButton);
    // "7x" is not a valid number, so Apply leaves an error on the field; both the typed text and
    // the error must survive the language switch.
    type(QStringLiteral("7x"));
    QTest::mouseClick(key<QPushButton>(QStringLiteral("settings.interval.customApply")),
                      Qt::LeftButton);
    // Adds a default signature so the signatures section also shows a Default chip that must be
    // retranslated.
    settings->addSignature(QStringLiteral("Work"), QStringLiteral("Anna"), true);

    L10n::use(QLocale(QLocale::German));
    // Lets the retranslation that L10n::use triggers run before anything is inspected.
    settle();

    EXPECT_EQ(customField()->text(), QStringLiteral("7x"));
    EXPECT_EQ(customFormField()->error(),
              QStringLiteral("Geben Sie eine ganze Zahl von 1 bis 1440 ein"));
    EXPECT_EQ(chip(QStringLiteral("5"))->text(), QStringLiteral("Alle 5 Min."));
    // No English text of the page is left anywhere on it (Windows reads the same in both).
    QSet<QString> english;
    // Gathers every catalogue text whose English and German forms differ. Identical pairs are left
    // out, since they would match correctly translated text.
    for (const CatalogueText &row : texts::kSettingsTexts) {
        if (QString::fromUtf8(row.en) != QString::fromUtf8(row.de))
            english.insert(QString::fromUtf8(row.en));
    }
    // Two further English texts are added to the set by hand.
    english.insert(QStringLiteral("Cancel"));
    english.insert(QStringLiteral("Back"));
    QStringList shown;
    // Collects what the page shows: label texts, button texts and tooltips, and the accessible
    // name of every descendant widget.
    for (QLabel *label : page->findChildren<QLabel *>())
        shown.append(label->text());
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        shown.append(button->text());
        shown.append(button->toolTip());
    }
    for (QWidget *widget : page->findChildren<QWidget *>())
        shown.append(widget->accessibleName());
    auto *language = key<QComboBox>(QStringLiteral("settings.language"));
    // The combo's items are neither labels nor buttons, so its first, translated item is checked
    // separately.
    shown.append(language->itemText(0));
    for (const QString &text : std::as_const(shown))
        EXPECT_FALSE(english.contains(text)) << text.toStdString();
    EXPECT_EQ(language->itemText(0), QStringLiteral("Systemsprache"));
    EXPECT_EQ(key<QLabel>(QStringLiteral("signatures.defaultChip.") + settings->signatures()[0].id())->text(),
              QStringLiteral("Standard"));
}

TEST_F(SettingsPage, EveryRowFitsTheNarrowestWindowAndAWideOneKeepsApplyBesideTheField)
{
    // The real stylesheet is applied, so the widths measured below include the theme's padding and
    // fonts.
    window->setStyleSheet(AppTheme::light().styleSheet());
    settings->setInterval(CheckInterval::custom(45));
    // A long, multi-language name and a multi-line unnamed signature put the widest content into
    // the signatures section.
    settings->addSignature(QStringLiteral("Arbeit / Work / Работа"), QStringLiteral("Anna Berg"), true);
    settings->addSignature(QString(), QStringLiteral("С уважением,\nАнна"));
    SettingsScreen *page = openPage();
    auto *apply = key<QPushButton>(QStringLiteral("settings.interval.customApply"));
    // True when the top of Apply lies lower than the field's bottom edge in page coordinates,
    // meaning the Apply button has wrapped under the field.
    auto below = [&] {
        return apply->mapTo(page, QPoint()).y() > customField()->mapTo(page, QPoint(0, customField()->height())).y();
    };
    // Switched while narrow, so that the texts are fitted again in the new language.
    window->resize(264, 900);
    for (const QLocale::Language language : {QLocale::German, QLocale::Russian}) {
        L10n::use(QLocale(language));
        settle();
        const QWidget *content = page->scrollArea()->widget();
        // Content no wider than the viewport means there is no horizontal overflow at 264 pixels.
        EXPECT_LE(content->width(), page->scrollArea()->viewport()->width()) << language;
        EXPECT_TRUE(below()) << language;
        // The Add button and the custom chip are the buttons whose texts are checked against the
        // narrow width.
        QList<QPushButton *> buttons{key<QPushButton>(QStringLiteral("signatures.add")), chip(QStringLiteral("custom"))};
        for (QPushButton *button : std::as_const(buttons)) {
            // Each button gets at least its preferred width, and its right edge stays within its
            // parent, so its text is neither clipped nor pushed outside.
            EXPECT_GE(button->width(), button->sizeHint().width()) << language;
            EXPECT_LE(button->geometry().right(), button->parentWidget()->width()) << language;
        }
    }
    // Back at 800 pixels the layout has room again, so Apply must return beside the field and the
    // Add label must be a single line.
    window->resize(800, 900);
    settle();
    EXPECT_FALSE(below());
    EXPECT_FALSE(key<QPushButton>(QStringLiteral("signatures.add"))->text().contains(u'\n'));
}

TEST_F(SettingsPage, TheAboutEntryOpensTheAboutPageAndBackReturns)
{
    SettingsScreen *page = openPage();
    QTest::mouseClick(key<QPushButton>(QStringLiteral("settings.about")), Qt::LeftButton);
    // The About button pushes an AboutScreen on top of the stack.
    auto *about = qobject_cast<AboutScreen *>(stack->top());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(key<QLabel>(QStringLiteral("about.version"))->text(), QStringLiteral("Version 0.1.10"));
    QTest::mouseClick(about->backButton(), Qt::LeftButton);
    // Polled, because popping a page may complete after the click returns.
    EXPECT_TRUE(waitUntil([&] { return stack->top() == page; }));
    // And back from the settings page to where the gear was.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    // Depth 1 leaves only the root page holding the gear.
    EXPECT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
}

TEST_F(SettingsPage, TheGearOpensOnePage)
{
    // The gear's tooltip and object name are checked before any page is opened.
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(gear->objectName(), QStringLiteral("openSettings"));
    openPage();
    QTest::mouseClick(gear, Qt::LeftButton); // hidden under the page: a second press does nothing
    // The root plus one settings page makes a depth of 2.
    EXPECT_EQ(stack->depth(), 2);
}

TEST(AboutPage, TheLogoLoadsAndTheVersionLineFollowsTheLanguage)
{
    // The logo asset has to decode into a non-null image.
    EXPECT_FALSE(assetImage(QString::fromLatin1(AboutScreen::kLogo)).isNull());
    const struct {
        QLocale::Language language;
        const char *line;
    } cases[] = {
        {QLocale::English, "Version 0.1.10"},
        {QLocale::German, "Version 0.1.10"},
        {QLocale::Russian, "Версия 0.1.10"},
        {QLocale::Chinese, "版本 0.1.10"},
    };
    for (const auto &c : cases) {
        L10n::use(QLocale(c.language));
        // A fresh page is built after each switch, so its texts are read in that language.
        AboutScreen page;
        EXPECT_EQ(test::byKey<QLabel>(&page, QStringLiteral("about.version"))->text(),
                  QString::fromUtf8(c.line));
        auto *logo = test::byKey<QWidget>(&page, QStringLiteral("about.logo"));
        // The picture's own width at the logo's height.
        EXPECT_GT(logo->sizeHint().width(), logo->sizeHint().height());
        EXPECT_EQ(logo->accessibleName(), QStringLiteral("PelnorMail"));
    }
    // English is restored for the tests that follow, and the settle lets any queued work from the
    // switch finish.
    L10n::use(QLocale(QLocale::English));
    settle();
}

} // namespace
} // namespace pelnor
