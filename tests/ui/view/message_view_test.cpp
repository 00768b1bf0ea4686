// The reading pane driven as a user would, over the sample mailbox: its four states and the
// retry, the body's choice of HTML or text, the pictures banner, links, the action row following
// the stored flags, and the attachment box with its dialogs and failures.
#include "view_fixture.h"

#include "l10n/l10n.h"
#include "mail/mail_errors.h"
#include "sync/mail_actions.h"
#include "ui/actions/message_action_bar.h"
#include "ui/common/transient_bar.h"
#include "ui/view/attachment_box.h"
#include "ui/view/mail_widget_factory.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThreadPool>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kRemoteHtml = QStringLiteral("<p>Sale!</p><img src=\"https://shop.example/banner.png\">");

// Builds attachment metadata with a generic binary type and no content id. The size defaults to
// 1200 bytes, and the short-name check further down expects that default to read as "1 KB".
AttachmentMeta meta(const QString &partId, const QString &name, qint64 size = 1200)
{
    return AttachmentMeta{partId, name, QStringLiteral("application/octet-stream"), size, std::nullopt};
}

// Returns an empty array when the file is missing or cannot be opened, so a comparison against
// expected bytes fails instead of throwing. Where absence matters, the tests check it separately
// with QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The centre of the first link in the browser whose target is `href`, in viewport coordinates.
QPoint linkPoint(MailHtmlView &view, const QString &href)
{
    // Walks every block and every fragment of the document, and stops at the first fragment whose
    // character format carries exactly this href. The comparison is an exact string compare, so
    // the case of the href in the markup must match.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(view.document());
            // Position one past the fragment start puts the caret between the link's first and
            // second characters. Taking the centre of that caret box and moving 2 pixels left
            // lands on the first character, not on the boundary with the next one.
            cursor.setPosition(fragment.position() + 1);
            return view.cursorRect(cursor).center() - QPoint(2, 0);
        }
    }
    // A missing link records a non-fatal failure and returns the origin. The caller still clicks
    // there, and the later counts of opened links show the effect.
    ADD_FAILURE() << "no link " << href.toStdString();
    return {};
}

// Fixture for the reading pane; view, window, data, dialogs, platform and the open, message, byKey
// and hasKey helpers come from ViewFixture.
class MessageViewTest : public ViewFixture
{
protected:
    // Every expected text below is English, so the locale is fixed before each test runs.
    void SetUp() override { L10n::use(QLocale(QStringLiteral("en"))); }

    // Tests visibility rather than presence, so the banner widget must exist whenever this is
    // called, including when it is hidden.
    bool bannerShown() { return byKey(view, QStringLiteral("message.imagesBanner"))->isVisible(); }
    QString transientText()
    {
        // With no bar showing in the window this yields an empty string. The wait loops below
        // treat that as "nothing reported yet".
        TransientBar *bar = TransientBar::current(&window);
        return bar ? bar->text() : QString();
    }
};

} // namespace

TEST_F(MessageViewTest, ShowsTheFourStatesAndRetriesAFailedOpening)
{
    // With no message opened, the pane must be in its empty state with the prompt text.
    makeView();
    EXPECT_TRUE(byKey<QLabel>(view, QStringLiteral("message.empty"))->isVisible());
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.empty"))->text(),
              QStringLiteral("Pick a message in the list, and I'll open it here"));

    // Not stored yet, and the server slow: loading, then the failure of the offline server.
    MessageRow row = data.addMessage(data.anna, QStringLiteral("INBOX"),
                                     Address{QStringLiteral("Nora"), QStringLiteral("nora@example.com")},
                                     QStringLiteral("Slow one"), data.now(), MailFlags{MailFlag::seen});
    // Delaying the server's connect by 300 ms keeps the pane in its loading state long enough to
    // observe it. Only after that does the open fail against the offline server.
    data.server->latency.insert(QStringLiteral("connect"), 300);
    // StartedTask begins the open at once, so the view can be watched while the open is still
    // running.
    StartedTask<void> opening(data.mailbox.open(row));
    ASSERT_TRUE(waitUntil([&] { return hasKey(view, QStringLiteral("message.loading")); }));
    // While loading, the action row and the subject already come from the stored row, before any
    // body exists.
    EXPECT_TRUE(byKey(view, QStringLiteral("message.actions"))->isVisible());
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.subject"))->text(), QStringLiteral("Slow one"));
    // Allows up to 20 seconds for the open to finish with its failure; the error state is then
    // awaited separately.
    ASSERT_TRUE(opening.wait(20000));
    ASSERT_TRUE(waitUntil([&] { return hasKey(view, QStringLiteral("message.error")); }));
    // The error state must not contain the selectable part of the pane.
    EXPECT_FALSE(hasKey(view, QStringLiteral("message.selectable")));

    // The retry opens the same row again, now with the message on the server.
    data.server->latency.clear();
    // Brings the server online and creates INBOX with uidNext set to the stored row's uid. The
    // message added next can then match the row that the retry reopens.
    data.online();
    FakeFolder &folder = data.server->addFolder(QStringLiteral("INBOX"), FolderRole::inbox);
    folder.uidNext = row.uid;
    data.server->addMessage(QStringLiteral("INBOX"), MessageHeader{}, MessageContent{QStringLiteral("Here it is."), {}, {}, {}});
    // Retry must reopen the same row. Success is judged by the body's html view appearing with the
    // server's text.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("mailError.retry")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->body() && view->body()->htmlView(); }));
    EXPECT_TRUE(view->body()->htmlView()->toPlainText().contains(QStringLiteral("Here it is.")));

    // Closing shows the empty text again.
    data.mailbox.closeMessage();
    // Closing must bring back the empty text and drop the body object, not just hide it.
    ASSERT_TRUE(waitUntil([&] { return hasKey(view, QStringLiteral("message.empty")) && !view->body(); }));
    // The actions are hidden at once and go when the deferred deletion runs, which can be a turn
    // after the empty text shows.
    const QWidget *actions = view->findChild<QWidget *>(QStringLiteral("message.actions"));
    // A null pointer counts as hidden too, since the deferred deletion may already have run by
    // this point.
    EXPECT_TRUE(!actions || !actions->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !hasKey(view, QStringLiteral("message.actions")); }));
}

TEST_F(MessageViewTest, HeaderShowsSubjectSenderAndRecipients)
{
    // A subject of only spaces counts as blank and shows the placeholder; the second argument is
    // the html part and the third is the text part.
    MessageRow row = message(QStringLiteral("  "), std::nullopt, QStringLiteral("Hi"));
    open(row);
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.subject"))->text(), QStringLiteral("(no subject)"));
    const QString sender = byKey<QLabel>(view, QStringLiteral("message.sender"))->text();
    // The sender label is rich text: name words are joined by a non-breaking space entity and the
    // address brackets are escaped, so the address is not read as a tag.
    EXPECT_TRUE(sender.contains(QStringLiteral("Nora&nbsp;Quist"))) << sender.toStdString();
    EXPECT_TRUE(sender.contains(QStringLiteral("&lt;nora@example.com&gt;"))) << sender.toStdString();
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.to"))->text(), QStringLiteral("To: Anna Berg"));
    // With no cc recipients, no cc row is created at all.
    EXPECT_FALSE(hasKey(view, QStringLiteral("message.cc")));
    const auto flags = byKey<QLabel>(view, QStringLiteral("message.subject"))->textInteractionFlags();
    // Header text can be selected with the mouse, so a reader can copy it.
    EXPECT_TRUE(flags & Qt::TextSelectableByMouse);
}

// The narrowest reading pane of three panes is about 200 pixels: a name or an address wider than
// that is cut with an ellipsis, the whole line in the tooltip, and the column is no wider than
// the pane; a wide pane shows them whole again.
TEST_F(MessageViewTest, ASenderWiderThanANarrowPaneIsCutAndWholeInTheTooltip)
{
    // Name and address together are far wider than a narrow pane.
    const MessageRow row = message(QStringLiteral("Termin"), std::nullopt, QStringLiteral("Hi"), {}, {},
                                   Address{QStringLiteral("Magdalena Wunderlich-Oberhausen"),
                                           QStringLiteral("magdalena.wunderlich-oberhausen@example.de")});
    open(row);
    auto *sender = byKey<QLabel>(view, QStringLiteral("message.sender"));
    // At the fixture's default width the line fits, so no tooltip is set.
    EXPECT_TRUE(sender->toolTip().isEmpty());
    EXPECT_TRUE(sender->text().contains(QStringLiteral("magdalena.wunderlich-oberhausen@example.de")));

    // 194 pixels is just under the narrowest pane; settle lets the relayout and eliding run.
    view->resize(194, 700);
    settle();
    // The label's right edge, mapped into the view, must not pass the view's right edge.
    EXPECT_LE(sender->mapTo(view, QPoint(sender->width(), 0)).x(), view->width());
    EXPECT_FALSE(sender->text().contains(QStringLiteral("magdalena.wunderlich-oberhausen@example.de")));
    EXPECT_TRUE(sender->text().contains(QChar(0x2026)));
    EXPECT_EQ(sender->toolTip(),
              QStringLiteral("Magdalena Wunderlich-Oberhausen <magdalena.wunderlich-oberhausen@example.de>"));

    // Widening restores the whole line and clears the tooltip, so eliding is worked out again on
    // each resize, not once at open.
    view->resize(900, 700);
    settle();
    EXPECT_TRUE(sender->text().contains(QStringLiteral("magdalena.wunderlich-oberhausen@example.de")));
    EXPECT_TRUE(sender->toolTip().isEmpty());
}

// A hostile header of any length shows its beginning, cut with an ellipsis, so the pane lays out
// no more for it than for an ordinary one.
TEST_F(MessageViewTest, HeaderLinesOfAnyLengthAreCut)
{
    // Builds a subject of at least 200000 characters from numbered words, so a prefix can be
    // checked against it exactly.
    QString subject;
    for (int i = 0; subject.size() < 200000; ++i)
        subject += QStringLiteral("Wort%1 ").arg(i);
    const MessageRow row = message(subject, std::nullopt, QStringLiteral("Hi"));
    open(row);
    const QString shown = byKey<QLabel>(view, QStringLiteral("message.subject"))->text();
    EXPECT_LE(shown.size(), 1001);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(subject.startsWith(shown.chopped(1)));
    const QString plain = QStringLiteral("Spring letter");
    // A short subject opened afterwards shows unchanged, so the cut does not carry over between
    // messages.
    open(message(plain, std::nullopt, QStringLiteral("Hi")));
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.subject"))->text(), plain);
}

// A large body is built off the window's thread and laid out in slices; when another message is
// opened meanwhile, the first one's late result is dropped.
TEST_F(MessageViewTest, ALargeBodyArrivesWholeAndALateOneForAnotherMessageIsDropped)
{
    // Each letter is 2500 small tables naming its message. Finding the last paragraph, numbered
    // 2499, proves every slice was laid out.
    const auto letter = [](const QString &name) {
        QString html;
        for (int i = 0; i < 2500; ++i)
            html += QStringLiteral("<table width=\"600\"><tr><td><p>Paragraph %1 of %2</p></td></tr></table>").arg(i).arg(name);
        return html;
    };
    const MessageRow first = message(QStringLiteral("First"), letter(QStringLiteral("First")), std::nullopt);
    const MessageRow second = message(QStringLiteral("Second"), letter(QStringLiteral("Second")), std::nullopt);
    makeView();
    // Both opens finish here, while the first body's preparation may still be running off the
    // window's thread.
    syncWait(data.mailbox.open(first));
    syncWait(data.mailbox.open(second));
    // Waits until the body shown belongs to the second row and has been shown.
    ASSERT_TRUE(waitUntil([&] { return view->body() && view->body()->row().id == second.id && view->body()->isShown(); }));
    // Draining the global thread pool lets any late result for the first message finish. Settle
    // then delivers it, so dropping it can be checked.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    const QList<MailHtmlView *> shown = view->findChildren<MailHtmlView *>();
    // Exactly one html view exists: the first message's late result did not add a second one.
    ASSERT_EQ(shown.size(), 1);
    const QString text = shown.first()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Paragraph 2499 of Second")));
    EXPECT_FALSE(text.contains(QStringLiteral("of First")));
    // As tall as the whole document: the pane scrolls to its end.
    EXPECT_GE(shown.first()->height(), int(shown.first()->document()->size().height()));
}

// Each case gives the html part, the text part and the plain text expected in the body.
TEST_F(MessageViewTest, TheBodyIsTheHtmlWhenPresentElseTheText)
{
    const struct {
        const char *name;
        std::optional<QString> html;
        std::optional<QString> text;
        const char *shown;
    } cases[] = {
        {"html", QStringLiteral("<p>Rich <b>body</b></p>"), QStringLiteral("plain"), "Rich body"},
        {"blank html", QStringLiteral("  \n "), QStringLiteral("Plain words"), "Plain words"},
        {"nothing", std::nullopt, std::nullopt, ""},
    };
    // Each case opens a new message named after itself, replacing the previous one.
    for (const auto &c : cases) {
        MailHtmlView &body = open(message(QString::fromLatin1(c.name), c.html, c.text));
        // Trimmed because the body may add whitespace. Blank html falls back to the text, and with
        // neither part the body is empty.
        EXPECT_EQ(body.toPlainText().trimmed(), QString::fromLatin1(c.shown)) << c.name;
        EXPECT_FALSE(bannerShown()) << c.name;
        // The default preparer shows none of these bodies as text, so the notice stays hidden in
        // all three cases.
        EXPECT_FALSE(byKey(view, QStringLiteral("message.shownAsText"))->isVisible()) << c.name;
    }
}

TEST_F(MessageViewTest, HtmlIsPreparedOnceHoweverOftenThePaneRebuilds)
{
    int preparations = 0;
    // Wraps the default preparer to count its calls.
    makeView().setBodyPreparer([&preparations](QString html, QString text) {
        ++preparations;
        return prepareMailBodyAsync(html, text);
    });
    open(message(QStringLiteral("Once"), QStringLiteral("<p>Hello</p>"), std::nullopt));
    MailHtmlView *shown = view->body()->htmlView();
    // Reloading folders three times may rebuild the pane. The preparer must still have run once,
    // and the same html view object must remain.
    for (int i = 0; i < 3; ++i)
        syncWait(data.mailbox.reloadFolders());
    settle();
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(view->body()->htmlView(), shown);
}

TEST_F(MessageViewTest, ABodyShownAsTextSaysSo)
{
    // This preparer ignores the html, wraps the text in a div and returns true as the second
    // field. That flag is what makes the shown-as-text notice appear.
    makeView().setBodyPreparer([](QString, QString text) -> QCoro::Task<PreparedMailBody> {
        co_return PreparedMailBody{QStringLiteral("<div>") + text + QStringLiteral("</div>"), true};
    });
    open(message(QStringLiteral("Huge"), QStringLiteral("<p>x</p>"), QStringLiteral("the text")));
    EXPECT_TRUE(byKey(view, QStringLiteral("message.shownAsText"))->isVisible());
}

TEST_F(MessageViewTest, ShowLoadsPicturesForThisMessageOnlyAndAlwaysRemembersTheSender)
{
    const MessageRow first = message(QStringLiteral("One"), kRemoteHtml, std::nullopt);
    const MessageRow second = message(QStringLiteral("Two"), kRemoteHtml, std::nullopt);
    const MessageRow third = message(QStringLiteral("Three"), kRemoteHtml, std::nullopt);
    open(first);
    ASSERT_TRUE(bannerShown());
    // Before any choice, the widget factory refuses remote content.
    EXPECT_FALSE(view->body()->htmlView()->factory().allowRemote());
    // "Show" unhides the pictures for this message alone and lets the factory load remote content.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.showImages")), Qt::LeftButton);
    EXPECT_FALSE(bannerShown());
    EXPECT_TRUE(view->body()->htmlView()->factory().allowRemote());

    open(second);
    // The second message has the same sender, yet the banner returns, so "Show" stored nothing for
    // the sender.
    EXPECT_TRUE(bannerShown());
    // "Always" stores the sender's address in the local store. The store is read asynchronously,
    // hence the wait.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.alwaysShowImages")), Qt::LeftButton);
    EXPECT_FALSE(bannerShown());
    EXPECT_TRUE(waitUntil([&] { return syncWait(data.temp->imagesAllowed(QStringLiteral("nora@example.com"))); }));

    open(third);
    // The permission for the third message comes from the store asynchronously, so the body's
    // remoteAllowed is awaited before the banner is checked.
    ASSERT_TRUE(waitUntil([&] { return view->body()->remoteAllowed(); }));
    EXPECT_FALSE(bannerShown());
    EXPECT_TRUE(view->body()->htmlView()->factory().allowRemote());
}

TEST_F(MessageViewTest, TheSettingShowsPicturesAtOnce)
{
    // The global setting lets pictures load with no banner, even for a sender never allowed
    // before.
    data.settings->setLoadRemoteImages(true);
    open(message(QStringLiteral("Newsletter"), kRemoteHtml, std::nullopt));
    EXPECT_FALSE(bannerShown());
    EXPECT_TRUE(view->body()->htmlView()->factory().allowRemote());
}

TEST_F(MessageViewTest, InlinePicturesArriveAndAreFoundWhateverTheCaseOfTheirId)
{
    data.online();
    // A 30 by 20 red image is encoded to PNG. The inner scope ends the buffer before the bytes are
    // used.
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    AttachmentMeta logo = meta(QStringLiteral("2"), QStringLiteral("logo.png"), png.size());
    // The content id is lower case while the html refers to it in upper case, so the lookup must
    // ignore case.
    logo.contentId = QStringLiteral("logo@shop");
    // Arguments after the text part are: extra attachments, the part bytes by part id, the sender,
    // and the attachment metadata list.
    const MessageRow row = message(QStringLiteral("Inline"), QStringLiteral("<img src=\"cid:LOGO@SHOP\" width=30 height=20>"),
                                   std::nullopt, {}, {{QStringLiteral("2"), png}},
                                   Address{QStringLiteral("Shop"), QStringLiteral("shop@example.com")}, {logo});
    open(row);
    // Waits first for the body to collect the inline image, then for the html view's factory to
    // receive it.
    ASSERT_TRUE(waitUntil([&] { return view->body()->inlineImages().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return view->body()->htmlView() && view->body()->htmlView()->factory().inlineImages().size() == 1;
    }));
    MailHtmlView &body = *view->body()->htmlView();
    const QImage frame = body.factory().frame(MailWidgetFactory::pictureName(1));
    // The picture decodes asynchronously, so its frame is awaited until it is not null.
    // pictureName(1) names the first picture.
    ASSERT_TRUE(waitUntil([&] { return !body.factory().frame(MailWidgetFactory::pictureName(1)).isNull(); }));
    // The decoded frame keeps the source image's 30 by 20 size.
    EXPECT_EQ(body.factory().frame(MailWidgetFactory::pictureName(1)).size(), QSize(30, 20));
    Q_UNUSED(frame);
}

TEST_F(MessageViewTest, LinksWithASchemeGoToThePlatformAndOthersDoNothing)
{
    MailHtmlView &body = open(message(
        QStringLiteral("Links"),
        QStringLiteral("<p><a href=\"MAILTO:ann@example.org\">mail</a> · <a href=\"#top\">anchor</a> · "
                       "<a href=\"page.html\">relative</a> · <a href=\"https://example.org/x\">web</a></p>"),
        std::nullopt));
    // Clicks, in order, a fragment anchor, a relative page, an upper-case mailto and a web link,
    // letting events run after each.
    for (const char *href : {"#top", "page.html", "MAILTO:ann@example.org", "https://example.org/x"}) {
        const QPoint at = linkPoint(body, QString::fromLatin1(href));
        QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    // Only the two links with a scheme reach the platform, in click order. The mailto is expected
    // with a lower-case scheme.
    ASSERT_EQ(platform.links.size(), 2);
    EXPECT_EQ(platform.links[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(platform.links[1], QUrl(QStringLiteral("https://example.org/x")));
    // Clicking the anchor and the relative link must not navigate the browser, so its source stays
    // empty.
    EXPECT_EQ(body.source(), QUrl());
}

TEST_F(MessageViewTest, TheActionRowFollowsTheStoredFlags)
{
    const MessageRow row = message(QStringLiteral("Flags"), std::nullopt, QStringLiteral("x"));
    open(row);
    // Precondition: the row starts unflagged, so a later flagged state can only come from the
    // update.
    ASSERT_FALSE(view->actionBar()->messages().first().isFlagged());
    QMap<qint64, MailFlags> flags;
    // Writes seen and flagged for the row's uid straight into the local store. The changes signal
    // then prompts the view to reread the flags.
    flags.insert(row.uid, MailFlags{MailFlag::seen, MailFlag::flagged});
    syncWait(data.temp->applyFlags(row.folderId, flags));
    Q_EMIT data.actions.changes();
    EXPECT_TRUE(waitUntil([&] { return view->actionBar()->messages().first().isFlagged(); }));
    // The reply button survives the action row's refresh.
    EXPECT_TRUE(byKey(view, QStringLiteral("compose.reply"))->isVisible());
}

TEST_F(MessageViewTest, ANarrowPaneMovesTheActionsBelowTheRepliesWithoutBreakingEitherGroup)
{
    open(message(QStringLiteral("Narrow"), std::nullopt, QStringLiteral("x")));
    // Collects the distinct top edges of the given buttons in view coordinates. A single value
    // means they all sit on one line.
    auto rowsOf = [&](const QStringList &keys) {
        QSet<int> tops;
        for (const QString &key : keys)
            tops.insert(byKey(view, key)->mapTo(view, QPoint()).y());
        return tops;
    };
    const QStringList replies{QStringLiteral("compose.reply"), QStringLiteral("compose.forward")};
    const QStringList actions = view->actionBar()->buttonKeys();
    // At least five action buttons, so a line break inside the group would show up as a second top
    // edge.
    ASSERT_GE(actions.size(), 5);
    // Going narrow and then wide again checks that the layout also returns to one row.
    for (int width : {900, 420, 900}) {
        window.resize(width, 700);
        view->resize(width, 700);
        settle();
        const QSet<int> replyRows = rowsOf(replies);
        const QSet<int> actionRows = rowsOf(actions);
        ASSERT_EQ(replyRows.size(), 1) << width;
        ASSERT_EQ(actionRows.size(), 1) << width; // never one button alone on a second line
        // Below 500 pixels the actions must sit on a line below the replies; at 900 they share the
        // replies' line.
        if (width < 500)
            EXPECT_GT(*actionRows.begin(), *replyRows.begin()) << width;
        else
            EXPECT_EQ(*actionRows.begin(), *replyRows.begin()) << width;
    }
}

TEST_F(MessageViewTest, ADraftOffersContinueWritingInsteadOfReplies)
{
    // Uses the first row in Anna's Drafts and stores its body, so opening needs no server.
    const MessageRow draft = data.rowsIn(data.anna, QStringLiteral("Drafts")).first();
    syncWait(data.temp->saveBody(draft.id, MessageContent{QStringLiteral("draft"), {}, {}, {}}));
    open(draft);
    EXPECT_TRUE(hasKey(view, QStringLiteral("compose.editDraft")));
    EXPECT_FALSE(hasKey(view, QStringLiteral("compose.reply")));
    std::optional<MessageRow> asked;
    // The signal carries the row, and its id must be the draft's id.
    QObject::connect(view, &MessageView::editDraftRequested, view, [&](MessageRow r) { asked = r; });
    QTest::mouseClick(byKey<QAbstractButton>(view, QStringLiteral("compose.editDraft")), Qt::LeftButton);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->id, draft.id);
}

TEST_F(MessageViewTest, OneAttachmentHasNoCheckBoxCountOrSaveAll)
{
    // With one attachment there is nothing to select or count, so only per-file buttons appear.
    open(message(QStringLiteral("One file"), std::nullopt, QStringLiteral("x"), {meta(QStringLiteral("2"), QStringLiteral("a.pdf"))}));
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.attachmentsTitle"))->text(), QStringLiteral("Attachments"));
    EXPECT_FALSE(hasKey(view, QStringLiteral("message.selectAttachment.2")));
    EXPECT_FALSE(hasKey(view, QStringLiteral("message.saveAttachments")));
    EXPECT_TRUE(hasKey(view, QStringLiteral("message.openAttachment.2")));
}

TEST_F(MessageViewTest, SavingSelectedAttachmentsWritesThemAndClearsTheSelection)
{
    data.online();
    QTemporaryDir folder;
    // An empty b.txt already sits in the target folder, so saving b.txt must choose another name.
    QFile existing(folder.path() + QStringLiteral("/b.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // The fake folder dialog answers with this path.
    dialogs.folderPath = folder.path();
    open(message(QStringLiteral("Three files"), std::nullopt, QStringLiteral("x"),
                 {meta(QStringLiteral("2"), QStringLiteral("a.txt")), meta(QStringLiteral("3"), QStringLiteral("b.txt")),
                  meta(QStringLiteral("4"), QStringLiteral("c.txt"))},
                 {{QStringLiteral("2"), "alpha"}, {QStringLiteral("3"), "beta"}, {QStringLiteral("4"), "gamma"}}));
    EXPECT_EQ(byKey<QLabel>(view, QStringLiteral("message.attachmentsTitle"))->text(), QStringLiteral("Attachments · 3"));
    auto *saveMany = byKey<QPushButton>(view, QStringLiteral("message.saveAttachments"));
    EXPECT_EQ(saveMany->text(), QStringLiteral("Save all"));
    // Checking two of the three files changes the button from saving all to saving the selection,
    // with its count.
    QTest::mouseClick(byKey<QCheckBox>(view, QStringLiteral("message.selectAttachment.2")), Qt::LeftButton);
    QTest::mouseClick(byKey<QCheckBox>(view, QStringLiteral("message.selectAttachment.3")), Qt::LeftButton);
    EXPECT_EQ(saveMany->text(), QStringLiteral("Save selected (2)"));

    QTest::mouseClick(saveMany, Qt::LeftButton);
    // Success clears the selection and ends the busy state; both are awaited together.
    ASSERT_TRUE(waitUntil([&] { return view->attachments()->selected().isEmpty() && !view->attachments()->busy(); }));
    // One folder dialog serves the whole batch.
    EXPECT_EQ(dialogs.folderTitles, QStringList{QStringLiteral("Folder for attachments")});
    EXPECT_EQ(readAll(folder.path() + QStringLiteral("/a.txt")), QByteArray("alpha"));
    // The existing b.txt is left alone, and the new file gets " (2)" before its extension. The
    // unselected c.txt is not written.
    EXPECT_EQ(readAll(folder.path() + QStringLiteral("/b (2).txt")), QByteArray("beta"));
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/c.txt")));
    EXPECT_EQ(saveMany->text(), QStringLiteral("Save all"));
    EXPECT_FALSE(byKey<QCheckBox>(view, QStringLiteral("message.selectAttachment.2"))->isChecked());
    // The report gives the saved count and the folder in the platform's native separators.
    EXPECT_EQ(transientText(), QStringLiteral("Files saved: 2 — ") + QDir::toNativeSeparators(folder.path()));
}

TEST_F(MessageViewTest, AFailureAtTheSecondPartKeepsTheFirstAndTheSelection)
{
    data.online();
    QTemporaryDir folder;
    dialogs.folderPath = folder.path();
    const MessageRow row = message(QStringLiteral("Broken"), std::nullopt, QStringLiteral("x"),
                                   {meta(QStringLiteral("2"), QStringLiteral("a.txt")), meta(QStringLiteral("3"), QStringLiteral("b.txt"))},
                                   {{QStringLiteral("2"), "alpha"}, {QStringLiteral("3"), "beta"}});
    open(row);
    // Makes the next fetch of part 3 of this row in INBOX fail with a timeout.
    data.server->failNext(QStringLiteral("fetchAttachment"), MailException(MailErrorKind::timeout),
                          QStringLiteral("INBOX %1 3").arg(row.uid));
    // Checked in reverse order. Part 2 is still expected on disk and part 3 is expected to fail,
    // as the test name puts the failure at the second part.
    QTest::mouseClick(byKey<QCheckBox>(view, QStringLiteral("message.selectAttachment.3")), Qt::LeftButton);
    QTest::mouseClick(byKey<QCheckBox>(view, QStringLiteral("message.selectAttachment.2")), Qt::LeftButton);
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachments")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !transientText().isEmpty(); }));
    // A timeout is reported with the server-not-answering text.
    EXPECT_EQ(transientText(), QStringLiteral("The mail server is not answering. Try again in a minute: nothing is lost."));
    EXPECT_EQ(readAll(folder.path() + QStringLiteral("/a.txt")), QByteArray("alpha"));
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/b.txt")));
    // Both files stay selected and the box is no longer busy, so the user can simply retry.
    EXPECT_EQ(view->attachments()->selected().size(), 2);
    EXPECT_FALSE(view->attachments()->busy());
}

TEST_F(MessageViewTest, SaveSuggestsTheCleanNameAndReportsTheSavedFile)
{
    data.online();
    QTemporaryDir folder;
    // The fake save dialog returns chosen.pdf whatever name it was offered.
    dialogs.savePath = folder.path() + QStringLiteral("/chosen.pdf");
    open(message(QStringLiteral("Contract"), std::nullopt, QStringLiteral("x"), {meta(QStringLiteral("2"), QStringLiteral("CON:tract?.pdf"))},
                 {{QStringLiteral("2"), "%PDF-1.7"}}));
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachment.2")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !transientText().isEmpty(); }));
    // The report names the attachment's own name, not the cleaned suggestion or the chosen path.
    EXPECT_EQ(transientText(), QStringLiteral("Saved: CON:tract?.pdf"));
    // The colon and the question mark in the suggested name each become an underscore.
    EXPECT_EQ(dialogs.suggested, QStringList{QStringLiteral("CON_tract_.pdf")});
    EXPECT_EQ(readAll(dialogs.savePath), QByteArray("%PDF-1.7"));
    EXPECT_EQ(transientText(), QStringLiteral("Saved: CON:tract?.pdf"));

    // A file that cannot be written is named with the system's reason, not blamed on the server.
    TransientBar::hideIn(&window);
    // The folders in this path do not exist, so the write fails locally, not at the server.
    dialogs.savePath = folder.path() + QStringLiteral("/missing/folder/x.pdf");
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachment.2")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !transientText().isEmpty(); }));
    EXPECT_TRUE(transientText().startsWith(QStringLiteral("I couldn't save x.pdf to this folder: ")))
        << transientText().toStdString();
    // Something must follow the prefix, since the prefix is followed by the system's reason.
    EXPECT_GT(transientText().size(), QStringLiteral("I couldn't save x.pdf to this folder: ").size());
}

TEST_F(MessageViewTest, SaveAllNamesTheFilesItCouldNotWrite)
{
    data.online();
    QTemporaryDir folder;
    // A file where the folder should be: no attachment can be written there.
    const QString notAFolder = folder.path() + QStringLiteral("/plain.txt");
    // Creates a plain file and offers its path as the folder, so every write beneath it fails.
    QFile blocker(notAFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.folderPath = notAFolder;
    open(message(QStringLiteral("Two files"), std::nullopt, QStringLiteral("x"),
                 {meta(QStringLiteral("2"), QStringLiteral("a.txt")), meta(QStringLiteral("3"), QStringLiteral("b\u202etxt.exe"))},
                 {{QStringLiteral("2"), "alpha"}, {QStringLiteral("3"), "beta"}}));
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachments")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !transientText().isEmpty() && !view->attachments()->busy(); }));
    // The report gives zero saved, the path, and every failed name, with the override character
    // left out.
    EXPECT_EQ(transientText(), QStringLiteral("Files saved: 0 — ") + QDir::toNativeSeparators(notAFolder)
                                   + QStringLiteral(". I couldn't save: a.txt, btxt.exe"));
}

TEST_F(MessageViewTest, ANameThatHidesItsExtensionShowsTheRealOne)
{
    data.online();
    open(message(QStringLiteral("Invoice"), std::nullopt, QStringLiteral("x"),
                 {meta(QStringLiteral("2"), QStringLiteral("invoice\u202efdp.exe"))}, {{QStringLiteral("2"), "MZ"}}));
    // The tooltip drops the override character, so the real ".exe" ending shows.
    auto *name = byKey<AttachmentName>(view, QStringLiteral("message.attachmentName.2"));
    EXPECT_EQ(name->toolTip(), QStringLiteral("invoicefdp.exe"));
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.openAttachment.2")), Qt::LeftButton);
    QDialog *question = nullptr;
    // Looks through top-level widgets for a visible confirm dialog and keeps the last one found.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("confirm.dialog") && top->isVisible())
                question = qobject_cast<QDialog *>(top);
        }
        return question != nullptr;
    }));
    // The dialog title also uses the name without the override character.
    EXPECT_EQ(byKey<QLabel>(question, QStringLiteral("confirm.title"))->text(), QStringLiteral("Open “invoicefdp.exe”?"));
    QTest::mouseClick(byKey<QPushButton>(question, QStringLiteral("confirm.cancel")), Qt::LeftButton);
}

TEST_F(MessageViewTest, ALongAttachmentNameTakesTwoLinesAndEndsInAnEllipsis)
{
    // A name of about 300 characters, far wider than any width tried below.
    const QString longName = QStringLiteral("Quarterly report ") + QString(280, u'x') + QStringLiteral(".pdf");
    open(message(QStringLiteral("Long"), std::nullopt, QStringLiteral("x"), {meta(QStringLiteral("2"), longName)}));
    auto *name = byKey<AttachmentName>(view, QStringLiteral("message.attachmentName.2"));
    const int lineHeight = QFontMetrics(name->font()).lineSpacing();
    // At each width the text starts with the name's beginning, carries an ellipsis, and takes at
    // most two lines. The +1 allows for rounding.
    for (int width : {120, 300, 600}) {
        const QString shown = name->shownText(width);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Quarterly"))) << width;
        EXPECT_TRUE(shown.contains(u'…')) << width;
        EXPECT_LE(name->heightForWidth(width), 2 * lineHeight + 1) << width;
    }
    EXPECT_EQ(name->toolTip(), longName);
    // A short name is shown whole, on one line.
    open(message(QStringLiteral("Short"), std::nullopt, QStringLiteral("x"), {meta(QStringLiteral("2"), QStringLiteral("a.pdf"))}));
    auto *shortName = byKey<AttachmentName>(view, QStringLiteral("message.attachmentName.2"));
    EXPECT_FALSE(shortName->shownText(300).contains(u'…'));
    EXPECT_TRUE(shortName->shownText(300).startsWith(QStringLiteral("a.pdf")));
    // The size never wraps away from its unit.
    EXPECT_TRUE(shortName->shownText(300).endsWith(QStringLiteral("1\u00a0KB"))) << shortName->shownText(300).toStdString();
    EXPECT_LE(shortName->heightForWidth(300), lineHeight + 1);
}

TEST_F(MessageViewTest, ProgramsAskBeforeTheyOpen)
{
    data.online();
    open(message(QStringLiteral("Tools"), std::nullopt, QStringLiteral("x"),
                 {meta(QStringLiteral("2"), QStringLiteral("report.exe")), meta(QStringLiteral("3"), QStringLiteral("x.pdf.js")),
                  meta(QStringLiteral("4"), QStringLiteral("notes.txt"))},
                 {{QStringLiteral("2"), "MZ"}, {QStringLiteral("3"), "js"}, {QStringLiteral("4"), "notes"}}));
    // Returns the first visible confirm dialog, or null when none is open.
    auto dialog = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("confirm.dialog") && top->isVisible())
                return qobject_cast<QDialog *>(top);
        }
        return static_cast<QDialog *>(nullptr);
    };
    // An .exe asks first; cancelling closes the dialog without opening anything.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.openAttachment.2")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(byKey<QLabel>(dialog(), QStringLiteral("confirm.title"))->text(), QStringLiteral("Open “report.exe”?"));
    QTest::mouseClick(byKey<QPushButton>(dialog(), QStringLiteral("confirm.cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

    // For "x.pdf.js" the last extension counts, so it asks too. "Open anyway" passes the name and
    // bytes to the platform.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.openAttachment.3")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(byKey<QPushButton>(dialog(), QStringLiteral("message.openAnyway")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return platform.files.size() == 1; }));
    EXPECT_EQ(platform.files[0], (std::pair<QString, QByteArray>{QStringLiteral("x.pdf.js"), "js"}));

    // A text file opens without any dialog, so this wait passes without any click.
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.openAttachment.4")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return platform.files.size() == 2; }));
    EXPECT_EQ(platform.files[1].second, QByteArray("notes"));
}

TEST_F(MessageViewTest, AViewGoneDuringAFetchActsOnNothing)
{
    data.online();
    // A path in a folder that does not exist; the save is never expected to get that far.
    dialogs.savePath = QStringLiteral("/nonexistent/never.pdf");
    open(message(QStringLiteral("Slow file"), std::nullopt, QStringLiteral("x"), {meta(QStringLiteral("2"), QStringLiteral("a.pdf"))},
                 {{QStringLiteral("2"), "bytes"}}));
    // A 200 ms delay keeps the fetch in flight while the view is deleted.
    data.server->latency.insert(QStringLiteral("fetchAttachment"), 200);
    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachment.2")), Qt::LeftButton);
    // The view is deleted mid-fetch and the fixture's pointer is cleared.
    delete view;
    view = nullptr;
    // The fetch still reaches the server exactly once.
    ASSERT_TRUE(waitUntil([&] { return data.server->log.filter(QStringLiteral("fetchAttachment")).size() == 1; }));
    // Runs past the delay so the fetch's result arrives. With the view gone, no save dialog is
    // asked and no report bar appears.
    runFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(dialogs.suggested.isEmpty());
    EXPECT_EQ(TransientBar::current(&window), nullptr);
}
