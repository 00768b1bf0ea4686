// The compose screen's signatures, files and pictures driven as a user would: the signature
// menu, chips, drops, picked and pasted pictures, and every refusal ending in one bar.

#include "compose_ui_fixture.h"

#include "l10n/compose_attach_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "ui/common/elided_label.h"
#include "ui/compose/attachment_bar.h"
#include "ui/compose/compose_attach.h"
#include "ui/compose/signature_menu.h"

#include <QBuffer>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

namespace pelnor::test {

namespace {

// Encodes a 20 by 10 image filled with one colour as PNG bytes in memory, so tests get readable
// picture data without a file on disk; passing different colours gives pictures whose pixels
// differ.
QByteArray pngBytes(QColor colour = Qt::green)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, so once save returns the array already holds the
    // whole PNG and can be returned while the buffer is still open.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture over ComposeUiTest that opens compose screens, writes real files into a temporary
// directory, delivers drag and drop events and reads back the attachment chips as text.
class ComposeAttachTest : public ComposeUiTest
{
protected:
    ComposeAttachTest()
    {
        // Every test compares exact English strings, such as "Signature: Work" and the bar
        // messages, so the locale is fixed before any screen is built.
        L10n::use(QLocale(QLocale::English));
    }

    ComposeScreen *openDraft(Draft draft)
    {
        // The launcher's task is stored in a member so it lives as long as the fixture instead of
        // ending with this call; opening another draft replaces the stored one.
        m_task = launcher.open(std::move(draft));
        return open(m_task);
    }

    ComposeScreen *openNew() { return openDraft(service.newDraft(data.anna)); }

    // Files land in dir, which goes away with the fixture; the path is returned even if the open
    // fails, and the EXPECT records that failure.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A drag of the files entering the widget, then dropped there.
    void dropOn(QWidget *target, const QStringList &paths)
    {
        // Both events point at this stack object, which is fine because sendEvent delivers
        // synchronously and mime outlives both calls.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        // Aims at the middle of the target, e.g. (400, 300) for an 800 by 600 widget; the enter
        // event goes first, as in a real drag, so the target's enter handling runs before the
        // drop.
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Walks the chip keys from index 0 up to the first missing one, so it relies on chips being
    // numbered without gaps; the size label is appended directly, and the expected "notes.pdf · 2
    // KB" shows that label carries the " · " separator itself.
    QStringList chipTexts(ComposeScreen *screen)
    {
        QStringList texts;
        for (int i = 0; hasKey(screen, QStringLiteral("compose.attachment.%1.name").arg(i)); ++i)
            texts.append(byKey<ElidedLabel>(screen, QStringLiteral("compose.attachment.%1.name").arg(i))->text()
                         + byKey<QLabel>(screen, QStringLiteral("compose.attachment.%1.size").arg(i))->text());
        return texts;
    }

    QTemporaryDir dir;
    QCoro::Task<void> m_task;
};

} // namespace

TEST_F(ComposeAttachTest, SignatureMenuSwitchesAndFollowsTheAccount)
{
    AppSettings &settings = *data.settings;
    // Work is added with true and Home without, and the new draft opens with Work's text after an
    // empty line and the "-- " delimiter, so that flag decides which signature a new draft gets.
    const MailSignature work = settings.addSignature(QStringLiteral("Work"), QStringLiteral("Anna Berg\nPelnor"), true);
    const MailSignature home = settings.addSignature(QStringLiteral("Home"), QStringLiteral("Anna"));
    ComposeScreen *screen = openNew();
    MailEditor *editor = screen->editor();
    EXPECT_EQ(editor->plainText(), QStringLiteral("\n\n-- \nAnna Berg\nPelnor\n"));
    auto *menu = byKey<QToolButton>(screen, QStringLiteral("compose.signature"));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Signature: Work")));

    // Menu actions are named "compose.signature." plus the signature id, with
    // "compose.signature.none" for removing the block.
    menu->menu()->findChild<QAction *>(QStringLiteral("compose.signature.") + home.id())->trigger();
    EXPECT_EQ(editor->plainText(), QStringLiteral("\n\n-- \nAnna\n"));
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Signature: Home")));
    menu->menu()->findChild<QAction *>(QStringLiteral("compose.signature.none"))->trigger();
    // With no signature the delimiter, the block and the blank line before it all go, leaving only
    // the single newline.
    EXPECT_EQ(editor->plainText(), QStringLiteral("\n"));
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Signature: No signature")));
    EXPECT_TRUE(screen->isDirty());
    // Each edit is one undo step.
    editor->undo();
    // One undo brings back Home rather than Work, so each switch is undone on its own.
    EXPECT_EQ(editor->plainText(), QStringLiteral("\n\n-- \nAnna\n"));

    // A hand pick survives a change of From.
    screen->signatureChosen = true;
    signatureMenuOf(*screen)->changeAccount(data.boris.id);
    EXPECT_EQ(editor->plainText(), QStringLiteral("\n\n-- \nAnna\n"));
    EXPECT_EQ(screen->draft()->accountId, data.boris.id);
}

TEST_F(ComposeAttachTest, FromChangeToAnAccountWithoutSignatureRemovesTheBlock)
{
    AppSettings &settings = *data.settings;
    settings.addSignature(QStringLiteral("Work"), QStringLiteral("Anna Berg"), true);
    // An empty signature for boris means his account has none, so moving From to him must strip
    // the block and clear the current id.
    settings.setAccountSignature(data.boris.id, QString());
    ComposeScreen *screen = openNew();
    EXPECT_EQ(screen->editor()->plainText(), QStringLiteral("\n\n-- \nAnna Berg\n"));
    signatureMenuOf(*screen)->changeAccount(data.boris.id);
    EXPECT_EQ(screen->editor()->plainText(), QStringLiteral("\n"));
    EXPECT_EQ(screen->currentSignatureId, QString());
}

TEST_F(ComposeAttachTest, ReopenedDraftFindsItsSignature)
{
    AppSettings &settings = *data.settings;
    settings.addSignature(QStringLiteral("Short"), QStringLiteral("Anna"));
    const MailSignature longer = settings.addSignature(QStringLiteral("Long"), QStringLiteral("Anna Berg"));
    // Both "Anna" and "Anna Berg" are stored signatures, and "Anna" is a prefix of the draft's
    // block, yet the screen picks Long; so the whole block after "-- " has to equal a signature's
    // text.
    Draft draft(data.anna.id, QStringLiteral("Hi\n\n-- \nAnna Berg\n"));
    ComposeScreen *screen = openDraft(std::move(draft));
    EXPECT_EQ(screen->currentSignatureId, longer.id());
    EXPECT_EQ(screen->draft()->signature, QStringLiteral("Anna Berg"));
}

TEST_F(ComposeAttachTest, DroppedFilesBecomeChipsInOrderAndRemovingReindexes)
{
    ComposeScreen *screen = openNew();
    // The bytes are only repeated letters, not a real PDF or JPEG, so the expected MIME types can
    // only come from the file names.
    const QString a = writeFile(QStringLiteral("notes.pdf"), QByteArray(2048, 'a'));
    const QString b = writeFile(QStringLiteral("photo.jpg"), QByteArray(20, 'b'));
    dropOn(screen, {a, b});
    ASSERT_EQ(screen->draft()->attachments.size(), 2);
    EXPECT_EQ(screen->draft()->attachments[0].name, QStringLiteral("notes.pdf"));
    EXPECT_EQ(screen->draft()->attachments[0].mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(screen->draft()->attachments[1].mimeType, QStringLiteral("image/jpeg"));
    // 2048 bytes display as "2 KB" and 20 bytes as "20 B"; the chips keep the order of the dropped
    // URLs.
    EXPECT_EQ(chipTexts(screen), (QStringList{QStringLiteral("notes.pdf · 2 KB"), QStringLiteral("photo.jpg · 20 B")}));
    // The drop ends the drag state that the enter event began.
    EXPECT_FALSE(screen->property("dragging").toBool());

    QTest::mouseClick(byKey(screen, QStringLiteral("compose.attachment.0.remove")), Qt::LeftButton);
    settle();
    ASSERT_EQ(screen->draft()->attachments.size(), 1);
    // After chip 0 is removed, photo.jpg is found at index 0, so the remaining chip keys are
    // renumbered from zero.
    EXPECT_EQ(chipTexts(screen), (QStringList{QStringLiteral("photo.jpg · 20 B")}));
}

TEST_F(ComposeAttachTest, ALongNameGivesWayInANarrowWindowAndTheSizeStays)
{
    ComposeScreen *screen = openNew();
    const QString name = QStringLiteral("presentation for the board meeting in march, final version three, with notes.pptx");
    dropOn(screen, {writeFile(name, QByteArray(2048, 'a'))});
    // Narrowing the stack to 300 pixels forces the chip to shrink; the ASSERT below confirms the
    // screen really became narrow.
    stack->resize(300, 600);
    settle();
    ASSERT_LT(screen->width(), 400);
    auto *bar = byKey<QScrollArea>(screen, QStringLiteral("compose.attachments"));
    QWidget *chip = byKey(screen, QStringLiteral("compose.attachment.0"));
    // geometry().right() is inclusive, so a chip that fits ends at most at viewport width minus
    // one.
    EXPECT_LE(chip->geometry().right(), bar->viewport()->width() - 1);
    EXPECT_TRUE(byKey<ElidedLabel>(chip, QStringLiteral("compose.attachment.0.name"))->isElided());
    auto *size = byKey<QLabel>(chip, QStringLiteral("compose.attachment.0.size"));
    // The name gives up width while the size label keeps at least its size hint, so the size is
    // never cut.
    EXPECT_GE(size->width(), size->sizeHint().width());
    // Even while elided, the label's text still returns the full name, so the file name itself
    // stays intact.
    EXPECT_EQ(chipTexts(screen), (QStringList{name + QStringLiteral(" · 2 KB")}));
}

TEST_F(ComposeAttachTest, TheDropOverlayCoversThePageWhileFilesAreDraggedOverIt)
{
    ComposeScreen *screen = openNew();
    auto *overlay = byKey<QLabel>(screen, QStringLiteral("compose.dropOverlay"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(writeFile(QStringLiteral("a.txt"), "a"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &enter);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("Drop files here to attach them"));
    // The overlay is inset by 8 pixels on each side, e.g. a 1000 by 700 screen gives a 984 by 684
    // overlay at (8, 8), and after the resize it follows the new size.
    EXPECT_EQ(overlay->geometry(), screen->rect().adjusted(8, 8, -8, -8));
    screen->resize(screen->width() - 100, screen->height() - 50);
    EXPECT_EQ(overlay->geometry(), screen->rect().adjusted(8, 8, -8, -8));

    QDragLeaveEvent leave;
    QApplication::sendEvent(screen, &leave);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(screen->property("dragging").toBool());
    // Leaving without a drop attaches nothing.
    EXPECT_TRUE(screen->draft()->attachments.isEmpty());
}

TEST_F(ComposeAttachTest, DropOntoTheEditorAttachesAndInsertsNothing)
{
    ComposeScreen *screen = openNew();
    const QString before = screen->editor()->plainText();
    // Dropping a PNG on the editor's viewport goes through the attachment path: it becomes a file
    // attachment, and the body and inline images stay untouched.
    dropOn(screen->editor()->viewport(), {writeFile(QStringLiteral("a.png"), pngBytes())});
    EXPECT_EQ(screen->draft()->attachments.size(), 1);
    EXPECT_EQ(screen->editor()->plainText(), before);
    EXPECT_TRUE(screen->images().isEmpty());
}

TEST_F(ComposeAttachTest, RefusedDropsAreNamedAndTheRestAttached)
{
    ComposeScreen *screen = openNew();
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A named pipe is a non-regular file that cannot be read as an attachment, and it sits between
    // two ordinary files so the drop must skip it and carry on.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    dropOn(screen, {writeFile(QStringLiteral("one.txt"), "1"), fifo, writeFile(QStringLiteral("two.txt"), "2")});
    EXPECT_EQ(screen->draft()->attachments.size(), 2);
    EXPECT_EQ(barText(), QStringLiteral("Couldn't read “pipe”: it was not attached."));

    // A sparse file one byte over the bound is never read.
    const QString big = dir.filePath(QStringLiteral("video.mp4"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing an empty file extends it without writing data, and the scope closes the file
        // before the drop checks it.
        ASSERT_TRUE(file.resize(kMaxAttachmentBytes + 1));
    }
    dropOn(screen, {big});
    EXPECT_EQ(screen->draft()->attachments.size(), 2);
    // Streaming the actual bar text makes a failed prefix match show what was displayed.
    EXPECT_TRUE(barText().startsWith(QStringLiteral("“video.mp4” is too large: the files of one message can take up at most")))
        << barText().toStdString();
}

TEST_F(ComposeAttachTest, FilesThatPassAloneButNotTogetherRefuseTheSecond)
{
    ComposeScreen *screen = openNew();
    // For a bound B each file is B/2 + 10 bytes, so either one fits alone but together they come
    // to B + 20, over the bound, which means the check counts what is already attached.
    const qint64 part = kMaxAttachmentBytes / 2 + 10;
    dropOn(screen, {writeFile(QStringLiteral("first.bin"), QByteArray(part, 'x')),
                    writeFile(QStringLiteral("second.bin"), QByteArray(part, 'y'))});
    ASSERT_EQ(screen->draft()->attachments.size(), 1);
    EXPECT_EQ(screen->draft()->attachments[0].name, QStringLiteral("first.bin"));
    EXPECT_TRUE(barText().startsWith(QStringLiteral("“second.bin” is too large")));
}

TEST_F(ComposeAttachTest, AttachFileAppendsPickedAndNamesRefused)
{
    ComposeScreen *screen = openNew();
    // The queued pick returns one readable file plus one refused name; the click below takes this
    // result.
    platform.results.append(PickedFiles{{AttachmentFile{QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a"}},
                                        {QStringLiteral("locked.doc")}});
    QTest::mouseClick(byKey(screen, QStringLiteral("compose.attach")), Qt::LeftButton);
    waitUntil([&] { return screen->draft()->attachments.size() == 1; });
    EXPECT_TRUE(barText().contains(QStringLiteral("locked.doc")));
    // A cancelled dialog changes nothing.
    QTest::mouseClick(byKey(screen, QStringLiteral("compose.attach")), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->draft()->attachments.size(), 1);
}

TEST_F(ComposeAttachTest, PickedPicturesInsertTheReadableOnes)
{
    ComposeScreen *screen = openNew();
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
    // The middle file has a PNG name and type but SVG content, so it is refused by what its bytes
    // decode to, while the two real PNGs are inserted.
    platform.results.append(PickedFiles{{AttachmentFile{QStringLiteral("a.png"), QStringLiteral("image/png"), pngBytes()},
                                         AttachmentFile{QStringLiteral("fake.png"), QStringLiteral("image/png"), svg},
                                         AttachmentFile{QStringLiteral("b.png"), QStringLiteral("image/png"), pngBytes(Qt::red)}},
                                        {}});
    pickComposeImages(*screen);
    waitUntil([&] { return screen->images().size() == 2; });
    // Each inline picture appears in the plain text as one object replacement character, so two
    // pictures give two of them.
    EXPECT_EQ(screen->editor()->plainText().count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_EQ(barText(), QStringLiteral("Couldn't insert this picture: the file isn't an image I can read."));
}

// A photo larger than the kept size is scaled down off the window's thread: the screen answers
// meanwhile, shows that it works, and the picture arrives where the caret was.
TEST_F(ComposeAttachTest, ALargePictureIsPreparedOffTheWindowThreadAndThenInserted)
{
    ComposeScreen *screen = openNew();
    screen->editor()->replace(0, 0, QStringLiteral("Look:"));
    // The width is 800 pixels beyond the inline bound, so the picture has to be scaled before it
    // can be inserted.
    QImage photo(kInlineImageMaxSide + 800, 1700, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    platform.results.append(PickedFiles{{AttachmentFile{QStringLiteral("photo.png"), QStringLiteral("image/png"), bytes}}, {}});
    AttachmentBar *bar = attachmentBarOf(*screen);
    pickComposeImages(*screen);
    // The dialog has answered; the picture is on its way, and nothing of it is in the body yet.
    ASSERT_TRUE(bar->isPreparing());
    EXPECT_TRUE(screen->images().isEmpty());
    EXPECT_TRUE(byKey(screen, QStringLiteral("compose.picturesBusy"))->isVisible());
    // waitUntil returns whether the condition came true, so a picture that never arrives stops the
    // test here.
    ASSERT_TRUE(waitUntil([&] { return screen->images().size() == 1; }));
    EXPECT_FALSE(bar->isPreparing());
    EXPECT_FALSE(byKey(screen, QStringLiteral("compose.picturesBusy"))->isVisible());
    const InlineImage image = screen->images().begin().value();
    EXPECT_EQ(image.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(screen->editor()->plainText().count(QChar::ObjectReplacementCharacter), 1);
}

TEST_F(ComposeAttachTest, TheSameBytesPastedTwiceGiveTwoPictures)
{
    ComposeScreen *screen = openNew();
    AttachmentBar *bar = attachmentBarOf(*screen);
    // syncWait drives each paste to completion; identical bytes still give two distinct ids and
    // two images, so pictures are not shared by content.
    const std::optional<QString> first = syncWait(bar->pastedImage(pngBytes()));
    const std::optional<QString> second = syncWait(bar->pastedImage(pngBytes()));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(screen->images().size(), 2);
    // Bytes that are not a picture give an empty result and add no image.
    EXPECT_FALSE(syncWait(bar->pastedImage("not a picture")));
    EXPECT_EQ(screen->images().size(), 2);
    EXPECT_EQ(barText(), QStringLiteral("Couldn't insert this picture: the file isn't an image I can read."));
}

TEST_F(ComposeAttachTest, FromChangeMovesTheSavedCopyToTheNewAccount)
{
    data.addFolder(data.boris, QStringLiteral("Drafts"), FolderRole::drafts);
    ComposeScreen *screen = openNew();
    screen->editor()->replace(0, 0, QStringLiteral("Hello"));
    // A save still running when From changes: the move waits for it.
    QCoro::Task<void> first = screen->save();
    signatureMenuOf(*screen)->changeAccount(data.boris.id);
    syncWait(std::move(first));
    waitUntil([&] { return screen->draft()->accountId == data.boris.id; });
    // Waiting for the service to go idle lets the queued actions from the move settle before the
    // second save and the checks.
    syncWait(service.whenIdle());
    syncWait(screen->save());
    syncWait(service.whenIdle());
    // The old account's queued copy is gone, the new one holds one, and no uid of the old
    // account is carried to the new one.
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
    EXPECT_EQ(queued(PendingActionKind::append, data.boris).size(), 1);
    // A deleteMessages action queued on boris would mean an uid of anna's copy had been applied to
    // the wrong account.
    EXPECT_TRUE(queued(PendingActionKind::deleteMessages, data.boris).isEmpty());
}

TEST_F(ComposeAttachTest, TheLastSenderChosenDuringASaveIsTheOneThatSends)
{
    data.addFolder(data.boris, QStringLiteral("Drafts"), FolderRole::drafts);
    ComposeScreen *screen = openNew();
    screen->editor()->replace(0, 0, QStringLiteral("Hello"));
    auto *from = byKey<QComboBox>(screen, QStringLiteral("compose.from"));
    ASSERT_TRUE(from->isVisible());
    ASSERT_EQ(from->currentData().toString(), data.anna.id);
    // boris, then anna again, while a save still runs.
    QCoro::Task<void> first = screen->save();
    from->setFocus();
    // With the combo focused, Down selects the next account, boris, and Up returns to anna, both
    // while the first save still runs.
    QTest::keyClick(from, Qt::Key_Down);
    ASSERT_EQ(from->currentData().toString(), data.boris.id);
    QTest::keyClick(from, Qt::Key_Up);
    EXPECT_EQ(from->currentData().toString(), data.anna.id);
    syncWait(std::move(first));
    syncWait(screen->save());
    syncWait(service.whenIdle());
    EXPECT_EQ(screen->draft()->accountId, data.anna.id);
    EXPECT_EQ(from->currentData().toString(), data.anna.id);
    EXPECT_EQ(queued(PendingActionKind::append, data.anna).size(), 1);
    // Only the final choice counts: the copy is queued for anna and nothing for boris.
    EXPECT_TRUE(queued(PendingActionKind::append, data.boris).isEmpty());
}

// boris has no Drafts folder: the move makes one (queued, as the server is away), files the copy
// after its creation and lets the old account's copy go.
TEST_F(ComposeAttachTest, FromChangeToAnAccountWithoutDraftsMakesItsDraftsFolder)
{
    ComposeScreen *screen = openNew();
    screen->editor()->replace(0, 0, QStringLiteral("Hello"));
    syncWait(screen->save());
    ASSERT_EQ(queued(PendingActionKind::append, data.anna).size(), 1);

    signatureMenuOf(*screen)->changeAccount(data.boris.id);
    waitUntil([&] { return screen->draft()->accountId == data.boris.id; });
    syncWait(screen->save());
    syncWait(service.whenIdle());
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
    const QList<PendingAction> creation = queued(PendingActionKind::createFolder, data.boris);
    const QList<PendingAction> copy = queued(PendingActionKind::append, data.boris);
    ASSERT_EQ(creation.size(), 1);
    ASSERT_EQ(copy.size(), 1);
    // Pending action ids rise in queue order, so the folder creation comes before the append that
    // files the copy.
    EXPECT_LT(*creation.first().id, *copy.first().id);
    bool stored = false;
    // The store must also hold a Drafts-role folder for boris locally, not only the queued
    // creation.
    for (const LocalFolder &folder : syncWait(data.temp->folders(data.boris.id)))
        stored = stored || folder.role == FolderRole::drafts;
    EXPECT_TRUE(stored);
}

TEST_F(ComposeAttachTest, SendingFromAnAccountWithoutDraftsReleasesTheKeptCopy)
{
    ComposeScreen *screen = openNew();
    // Sending needs a recipient, so one is typed before the copy is saved under anna.
    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.to")), QStringLiteral("olga@example.ru"));
    screen->editor()->replace(0, 0, QStringLiteral("Hello"));
    syncWait(screen->save());
    signatureMenuOf(*screen)->changeAccount(data.boris.id);
    waitUntil([&] { return screen->draft()->accountId == data.boris.id; });

    QTest::mouseClick(byKey<QPushButton>(screen, QStringLiteral("compose.send")), Qt::LeftButton);
    // The screen leaving the stack shows the send was accepted.
    waitUntil([&] { return stack->top() != screen; });
    syncWait(service.whenIdle());
    EXPECT_TRUE(queued(PendingActionKind::append, data.anna).isEmpty());
    // The copy queued under anna is dropped, and exactly one send is queued for boris.
    EXPECT_EQ(queued(PendingActionKind::send, data.boris).size(), 1);
}

TEST_F(ComposeAttachTest, DroppedNamesSplitAtEitherSlash)
{
    EXPECT_EQ(droppedFileName(QStringLiteral("C:\\Users\\anna\\report.pdf")), QStringLiteral("report.pdf"));
    // Both separators split the path, so in "/home/anna/a\\b.txt" the backslash also counts and
    // only "b.txt" remains.
    EXPECT_EQ(droppedFileName(QStringLiteral("/home/anna/a\\b.txt")), QStringLiteral("b.txt"));
    EXPECT_EQ(droppedFileName(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
}

} // namespace pelnor::test
