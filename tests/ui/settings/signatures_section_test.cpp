// The signatures section as a user meets it: rows and their titles, the default by the dialog's
// checkbox and by the star, adding and editing through the dialog, deleting with confirmation,
// cancelled dialogs, and a section that goes away while a dialog is open.

#include "l10n/settings_texts.h"
#include "settings_fixture.h"
#include "ui/common/elided_label.h"
#include "ui/settings/signatures_section.h"
#include "ui/theme/app_theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace pelnor {
namespace {

using test::hasKey;
using test::settle;
using test::waitUntil;

// Each test starts on the opened settings page. The helpers address a signature's widgets by a key
// prefix followed by that signature's id.
class Signatures : public test::SettingsFixture
{
protected:
    // Runs after the fixture's constructor has loaded the window, so the gear is there to click.
    void SetUp() override { page = openPage(); }

    QString title(const MailSignature &signature)
    {
        return key<ElidedLabel>(QStringLiteral("signatures.title.") + signature.id())->text();
    }
    bool showsDefaultChip(const MailSignature &signature)
    {
        // Unlike key, this only reports whether a widget with that key exists, which allows
        // checking that a chip is absent.
        return hasKey(window.get(), QStringLiteral("signatures.defaultChip.") + signature.id());
    }
    void click(const QString &name) { QTest::mouseClick(key<QAbstractButton>(name), Qt::LeftButton); }
    // Builds keys such as "signatures.edit." followed by the signature's id.
    void clickFor(const char *action, const MailSignature &signature)
    {
        settle(); // rows rebuilt by the last change have gone
        click(QStringLiteral("signatures.") + QString::fromLatin1(action) + QStringLiteral(".")
              + signature.id());
    }

    QDialog *dialog()
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions that return void. Polled, because the dialog may appear after the click
        // returns.
        EXPECT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("signatures.dialog"))->isVisible(); }));
        return key<QDialog>(QStringLiteral("signatures.dialog"));
    }
    // Fills the open dialog and saves it.
    void fillAndSave(const QString &name, const QString &text, std::optional<bool> makeDefault = {})
    {
        QDialog *open = dialog();
        auto *nameEdit = test::byKey<QLineEdit>(open, QStringLiteral("signatures.name"));
        // Select-all plus Backspace empties the name field, so editing an existing signature
        // replaces its name instead of appending to it.
        nameEdit->selectAll();
        QTest::keyClick(nameEdit, Qt::Key_Backspace);
        QTest::keyClicks(nameEdit, name);
        auto *textEdit = test::byKey<QPlainTextEdit>(open, QStringLiteral("signatures.text"));
        textEdit->selectAll();
        QTest::keyClick(textEdit, Qt::Key_Backspace);
        // The text is inserted in one call, line breaks included, after the old text has been
        // cleared.
        textEdit->insertPlainText(text);
        auto *box = test::byKey<QCheckBox>(open, QStringLiteral("signatures.makeDefault"));
        if (makeDefault && box->isChecked() != *makeDefault)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTest::mouseClick(test::byKey<QPushButton>(open, QStringLiteral("signatures.save")),
                          Qt::LeftButton);
        // Lets the section rebuild its rows after the save.
        settle();
    }

    SettingsScreen *page = nullptr;
};

TEST_F(Signatures, AddingWithUseByDefaultStoresItTrimmedAndShowsTheChip)
{
    auto *empty = key<QLabel>(QStringLiteral("signatures.empty"));
    EXPECT_TRUE(empty->isVisible());
    // The empty-list message uses the theme's on-surface-variant colour.
    EXPECT_EQ(empty->palette().color(QPalette::WindowText), QColor::fromRgba(theme::kOnSurfaceVariant));
    click(QStringLiteral("signatures.add"));
    QDialog *open = dialog();
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Add a signature"));
    // The name field has focus when the dialog opens.
    EXPECT_EQ(open->focusWidget(), test::byKey<QLineEdit>(open, QStringLiteral("signatures.name")));
    EXPECT_FALSE(test::byKey<QCheckBox>(open, QStringLiteral("signatures.makeDefault"))->isChecked());
    // Both inputs are padded. The name must come back as "Work", and the text must lose its
    // leading and trailing blank lines and outer spaces while keeping its inner line break.
    fillAndSave(QStringLiteral("  Work  "), QStringLiteral("\n\n  Anna Berg\nPelnor GmbH  \n\n"), true);

    ASSERT_EQ(settings->signatures().size(), 1);
    const MailSignature added = settings->signatures()[0];
    EXPECT_EQ(added.name(), QStringLiteral("Work"));
    EXPECT_EQ(added.text(), QStringLiteral("Anna Berg\nPelnor GmbH"));
    EXPECT_EQ(settings->defaultSignatureId(), added.id());
    EXPECT_TRUE(showsDefaultChip(added));
    EXPECT_EQ(title(added), QStringLiteral("Work"));
    EXPECT_FALSE(key<QLabel>(QStringLiteral("signatures.empty"))->isVisible());

    // After a reload, the list and the default equal what was saved.
    restart();
    EXPECT_EQ(settings->signatures(), QList<MailSignature>{added});
    EXPECT_EQ(settings->defaultSignatureId(), added.id());
}

TEST_F(Signatures, SaveIsEnabledOnlyWhileTheTextIsNotBlank)
{
    click(QStringLiteral("signatures.add"));
    QDialog *open = dialog();
    auto *save = test::byKey<QPushButton>(open, QStringLiteral("signatures.save"));
    auto *text = test::byKey<QPlainTextEdit>(open, QStringLiteral("signatures.text"));
    QTest::keyClicks(test::byKey<QLineEdit>(open, QStringLiteral("signatures.name")),
                     QStringLiteral("Name only"));
    // A name alone does not enable Save, because only the text decides.
    EXPECT_FALSE(save->isEnabled());
    // Spaces, tabs with line breaks, and an ideographic space all count as blank text.
    for (const char *blank : {"   ", "\n\t \n", "\u3000"}) {
        text->setPlainText(QString::fromUtf8(blank));
        EXPECT_FALSE(save->isEnabled()) << blank;
    }
    text->setPlainText(QStringLiteral(" x "));
    EXPECT_TRUE(save->isEnabled());
    text->clear();
    EXPECT_FALSE(save->isEnabled());
    // Ctrl+Return while Save is disabled must leave the dialog open.
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(open->isVisible()); // a disabled Save does not close it
    QTest::mouseClick(test::byKey<QPushButton>(open, QStringLiteral("signatures.cancel")),
                      Qt::LeftButton);
    settle();
    // Cancel after typing stores nothing.
    EXPECT_TRUE(settings->signatures().isEmpty());
}

TEST_F(Signatures, RowsShowTitlesAndCutTheirText)
{
    // An unnamed signature takes its title from the first non-blank line of its text, so this one
    // is titled "Kind regards"; the signature below, with blank name and text, is titled
    // "Untitled".
    const MailSignature unnamed = settings->addSignature(QString(), QStringLiteral("\n  \nKind regards\nAnna"));
    const MailSignature blank = settings->addSignature(QStringLiteral("  "), QStringLiteral("  "));
    const MailSignature long_ = settings->addSignature(
        QStringLiteral("Long"), QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    settle();
    EXPECT_EQ(title(unnamed), QStringLiteral("Kind regards"));
    EXPECT_EQ(title(blank), QStringLiteral("Untitled"));
    EXPECT_EQ(title(long_), QStringLiteral("Long"));
    // Shown whole where there is room, the Default chip right after it.
    settings->setDefaultSignatureId(unnamed.id());
    settle();
    auto *titleLabel = key<ElidedLabel>(QStringLiteral("signatures.title.") + unnamed.id());
    // The short title has room, so it must not be elided, and its width must be above zero.
    EXPECT_FALSE(titleLabel->isElided());
    EXPECT_GT(titleLabel->width(), 0);
    QWidget *chip = key(QStringLiteral("signatures.defaultChip.") + unnamed.id());
    // The Default chip starts less than 20 pixels after the title's right edge.
    EXPECT_LT(chip->x() - titleLabel->geometry().right(), 20);
    QWidget *preview = key(QStringLiteral("signatures.preview.") + long_.id());
    const int lineSpacing = preview->fontMetrics().lineSpacing();
    // At 400 pixels the five-line text previews as exactly three line spacings, so the preview is
    // cut to three lines.
    EXPECT_EQ(preview->heightForWidth(400), 3 * lineSpacing);
    EXPECT_FALSE(showsDefaultChip(long_));
    // In stored order.
    const QWidget *first = key(QStringLiteral("signatures.item.") + unnamed.id());
    const QWidget *last = key(QStringLiteral("signatures.item.") + long_.id());
    // Rows follow the order in which the signatures were stored.
    EXPECT_LT(first->y(), last->y());
}

TEST_F(Signatures, TheCheckboxAndTheStarMoveOrClearTheDefault)
{
    // The third argument makes Work the default from the start.
    const MailSignature work = settings->addSignature(QStringLiteral("Work"), QStringLiteral("A"), true);
    const MailSignature home = settings->addSignature(QStringLiteral("Home"), QStringLiteral("B"));

    // Editing the default and clearing the box leaves no default.
    clickFor("edit", work);
    QDialog *open = dialog();
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Edit"));
    EXPECT_TRUE(test::byKey<QCheckBox>(open, QStringLiteral("signatures.makeDefault"))->isChecked());
    // Saving with the box cleared updates the text and leaves no default at all, instead of
    // passing the default to another signature.
    fillAndSave(QStringLiteral("Work"), QStringLiteral("A2"), false);
    EXPECT_EQ(settings->signatureById(work.id())->text(), QStringLiteral("A2"));
    EXPECT_FALSE(settings->defaultSignatureId().has_value());

    // Checking it on another signature moves the default there.
    clickFor("edit", home);
    fillAndSave(QStringLiteral("Home"), QStringLiteral("B"), true);
    EXPECT_EQ(settings->defaultSignatureId(), home.id());
    EXPECT_TRUE(showsDefaultChip(home));

    // The empty star makes that one the default; the filled one clears it.
    clickFor("default", work);
    EXPECT_EQ(settings->defaultSignatureId(), work.id());
    settle();
    // The default signature shows the filled star, and every other signature shows the outline.
    EXPECT_EQ(key<IconButton>(QStringLiteral("signatures.default.") + work.id())->iconName(), IconName::star);
    EXPECT_EQ(key<IconButton>(QStringLiteral("signatures.default.") + home.id())->iconName(), IconName::starOutline);
    // Clicking the filled star clears the default, and the tooltip goes back to offering "Use by
    // default".
    clickFor("default", work);
    EXPECT_FALSE(settings->defaultSignatureId().has_value());
    EXPECT_EQ(key<IconButton>(QStringLiteral("signatures.default.") + work.id())->toolTip(),
              QStringLiteral("Use by default"));
}

TEST_F(Signatures, TheDialogNarrowsToTheNarrowestWindowWithItsButtonsAndTextsWhole)
{
    const MailSignature work = settings->addSignature(QStringLiteral("Work"), QStringLiteral("A"), true);
    // At 264 pixels wide, Save and Cancel side by side and the checkbox text in German or Russian
    // do not fit on one line.
    window->resize(264, 640);
    settle();
    // Long texts: Save and Cancel side by side and the checkbox's text are wider than the room.
    for (const QLocale::Language language : {QLocale::German, QLocale::Russian}) {
        L10n::use(QLocale(language));
        settle();
        clickFor("edit", work);
        QDialog *open = dialog();
        // The dialog is given the window's width less 16 pixels, with the height its layout asks
        // for at that width.
        const int width = window->width() - 16;
        open->resize(width, open->heightForWidth(width));
        settle();
        EXPECT_EQ(open->width(), width) << language;
        auto *cancel = test::byKey<QPushButton>(open, QStringLiteral("signatures.cancel"));
        auto *save = test::byKey<QPushButton>(open, QStringLiteral("signatures.save"));
        for (QPushButton *button : {cancel, save}) {
            // Each button keeps at least its preferred width and lies wholly inside the dialog.
            EXPECT_GE(button->width(), button->sizeHint().width()) << language;
            EXPECT_TRUE(open->rect().contains(QRect(button->mapTo(open, QPoint()), button->size())))
                << language;
        }
        // Save and Cancel must not overlap, which means they have moved onto separate lines.
        EXPECT_FALSE(save->geometry().intersects(cancel->geometry())) << language;
        auto *text = test::byKey<QLabel>(open, QStringLiteral("signatures.makeDefaultText"));
        // The label is at least as tall as its wrapped text needs, and its right edge stays within
        // the dialog.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << language;
        EXPECT_LE(text->mapTo(open, QPoint(text->width(), 0)).x(), open->width()) << language;
        // The wrapped text flips the box as the box's own text would.
        auto *box = test::byKey<QCheckBox>(open, QStringLiteral("signatures.makeDefault"));
        EXPECT_TRUE(box->isChecked());
        // Clicking the separate wrapped label toggles the box off.
        QTest::mouseClick(text, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked()) << language;
        click(QStringLiteral("signatures.cancel"));
        settle();
    }
    // Each dialog was cancelled after the box was toggled, so Work is still the default.
    EXPECT_EQ(settings->defaultSignatureId(), work.id());
}

TEST_F(Signatures, DeletingTheDefaultClearsItAndTheAccountChoicesNamingIt)
{
    const MailSignature work = settings->addSignature(QStringLiteral("Work"), QStringLiteral("A"), true);
    const MailSignature home = settings->addSignature(QStringLiteral("Home"), QStringLiteral("B"));
    // Two account choices both point at Work, so deleting Work has to clear both of them.
    settings->setAccountSignature(data.anna.id, work.id());
    settings->setAccountSignature(data.boris.id, work.id());
    settle();

    clickFor("delete", work);
    // Deletion waits for the confirmation dialog; nothing changes until Remove is clicked.
    ASSERT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("confirm.dialog"))->isVisible(); }));
    EXPECT_EQ(key<QLabel>(QStringLiteral("confirm.title"))->text(),
              QStringLiteral("Delete the signature “Work”?"));
    EXPECT_EQ(key<QLabel>(QStringLiteral("confirm.text"))->text(),
              QStringLiteral("Messages already written keep their text."));
    EXPECT_EQ(key<QPushButton>(QStringLiteral("signatures.confirmDelete"))->text(), QStringLiteral("Remove"));
    click(QStringLiteral("signatures.confirmDelete"));
    // Polled, because the deletion is applied after the confirmation closes.
    ASSERT_TRUE(waitUntil([&] { return settings->signatures().size() == 1; }));
    // Deleting Work clears the default and both account choices that named it, and Home stays.
    EXPECT_FALSE(settings->defaultSignatureId().has_value());
    EXPECT_FALSE(settings->accountSignatureChoice(data.anna.id).has_value());
    EXPECT_FALSE(settings->accountSignatureChoice(data.boris.id).has_value());
    settle();
    EXPECT_FALSE(hasKey(window.get(), QStringLiteral("signatures.item.") + work.id()));
    EXPECT_TRUE(hasKey(window.get(), QStringLiteral("signatures.item.") + home.id()));
}

TEST_F(Signatures, TheDeleteTitleQuotesInEachLanguage)
{
    // The signature has no name, so the quoted title is its first text line, "Anna".
    const MailSignature work = settings->addSignature(QString(), QStringLiteral("Anna\nBerg"));
    const struct {
        QLocale::Language language;
        const char *title;
    } cases[] = {
        {QLocale::German, "Signatur „Anna“ löschen?"},
        {QLocale::Russian, "Удалить подпись «Anna»?"},
        {QLocale::Chinese, "删除签名“Anna”？"},
    };
    for (const auto &c : cases) {
        L10n::use(QLocale(c.language));
        settle();
        clickFor("delete", work);
        ASSERT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("confirm.dialog"))->isVisible(); }));
        EXPECT_EQ(key<QLabel>(QStringLiteral("confirm.title"))->text(), QString::fromUtf8(c.title));
        // Cancel closes each confirmation, so the same signature can be used for the next
        // language.
        click(QStringLiteral("confirm.cancel"));
        settle();
    }
    // Every confirmation was cancelled, so the signature survives all three languages.
    EXPECT_EQ(settings->signatures().size(), 1);
}

TEST_F(Signatures, CancellingEitherDialogChangesNothing)
{
    const MailSignature work = settings->addSignature(QStringLiteral("Work"), QStringLiteral("A"), true);
    settle();
    // Counts changed emissions from here on, so any write made by a cancelled dialog would show.
    QSignalSpy changes(settings.get(), &AppSettings::changed);

    clickFor("edit", work);
    QDialog *open = dialog();
    test::byKey<QPlainTextEdit>(open, QStringLiteral("signatures.text"))->setPlainText(QStringLiteral("changed"));
    // The text is changed and the box toggled, and then Escape discards the dialog along with both
    // edits.
    QTest::mouseClick(test::byKey<QCheckBox>(open, QStringLiteral("signatures.makeDefault")),
                      Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClick(open, Qt::Key_Escape);
    settle();

    click(QStringLiteral("signatures.add"));
    fillAndSave(QStringLiteral("x"), QStringLiteral("y"), std::nullopt);
    // The only emission so far is the add; the edit dialog dismissed by Escape wrote nothing.
    ASSERT_EQ(changes.count(), 1); // the add itself
    changes.clear();
    const QList<MailSignature> before = settings->signatures();

    clickFor("delete", work);
    ASSERT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("confirm.dialog"))->isVisible(); }));
    click(QStringLiteral("confirm.cancel"));
    settle();
    clickFor("delete", work);
    ASSERT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("confirm.dialog"))->isVisible(); }));
    key<QDialog>(QStringLiteral("confirm.dialog"))->close();
    settle();

    EXPECT_EQ(changes.count(), 0);
    // The list, Work's text and the default all match their state before the dialogs.
    EXPECT_EQ(settings->signatures(), before);
    EXPECT_EQ(settings->signatureById(work.id())->text(), QStringLiteral("A"));
    EXPECT_EQ(settings->defaultSignatureId(), work.id());
}

TEST_F(Signatures, ASectionThatGoesAwayWhileADialogIsOpenChangesNothing)
{
    const MailSignature work = settings->addSignature(QStringLiteral("Work"), QStringLiteral("A"));
    settle();
    QSignalSpy changes(settings.get(), &AppSettings::changed);

    clickFor("edit", work);
    // A QPointer becomes null if the dialog is destroyed together with the section.
    QPointer<QDialog> open = dialog();
    test::byKey<QPlainTextEdit>(open, QStringLiteral("signatures.text"))->setPlainText(QStringLiteral("new"));
    // The section is deleted while its edit dialog is still open.
    delete key<SignaturesSection>(QStringLiteral("signatures.section"));
    settle();
    if (open) // still open: saving it must not reach the settings
        QTest::mouseClick(test::byKey<QPushButton>(open, QStringLiteral("signatures.save")), Qt::LeftButton);
    settle();

    // The confirmation belongs to the window: it outlives the section.
    auto *section = new SignaturesSection(*settings, page->columnWidget());
    page->column()->addWidget(section);
    settle();
    clickFor("delete", work);
    ASSERT_TRUE(waitUntil([&] { return key<QDialog>(QStringLiteral("confirm.dialog"))->isVisible(); }));
    // The section is deleted first, and then Remove is clicked on the confirmation that outlives
    // it.
    delete section;
    click(QStringLiteral("signatures.confirmDelete"));
    settle();

    // No emission means neither the orphaned Save nor the orphaned Remove reached the settings.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings->signatureById(work.id())->text(), QStringLiteral("A"));
}

} // namespace
} // namespace pelnor
