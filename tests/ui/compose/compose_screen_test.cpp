// The compose screen driven as a user would: saving, sending, the fields and the layout.

#include "compose_ui_fixture.h"

#include "compose/mail_rich_text.h"
#include "compose/outgoing_codec.h"
#include "ui/compose/address_field.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "mail/mime/mime_message.h"
#include "store/pending_payloads.h"
#include "support/drawn_fonts.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

namespace pelnor::test {

namespace {

// Helpers over the shared fixture: open a new or reply draft through the launcher, find widgets by
// key, type into a focused field, and close the screen with all its work finished.
class ComposeScreenTest : public ComposeUiTest
{
protected:
    // A null text keeps the new draft's own body; any other text, even an empty one, replaces it.
    // The launcher task is kept in m_task so that closeScreen and the tests can await it.
    ComposeScreen *openNew(const QString &text = QString())
    {
        Draft draft = service.newDraft(data.anna);
        if (!text.isNull())
            draft.text = text;
        m_task = launcher.open(std::move(draft));
        return open(m_task);
    }

    ComposeScreen *openReply()
    {
        // A reply with a quoted line, a recipient and no signature. It has content, so closing it
        // saves it.
        Draft draft(data.anna.id, QStringLiteral("\n\n> quoted line\n"),
                    {.to = {Address{QStringLiteral("Lena"), QStringLiteral("lena.vogel@example.de")}},
                     .subject = QStringLiteral("Re: Plans"),
                     .mode = ComposeMode::reply,
                     .signatureId = QString()});
        m_task = launcher.open(std::move(draft));
        return open(m_task);
    }

    template<typename T = QWidget>
    T *key(ComposeScreen *screen, const char *name)
    {
        return byKey<T>(screen, QString::fromLatin1(name));
    }

    // Focus comes first, so the key clicks go where a user's typing would; an empty text only
    // moves the focus.
    void type(ComposeScreen *screen, const char *field, const QString &text)
    {
        auto *widget = key(screen, field);
        widget->setFocus();
        QTest::keyClicks(widget, text);
    }

    // The order matters. pop closes the page, the launcher task then ends, flushDeletes deletes
    // the screen, and whenIdle waits for the save that closing started, so queued() sees its
    // result.
    void closeScreen()
    {
        stack->pop();
        syncWait(std::move(m_task));
        flushDeletes();
        syncWait(service.whenIdle());
    }

    // The task of the last launcher open, shared by the helpers and the tests.
    QCoro::Task<void> m_task;
};

} // namespace

// Closing the reply queues one append. Closing a blank new message queues none, so the count stays
// at one.
TEST_F(ComposeScreenTest, ClosingSavesARepliesButNotABlankNewMessage)
{
    openReply();
    closeScreen();
    EXPECT_EQ(queued(PendingActionKind::append, data.anna).size(), 1);

    openNew();
    closeScreen();
    EXPECT_EQ(queued(PendingActionKind::append, data.anna).size(), 1);
}

TEST_F(ComposeScreenTest, TypingShowsDraftSavedAndCaretMovesStartNoSave)
{
    ComposeScreen *screen = openNew();
    EXPECT_FALSE(key(screen, "compose.saved")->isVisible());
    type(screen, "compose.body", QStringLiteral("Hello there"));
    // Returns once the autosave that the typing started has finished.
    waitUntil([screen] { return screen->isSaved(); });
    EXPECT_TRUE(key(screen, "compose.saved")->isVisible());
    EXPECT_EQ(L10n::current().text(texts::composeSaved), key<QLabel>(screen, "compose.saved")->text());
    // The id of the queued copy from that save; it must stay the same while nothing is edited.
    const std::optional<qint64> firstCopy = screen->draft()->pendingId;

    // Caret moves in the body and in a field are no change.
    QTest::keyClick(key(screen, "compose.body"), Qt::Key_Left);
    // An empty text: focus moves to To and nothing is typed.
    type(screen, "compose.to", QString());
    QTest::keyClick(key(screen, "compose.subject"), Qt::Key_Home);
    // Time for an autosave to run if anything had marked the screen dirty.
    runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(screen->isDirty());
    EXPECT_EQ(screen->draft()->pendingId, firstCopy);
}

TEST_F(ComposeScreenTest, QuickSavesRunInOrderEachWithTheTextOfItsStart)
{
    ComposeScreen *screen = openNew();
    // Sets the interval to kAutosaveMs, so the saves counted here are the loop's own.
    ComposeScreen::setAutosaveInterval(ComposeScreen::kAutosaveMs);
    MailEditor *editor = screen->editor();
    QList<QString> saved;
    std::vector<QCoro::Task<void>> saves;
    for (const char *word : {"one", "two", "three"}) {
        // Inserts at length() - 1, before the editor's trailing newline, which plainText shows in
        // the insert test below.
        editor->replace(editor->length() - 1, 0, QString::fromLatin1(word) + u' ');
        // The saves are started without being awaited, and the draft's text is read right after
        // each start.
        saves.push_back(screen->save());
        saved.append(screen->draft()->text);
    }
    // Awaited in the order they were started.
    for (QCoro::Task<void> &save : saves)
        syncWait(std::move(save));
    EXPECT_TRUE(saved.last().startsWith(QStringLiteral("one two three")));
    const QList<PendingAction> appends = queued(PendingActionKind::append, data.anna);
    ASSERT_EQ(appends.size(), 1); // each save replaced the copy before it
    // The draft points at the one queued copy that is left.
    EXPECT_EQ(screen->draft()->pendingId, appends.first().id);
    EXPECT_TRUE(screen->isSaved());
}

TEST_F(ComposeScreenTest, RecipientChecksBeforeSending)
{
    ComposeScreen *screen = openNew();
    const AppLocalizations &l10n = L10n::current();
    QTest::mouseClick(key(screen, "compose.send"), Qt::LeftButton);
    // Sending with no recipient at all shows the no-recipients text.
    waitUntil([&] { return barText() == l10n.text(texts::composeNoRecipients); });

    // A dotless domain passes; a name without an address is named, long enough to be read.
    type(screen, "compose.to", QStringLiteral("friend@example, John Smith"));
    QTest::mouseClick(key(screen, "compose.send"), Qt::LeftButton);
    // The bad-address text names the failing entry through its address argument.
    const QList<TextArgument> named = {{QStringLiteral("address"), QStringLiteral("John Smith")}};
    waitUntil([&] { return barText() == l10n.text(texts::composeBadAddress, named); });
    // The bar stays for at least 8000 ms, the screen stays on top, and nothing is queued for
    // sending.
    EXPECT_GE(TransientBar::current(&window)->durationMs(), 8000);
    EXPECT_EQ(stack->top(), screen);
    EXPECT_TRUE(queued(PendingActionKind::send, data.anna).isEmpty());
}

TEST_F(ComposeScreenTest, AFailedSaveTakesBackDraftSavedAndSaysSo)
{
    ComposeScreen *screen = openNew();
    type(screen, "compose.body", QStringLiteral("Hello there"));
    waitUntil([screen] { return screen->isSaved(); });
    // The account is gone: the next save cannot happen.
    syncWait(data.temp->deleteAccount(data.anna.id));
    // Typing more starts an autosave, which fails. The bar shows the save-failed text, and the
    // saved label is hidden again.
    type(screen, "compose.body", QStringLiteral(" again"));
    waitUntil([&] { return barText() == L10n::current().text(texts::composeSaveFailed); });
    EXPECT_FALSE(screen->isSaved());
    EXPECT_FALSE(key(screen, "compose.saved")->isVisible());
}

TEST_F(ComposeScreenTest, ACcRecipientAloneSendsAndTheScreenClosesWithoutADraft)
{
    ComposeScreen *screen = openNew();
    // Cc is hidden until it is toggled.
    QTest::mouseClick(key(screen, "compose.toggleCc"), Qt::LeftButton);
    // The address is padded with spaces and still counts as a recipient, as the queued send shows.
    type(screen, "compose.cc", QStringLiteral("  friend@example.org  "));
    type(screen, "compose.body", QStringLiteral("Plain words"));
    // Ctrl+Enter in the body, twice: one send.
    QTest::keyClick(key(screen, "compose.body"), Qt::Key_Return, Qt::ControlModifier);
    // Keypad Enter with Ctrl is the second shortcut; one send is queued in all.
    QTest::keyClick(key(screen, "compose.body"), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    syncWait(std::move(m_task));
    settle();
    syncWait(service.whenIdle());
    // The screen has left the stack, the bar says the message is queued, and no draft copy is
    // queued.
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(barText(), L10n::current().text(texts::composeQueued));
    EXPECT_EQ(queued(PendingActionKind::send, data.anna).size(), 1);
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
}

TEST_F(ComposeScreenTest, ASendEndingUnderAnotherPageClosesTheScreenFromBeneathIt)
{
    // QPointer becomes null once the screen is deleted, so the test can ask about it after the
    // stack lets it go.
    QPointer<ComposeScreen> screen = openNew();
    type(screen, "compose.to", QStringLiteral("friend@example.org"));
    type(screen, "compose.body", QStringLiteral("Plain words"));
    QTest::mouseClick(key(screen, "compose.send"), Qt::LeftButton);
    ASSERT_TRUE(screen->isSending());
    auto *other = new QWidget;
    // covering holds the push's task; the other page stays on top while the send ends.
    auto covering = stack->push(other);
    syncWait(std::move(m_task));
    EXPECT_EQ(stack->top(), other);
    EXPECT_EQ(stack->depth(), 2);
    // The screen is either out of the stack or already deleted, and the page above it stays at
    // depth two.
    EXPECT_TRUE(!screen || !stack->holds(screen));
    // Time and a deferred-delete flush let the screen be deleted before the check that the pointer
    // is null.
    QTest::qWait(200);
    flushDeletes();
    syncWait(service.whenIdle());
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(queued(PendingActionKind::send, data.anna).size(), 1);
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
    // Pops the covering page, so the stack is back at its root.
    stack->pop();
}

TEST_F(ComposeScreenTest, ASentMessageIsNeverHandedOverAgain)
{
    // On no page of the stack, so that nothing closes it after the send.
    auto *screen = new ComposeScreen(service.newDraft(data.anna), root);
    // The fields are set directly rather than typed, and send is awaited on the screen itself.
    key<QLineEdit>(screen, "compose.to")->setText(QStringLiteral("friend@example.org"));
    screen->editor()->replace(0, 0, QStringLiteral("Once"));
    syncWait(screen->send());
    ASSERT_TRUE(screen->isSent());
    // After a send, the button is disabled, and a second send call queues nothing more.
    EXPECT_FALSE(key(screen, "compose.send")->isEnabled());
    syncWait(screen->send());
    syncWait(service.whenIdle());
    EXPECT_EQ(queued(PendingActionKind::send, data.anna).size(), 1);
    // Deleting the sent screen queues no draft copy for it.
    delete screen;
    syncWait(service.whenIdle());
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
}

TEST_F(ComposeScreenTest, ClosingDuringASendSavesNothing)
{
    ComposeScreen *screen = openNew();
    type(screen, "compose.to", QStringLiteral("friend@example.org"));
    type(screen, "compose.body", QStringLiteral("Text"));
    // A save in the chain holds the send back while the page goes.
    auto saving = screen->save();
    QTest::mouseClick(key(screen, "compose.send"), Qt::LeftButton);
    // The screen is popped while the send waits behind that save. Once both have ended, a send is
    // queued and no draft append is.
    ASSERT_TRUE(screen->isSending());
    stack->pop();
    syncWait(std::move(saving));
    syncWait(std::move(m_task));
    waitUntil([this] { return !queued(PendingActionKind::send, data.anna).isEmpty(); });
    syncWait(service.whenIdle());
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
}

TEST_F(ComposeScreenTest, PlainBodiesHaveNoHtmlAndOneBoldWordGivesIt)
{
    ComposeScreen *screen = openNew();
    type(screen, "compose.body", QStringLiteral("one bold word"));
    // syncDraft updates draft() from the editor before it is read.
    screen->syncDraft();
    EXPECT_FALSE(screen->draft()->html.has_value());
    // Selects 4 to 8 of "one bold word": b sits at 4 and the space after d at 8, so the selection
    // is the word bold.
    screen->editor()->setSelection(4, 8);
    QTest::keyClick(key(screen, "compose.body"), Qt::Key_B, Qt::ControlModifier);
    screen->syncDraft();
    ASSERT_TRUE(screen->draft()->html.has_value());
    EXPECT_TRUE(screen->draft()->html->contains(QStringLiteral("<strong>bold</strong>")));
    // The HTML read back as rich text equals the editor's document.
    EXPECT_EQ(MailRichText::fromHtml(*screen->draft()->html), screen->editor()->richDocument());
}

TEST_F(ComposeScreenTest, OnlyPicturesStillInTheBodyAreKept)
{
    ComposeScreen *screen = openNew();
    const InlineImage picture{QStringLiteral("p1@pelnor"), QStringLiteral("p.png"), QStringLiteral("image/png"),
                              QByteArray("png")};
    // One picture registered under its cid and placed twice, at positions 0 and 1.
    screen->images().insert(QStringLiteral("cid:p1@pelnor"), picture);
    screen->editor()->replace(0, 0, Json{{"image", "cid:p1@pelnor"}});
    screen->editor()->replace(1, 0, Json{{"image", "cid:p1@pelnor"}});
    screen->syncDraft();
    // Two uses still give one image in the draft.
    EXPECT_EQ(screen->draft()->images, QList<InlineImage>{picture});
    // Removing both positions drops the picture from the draft as well.
    screen->editor()->replace(0, 2, QString());
    screen->syncDraft();
    EXPECT_TRUE(screen->draft()->images.isEmpty());
}

TEST_F(ComposeScreenTest, SuggestionsForTheAddressBeingTyped)
{
    // The service's own suggestions for "le" set what the screen's list must show.
    const QStringList known = syncWait(service.suggest(QStringLiteral("le")));
    ASSERT_FALSE(known.isEmpty());
    ComposeScreen *screen = openNew();
    EXPECT_TRUE(key(screen, "compose.to")->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // Only the part after the last comma is looked up: "le".
    type(screen, "compose.to", QStringLiteral("Anna, le"));
    auto *list = key<QListWidget>(screen, "compose.suggestions");
    waitUntil([list] { return list->isVisible(); });
    EXPECT_EQ(list->count(), known.size());
    // A popup within the compose column, tall enough for its few rows.
    EXPECT_TRUE(list->property("floats").toBool());
    // The list lies inside the sheet and shows all its rows without a scroll bar.
    EXPECT_TRUE(key(screen, "compose.sheet")->geometry().contains(list->geometry()));
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    // Clicking the first row replaces "le" with it, keeps "Anna, " and adds a comma and a space.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      rectOfKey(list, QStringLiteral("compose.suggestion.0")).center());
    EXPECT_EQ(key<QLineEdit>(screen, "compose.to")->text(), QStringLiteral("Anna, ") + known.first() + QStringLiteral(", "));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(ComposeScreenTest, EscapeClosesTheSuggestionsFirstThenLeavesAsBackAndSaves)
{
    ASSERT_FALSE(syncWait(service.suggest(QStringLiteral("le"))).isEmpty());
    ComposeScreen *screen = openNew();
    type(screen, "compose.to", QStringLiteral("le"));
    auto *list = key<QListWidget>(screen, "compose.suggestions");
    ASSERT_TRUE(waitUntil([list] { return list->isVisible(); }));
    // The first Escape only closes the list; the screen stays on top.
    QTest::keyClick(key(screen, "compose.to"), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(stack->top(), screen);

    type(screen, "compose.body", QStringLiteral("Kept by Escape"));
    // Escape in the body leaves the screen the way back does, and closing saves it.
    QTest::keyClick(key(screen, "compose.body"), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return stack->top() != screen; }));
    syncWait(std::move(m_task));
    flushDeletes();
    syncWait(service.whenIdle());
    const QList<PendingAction> saves = queued(PendingActionKind::append, data.anna);
    ASSERT_FALSE(saves.isEmpty());
    // The append's payload holds the raw message as base64 under data; decoded, it contains the
    // typed text.
    const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(saves.last().payload.value("data", "")));
    EXPECT_TRUE(raw.contains("Kept by Escape"));
}

TEST_F(ComposeScreenTest, TheCardFromSevenHundredTwentyPixels)
{
    ComposeScreen *screen = openNew();
    // Below 720 px the sheet is not a card and takes the full width; from 720 px it is a card, and
    // at 1400 px it is held to kCardWidth.
    screen->resize(700, 600);
    EXPECT_FALSE(key(screen, "compose.sheet")->property("card").toBool());
    EXPECT_EQ(key(screen, "compose.sheet")->width(), 700);
    screen->resize(720, 600);
    EXPECT_TRUE(key(screen, "compose.sheet")->property("card").toBool());
    screen->resize(1400, 600);
    EXPECT_EQ(key(screen, "compose.sheet")->width(), ComposeScreen::kCardWidth);
    // The fields never take more than 45 % of the body column.
    QTest::mouseClick(key(screen, "compose.toggleCc"), Qt::LeftButton);
    screen->resize(1400, 300);
    settle();
    auto *fields = key(screen, "compose.fields");
    // The +1 allows for the int rounding of 45 %; a 250 px column, for example, allows 112 plus 1.
    EXPECT_LE(fields->height(), int(fields->parentWidget()->height() * 0.45) + 1);
}

TEST_F(ComposeScreenTest, HeaderRowsAreWholeAboveTheToolbarAndScrollOnlyWhenTheyDoNotFit)
{
    ComposeScreen *screen = openNew();
    auto *fields = key<QScrollArea>(screen, "compose.fields");
    QWidget *toolbar = key(screen, "compose.format");
    QWidget *subject = key(screen, "compose.subject");
    // The rows are the parents of the fields shown inside the scrolled widget: three without Cc
    // and Bcc, five with them.
    const auto rows = [&] {
        QList<QWidget *> shown;
        for (const char *name : {"compose.from", "compose.to", "compose.cc", "compose.bcc", "compose.subject"}) {
            if (QWidget *field = key(screen, name); field->isVisibleTo(fields->widget()))
                shown.append(field->parentWidget());
        }
        return shown;
    };
    // From 760 down to a window where only two rows fit; with Cc and Bcc shown as well.
    for (const bool cc : {false, true}) {
        if (cc)
            QTest::mouseClick(key(screen, "compose.toggleCc"), Qt::LeftButton);
        // Six-pixel steps from 760 px down; the last one is 334 px, which is 760 minus 6 × 71.
        for (int height = 760; height >= 330; height -= 6) {
            SCOPED_TRACE(testing::Message() << "height " << height << (cc ? " with Cc" : ""));
            window.resize(1000, height);
            stack->resize(window.size());
            settle();
            ASSERT_EQ(screen->height(), height);
            ASSERT_EQ(rows().size(), cc ? 5 : 3);
            // The visible part of the scroll area, in the screen's coordinates.
            const QRect view(fields->viewport()->mapTo(screen, QPoint()), fields->viewport()->size());
            bool allShown = true;
            for (QWidget *row : rows()) {
                const QRect place(row->mapTo(screen, QPoint()), row->size());
                // No row is cut by the area's end: it is whole in view or wholly out of it.
                EXPECT_TRUE(view.contains(place) || !view.intersects(place)) << place.y() << " in " << view.y() << "+" << view.height();
                allShown = allShown && view.contains(place);
            }
            // The area ends at or above the top of the toolbar.
            EXPECT_LE(view.bottom(), toolbar->mapTo(screen, QPoint()).y());
            EXPECT_EQ(fields->verticalScrollBar()->isVisible(), !allShown);
            // At most 45 % of the column, or more while the editor keeps room for four lines;
            // rows that fit beside those four lines never scroll.
            const int column = fields->parentWidget()->height();
            // editorRoom is the column less the toolbar and 96 px; a 600 px column with a 40 px
            // toolbar gives 464.
            const int editorRoom = column - toolbar->height() - 96;
            // The cap is the larger of 45 % and editorRoom: for those numbers, max(270, 464) =
            // 464.
            EXPECT_LE(fields->height(), std::max(int(column * 0.45), editorRoom) + 1);
            if (fields->widget()->sizeHint().height() <= editorRoom) {
                EXPECT_TRUE(allShown);
            }
            // From 600 px up, the three rows without Cc and Bcc always fit.
            if (height >= 600 && !cc) {
                EXPECT_TRUE(allShown);
            }
        }
    }
    // Tabbing to a row out of view brings it into view, and the rows around it stay whole.
    window.resize(1000, 380);
    stack->resize(window.size());
    settle();
    ASSERT_TRUE(fields->verticalScrollBar()->isVisible());
    key(screen, "compose.bcc")->setFocus();
    QTest::keyClick(key(screen, "compose.bcc"), Qt::Key_Tab);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), subject);
    const QRect view(fields->viewport()->mapTo(screen, QPoint()), fields->viewport()->size());
    EXPECT_TRUE(view.contains(QRect(subject->mapTo(screen, QPoint()), subject->size())));
    for (QWidget *row : rows()) {
        const QRect place(row->mapTo(screen, QPoint()), row->size());
        EXPECT_TRUE(view.contains(place) || !view.intersects(place)) << place.y() << " in " << view.y() << "+" << view.height();
    }
}

TEST_F(ComposeScreenTest, InsertTextGoesToTheSelectionOrTheEnd)
{
    ComposeScreen *screen = openNew(QStringLiteral("abc"));
    // With no selection set, the insert goes at the end, before the trailing newline. The emoji is
    // two UTF-16 units, so the caret lands at 3 + 2 = 5.
    screen->insertText(QStringLiteral("😀"));
    EXPECT_EQ(screen->editor()->plainText(), QStringLiteral("abc😀\n"));
    EXPECT_EQ(screen->editor()->selection(), (MailEditor::Selection{5, 5}));
    // Selecting 0 to 1 makes the next insert replace "a" with X.
    screen->editor()->setSelection(0, 1);
    screen->insertText(QStringLiteral("X"));
    EXPECT_EQ(screen->editor()->plainText(), QStringLiteral("Xbc😀\n"));
    EXPECT_TRUE(screen->isDirty());
}

TEST_F(ComposeScreenTest, AnEmojiFromThePanelIsSentAsItWasInsertedAndDrawnInColour)
{
    ComposeScreen *screen = openNew();
    type(screen, "compose.to", QStringLiteral("friend@example.org"));
    type(screen, "compose.body", QStringLiteral("Plain "));
    QTest::mouseClick(key(screen, "compose.format.emoji"), Qt::LeftButton);
    waitUntil([this] { return hasKey(&window, QStringLiteral("compose.emoji.overlay")); });
    byKey<QTabBar>(&window, QStringLiteral("compose.emoji.tabs"))->setCurrentIndex(4);
    settle();
    // The copyright sign's emoji presentation, not the text sign.
    const QString copyright = QString::fromUtf16(u"\u00A9\uFE0F");
    // Emoji buttons are keyed by "compose.emoji." followed by the emoji itself.
    QTest::mouseClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.") + copyright), Qt::LeftButton);
    QTest::keyClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.overlay")), Qt::Key_Escape);
    waitUntil([this] { return !hasKey(&window, QStringLiteral("compose.emoji.overlay")); });
    // Typing goes on in the body, after the emoji.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(screen->editor()->plainText(), QStringLiteral("Plain ") + copyright + QStringLiteral("!\n"));
    // The character at 6 is drawn as an emoji, while the first five, "Plain", are drawn as text.
    EXPECT_TRUE(drawnAsEmoji(screen->editor()->document(), 6, 1));
    EXPECT_FALSE(drawnAsEmoji(screen->editor()->document(), 0, 5));

    QTest::keyClick(key(screen, "compose.body"), Qt::Key_Return, Qt::ControlModifier);
    syncWait(std::move(m_task));
    settle();
    syncWait(service.whenIdle());
    const QList<PendingAction> sends = queued(PendingActionKind::send, data.anna);
    ASSERT_EQ(sends.size(), 1);
    // The queued send decodes to a message without HTML. Its rendered text keeps the variation
    // selector, so the emoji goes out as it was inserted.
    const OutgoingMessage message = decodeOutgoing(SendPayload::fromJson(sends.first().payload).message);
    EXPECT_FALSE(message.html.has_value());
    const MessageContent content = mimeContent(MimeMessage::parse(renderOutgoing(message)));
    ASSERT_TRUE(content.text.has_value());
    EXPECT_EQ(content.text->trimmed(), QStringLiteral("Plain ") + copyright + QStringLiteral("!"));
}

TEST_F(ComposeScreenTest, AnAddressTooLongForItsFieldEndsInAnEllipsisUntilTheCaretIsIn)
{
    ComposeScreen *screen = openReply();
    auto *to = key<AddressField>(screen, "compose.to");
    // Two addresses, too wide once the window is 420 px and focus is in Subject.
    to->setText(QStringLiteral("Lena Vogel <lena.vogel@example.de>, Sam O'Neill <sam.oneill@example.org>"));
    key(screen, "compose.subject")->setFocus();
    window.resize(420, 700);
    stack->resize(window.size());
    screen->resize(stack->size());
    settle();
    ASSERT_GT(to->fontMetrics().horizontalAdvance(to->text()), to->width());
    const QString shown = to->shownText();
    // The shown text ends in U+2026, and what comes before it is a prefix of the full text that
    // fits in the field's width.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(to->text().startsWith(shown.chopped(1)));
    EXPECT_LT(to->fontMetrics().horizontalAdvance(shown), to->width());
    // With the caret in the field, the whole text is shown.
    to->setFocus();
    settle();
    EXPECT_EQ(to->shownText(), to->text());
    // A short one is drawn as it is.
    to->setText(QStringLiteral("lena@example.de"));
    key(screen, "compose.subject")->setFocus();
    settle();
    EXPECT_EQ(to->shownText(), to->text());
}

TEST_F(ComposeScreenTest, FromShowsWithTwoAccountsOnly)
{
    ComposeScreen *screen = openNew();
    // From shows with anna and boris; removing boris hides it while the screen stays open.
    EXPECT_TRUE(key(screen, "compose.from")->isVisible());
    syncWait(data.accounts.remove(data.boris.id));
    waitUntil([&] { return !key(screen, "compose.from")->isVisible(); });
}

} // namespace pelnor::test
