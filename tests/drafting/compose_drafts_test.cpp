// Building drafts: new, reply, reply to all, forward, reopened; subjects, quotes, signatures,
// the crude HTML-to-text, and the sent-copy rule.
#include "compose_fixture.h"
#include "compose/compose_test_print.h"

#include "l10n/l10n.h"
#include "store/placeholder_uid.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Builds a received message's header with a fixed date and a Message-ID taken from the subject, so
// two calls with the same subject give the same id. Callers set the uid themselves.
MessageHeader header(const QString &subject, Address from, QList<Address> to = {}, QList<Address> cc = {})
{
    MessageHeader h;
    h.from = std::move(from);
    h.to = std::move(to);
    h.cc = std::move(cc);
    h.subject = subject;
    // A fixed moment, so tests can rebuild the expected date text from h.date with the same
    // "yyyy-MM-dd HH:mm" format.
    h.date = QDateTime(QDate(2024, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
    h.messageId = QStringLiteral("<%1@example.org>").arg(QString::number(qHash(subject)));
    return h;
}

MessageContent textBody(const QString &text)
{
    MessageContent content;
    content.text = text;
    return content;
}

// Fixed contacts. Recipient lists are compared by exact name and address, so these values appear
// verbatim in the expectations.
const Address kAnn{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
const Address kBob{QStringLiteral("Bob"), QStringLiteral("bob@example.org")};
const Address kCarol{QStringLiteral("Carol"), QStringLiteral("carol@example.org")};

// The Part's patterns, as the comparison's reference.
QString referenceHtmlToText(QString html)
{
    using RE = QRegularExpression;
    // Order matters: whole script, style and head elements go first, with everything up to the
    // matching close tag. The open-tag pattern also accepts longer names such as "<header>",
    // because "[^>]*" takes the rest of the name.
    html.replace(RE(QStringLiteral("<(script|style|head)[^>]*>.*?</\\1>"),
                    RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption),
                 QString());
    html.replace(RE(QStringLiteral("<br\\s*/?>"), RE::CaseInsensitiveOption), QStringLiteral("\n"));
    // Closing block tags become line breaks before the generic strip removes every other tag.
    // "</h7>" does not match h[1-6], so it is only removed and gives no line break.
    html.replace(RE(QStringLiteral("</(p|div|tr|li|h[1-6]|blockquote)>"), RE::CaseInsensitiveOption),
                 QStringLiteral("\n"));
    // A '<' with no later '>' survives this pattern, as in "x < y and no closing".
    html.replace(RE(QStringLiteral("<[^>]*>")), QString());
    // Entities are decoded only after tags are stripped, so "&lt;b&gt;" ends up as the text "<b>"
    // and is not removed.
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // "&amp;" is decoded last, so "&amp;lt;" gives "&lt;" rather than going on to "<".
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    html.remove(u'\r');
    // Runs of three or more newlines shrink to one blank line. For example, "x\n\n\n\n\ny" becomes
    // "x\n\ny".
    html.replace(RE(QStringLiteral("\n{3,}")), QStringLiteral("\n\n"));
    return html.trimmed();
}

} // namespace

// Without a default signature a new draft is empty. With one, the signature text is trimmed and
// placed after two empty lines and the "-- " separator, and the draft records its id and trimmed
// text.
TEST_F(ComposeTest, NewDraftCarriesTheSignatureBlock)
{
    EXPECT_EQ(service.newDraft(account).text, QString());
    EXPECT_EQ(service.newDraft(account).signatureId, QString());
    const MailSignature signature = settings->addSignature(QStringLiteral("Work"), QStringLiteral("  Me\nACME  "), true);
    const Draft draft = service.newDraft(account);
    EXPECT_EQ(draft.text, QStringLiteral("\n\n-- \nMe\nACME"));
    EXPECT_EQ(draft.signatureId, signature.id());
    EXPECT_EQ(draft.signature, QStringLiteral("Me\nACME"));
    EXPECT_EQ(draft.mode, ComposeMode::newMessage);
}

// A reply keeps a recognized reply prefix and otherwise adds "Re: ". A forward keeps a recognized
// forward prefix and otherwise puts "Fwd: " before the whole subject, reply prefix included.
// Surrounding spaces are trimmed. "Reply needed" shows that a word starting with "Re" without a
// colon is no prefix.
TEST_F(ComposeTest, SubjectsOfRepliesAndForwards)
{
    struct Case {
        const char *subject;
        const char *reply;
        const char *forward;
    };
    const Case cases[] = {
        {"RE: budget", "RE: budget", "Fwd: RE: budget"},
        {"budget", "Re: budget", "Fwd: budget"},
        {" AW: Termin ", "AW: Termin", "Fwd: AW: Termin"},
        {"Отв: план", "Отв: план", "Fwd: Отв: план"},
        {"Fwd: photos", "Re: Fwd: photos", "Fwd: photos"},
        {"WG: Angebot", "Re: WG: Angebot", "WG: Angebot"},
        {"Re: hello", "Re: hello", "Fwd: Re: hello"},
        {"Reply needed", "Re: Reply needed", "Fwd: Reply needed"},
    };
    for (const Case &c : cases) {
        // Each row is addressed to the account itself, so only the subject differs between cases.
        const MessageRow row = received(header(QString::fromUtf8(c.subject), kAnn, {Address{{}, account.email}}),
                                        textBody(QStringLiteral("hi")));
        EXPECT_EQ(syncWait(service.replyDraft(row)).subject, QString::fromUtf8(c.reply)) << c.subject;
        EXPECT_EQ(syncWait(service.forwardDraft(row)).subject, QString::fromUtf8(c.forward)) << c.subject;
    }
}

TEST_F(ComposeTest, ReplyRecipients)
{
    // A second account with a mixed-case address makes both accounts' addresses count as the
    // user's own. "otherMe" is lowercase, so the comparison must ignore case.
    Account second = account;
    second.id = QStringLiteral("acc2");
    second.email = QStringLiteral("Other@Example.org");
    addAccount(second);
    const Address me{QStringLiteral("Me"), account.email};
    const Address otherMe{QString(), QStringLiteral("other@example.org")};
    const Address annAgain{QStringLiteral("Ann Smith"), QStringLiteral("ANN@example.org")};
    struct Case {
        const char *what;
        MessageHeader message;
        bool all;
        QList<Address> to;
        QList<Address> cc;
    };
    // A plain reply goes to the sender only. Reply to all moves the other To and Cc recipients to
    // Cc, minus own addresses. Replying to one's own message addresses its original recipients.
    // The sender under another name and case, and Bob listed in both To and Cc, each appear once.
    const Case cases[] = {
        {"reply", header(QStringLiteral("r1"), kAnn, {me, kBob}, {kCarol}), false, {kAnn}, {}},
        {"reply to all", header(QStringLiteral("r2"), kAnn, {me, kBob}, {kCarol, otherMe}), true, {kAnn},
         {kBob, kCarol}},
        {"own message", header(QStringLiteral("r3"), me, {kBob, otherMe, kCarol}), false, {kBob, kCarol}, {}},
        {"own message to myself", header(QStringLiteral("r4"), me, {otherMe}), false, {}, {}},
        {"the sender again, another name and case", header(QStringLiteral("r5"), kAnn, {annAgain, kBob}, {kBob}),
         true, {kAnn}, {kBob}},
    };
    for (const Case &c : cases) {
        const Draft draft = syncWait(service.replyDraft(received(c.message, textBody(QStringLiteral("x"))), c.all));
        EXPECT_EQ(draft.to, c.to) << c.what;
        EXPECT_EQ(draft.cc, c.cc) << c.what;
        EXPECT_EQ(draft.mode, c.all ? ComposeMode::replyAll : ComposeMode::reply) << c.what;
    }
}

TEST_F(ComposeTest, ReplyQuotesUnderTheSignatureInEachLanguage)
{
    settings->addSignature(QStringLiteral("Work"), QStringLiteral("Me"), true);
    // The display name is given in quotes, and the expected header shows it without them.
    MessageHeader h = header(QStringLiteral("q"), Address{QStringLiteral("\"Ann\""), QStringLiteral("ann@example.org")});
    const QString date = QDateTime::fromMSecsSinceEpoch(h.date).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // This body has CRLF line ends, trailing spaces and trailing blank lines. The quote is
    // expected as "> first", a bare ">" for the empty line, then "> second", with nothing after.
    const MessageRow row = received(h, textBody(QStringLiteral("first\r\n\r\nsecond  \r\n\r\n")));
    struct Case {
        const char *language;
        QString header;
    };
    const Case cases[] = {
        {"en", QStringLiteral("On %1, Ann wrote:").arg(date)},
        {"de", QStringLiteral("Am %1 schrieb Ann:").arg(date)},
        {"ru", QStringLiteral("%1, Ann написал(а):").arg(date)},
        {"zh", QStringLiteral("%1，Ann 写道：").arg(date)},
    };
    for (const Case &c : cases) {
        // Switches the language that the quote header below is built in.
        L10n::use(QLocale(QString::fromLatin1(c.language)));
        const Draft draft = syncWait(service.replyDraft(row));
        EXPECT_EQ(draft.quoteMarker, c.header) << c.language;
        // The signature sits above the quote: two empty lines, the signature block, a blank line,
        // the localized header, then the quoted lines.
        EXPECT_EQ(draft.text, QStringLiteral("\n\n-- \nMe\n\n") + c.header + QStringLiteral("\n> first\n>\n> second"))
            << c.language;
        EXPECT_EQ(draft.replyTo, row);
    }
    // Restores English for later tests in the same process and lets pending events run.
    L10n::use(QLocale(QStringLiteral("en")));
    processEvents();
}

TEST_F(ComposeTest, ForwardHeaderBlockAndAttachmentsInOrder)
{
    L10n::use(QLocale(QStringLiteral("en")));
    MessageContent content;
    // With only HTML present, the forwarded body is the HTML turned into text, here "Hello &
    // welcome\nbye".
    content.html = QStringLiteral("<p>Hello &amp; welcome</p><p>bye</p>");
    content.attachments = {AttachmentMeta{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 3, {}},
                           AttachmentMeta{QStringLiteral("3"), QStringLiteral("b.bin"), QString(), 2, {}}};
    MessageHeader h = header(QStringLiteral("Report"), kAnn);
    // The message is on the server with its attachment contents but is stored locally as a header
    // only, so forwarding must fetch the body and parts.
    h.uid = server->addMessage(QStringLiteral("INBOX"), h, content);
    FakeMessage &message = server->folder(QStringLiteral("INBOX"))->messages[h.uid];
    message.parts.insert(QStringLiteral("2"), "pdf");
    message.parts.insert(QStringLiteral("3"), "xy");
    syncWait(store.upsertHeaders(folder(QStringLiteral("INBOX")).id, {h}));
    MessageQuery query;
    query.folderId = folder(QStringLiteral("INBOX")).id;
    const MessageRow row = syncWait(store.messages(query)).first();

    const Draft draft = syncWait(service.forwardDraft(row));
    const QString date = QDateTime::fromMSecsSinceEpoch(h.date).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(draft.text, QStringLiteral("\n\n---------- Forwarded message ----------\nFrom: Ann <ann@example.org>\n"
                                         "Date: %1\nSubject: Report\n\nHello & welcome\nbye")
                              .arg(date));
    EXPECT_EQ(draft.quoteMarker, QStringLiteral("---------- Forwarded message ----------"));
    EXPECT_TRUE(draft.to.isEmpty());
    EXPECT_EQ(draft.mode, ComposeMode::forward);
    // The second attachment had no MIME type and is expected as application/octet-stream. The
    // order follows the message's attachment list.
    const QList<AttachmentFile> expected{
        AttachmentFile{QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), "pdf"},
        AttachmentFile{QStringLiteral("b.bin"), QStringLiteral("application/octet-stream"), "xy"}};
    EXPECT_EQ(draft.attachments, expected);
    // The body was fetched on first use; both parts came over one connection.
    EXPECT_EQ(server->log.filter(QStringLiteral("fetchAttachment")).size(), 2);
    EXPECT_EQ(server->connectCount, 2);

    // Without recipients the header block has no To line. With them, a To line lists each as "Name
    // <address>", joined by ", ".
    const MessageRow withTo = received(header(QStringLiteral("Two"), kAnn, {kBob, kCarol}), textBody(QStringLiteral("x")));
    EXPECT_TRUE(syncWait(service.forwardDraft(withTo)).text.contains(
        QStringLiteral("\nTo: Bob <bob@example.org>, Carol <carol@example.org>\n\nx")));
}

TEST_F(ComposeTest, ReopenedDraftKeepsPicturesAndAServerUidOnly)
{
    MessageContent content;
    content.text = QStringLiteral("Look");
    content.html = QStringLiteral("<p>Look <img src=\"cid:pic1@x\"></p>");
    // The second inline part has no MIME type, yet the reopened draft is expected to report
    // image/png for it.
    content.inlineParts = {AttachmentMeta{QStringLiteral("2"), QStringLiteral("p.gif"), QStringLiteral("image/gif"), 3,
                                          QStringLiteral("pic1@x")},
                           AttachmentMeta{QStringLiteral("3"), QStringLiteral("q"), QString(), 3, QStringLiteral("pic2@x")}};
    MessageHeader h = header(QStringLiteral("Draft"), Address{{}, account.email}, {kBob}, {kCarol});
    h.uid = server->addMessage(QStringLiteral("Drafts"), h, content);
    server->folder(QStringLiteral("Drafts"))->messages[h.uid].parts = {{QStringLiteral("2"), "GIF"}, {QStringLiteral("3"), "PNG"}};
    syncWait(store.upsertHeaders(folder(QStringLiteral("Drafts")).id, {h}));
    MessageQuery query;
    query.folderId = folder(QStringLiteral("Drafts")).id;
    const MessageRow row = syncWait(store.messages(query)).first();
    // The body is stored locally, but the picture bytes exist only on the server, so opening the
    // draft must fetch them.
    syncWait(store.saveBody(row.id, content));

    const Draft draft = syncWait(service.openDraft(row));
    EXPECT_EQ(draft.text, QStringLiteral("Look"));
    EXPECT_EQ(draft.html, content.html);
    EXPECT_EQ(draft.to, QList<Address>{kBob});
    EXPECT_EQ(draft.cc, QList<Address>{kCarol});
    // A draft opened from Drafts keeps the copy's uid and folder, so a later save can replace that
    // copy.
    EXPECT_EQ(draft.savedUid, h.uid);
    EXPECT_EQ(draft.savedPath, QStringLiteral("Drafts"));
    const QList<InlineImage> pictures{
        InlineImage{QStringLiteral("pic1@x"), QStringLiteral("p.gif"), QStringLiteral("image/gif"), "GIF"},
        InlineImage{QStringLiteral("pic2@x"), QStringLiteral("q"), QStringLiteral("image/png"), "PNG"}};
    EXPECT_EQ(draft.images, pictures);

    // The server fails: the draft opens without pictures.
    server->failNext(QStringLiteral("connect"), MailException(MailErrorKind::network));
    EXPECT_TRUE(syncWait(service.openDraft(row)).images.isEmpty());

    // A row that waits for its move has a placeholder, which is no uid to delete later.
    syncWait(store.moveLocal({row.id}, folder(QStringLiteral("INBOX")).id));
    const MessageRow moved = syncWait(store.messagesByIds({row.id})).first();
    ASSERT_FALSE(isServerUid(moved.uid));
    const Draft reopened = syncWait(service.openDraft(moved));
    EXPECT_FALSE(reopened.savedUid);
}

TEST_F(ComposeTest, MissingAccountIsNotFound)
{
    // A row naming an account that is not stored. replyDraft is expected to throw notFound instead
    // of returning a draft.
    MessageRow row;
    row.accountId = QStringLiteral("gone");
    try {
        syncWait(service.replyDraft(row));
        FAIL() << "no error";
    } catch (const MailException &error) {
        EXPECT_EQ(error.kind(), MailErrorKind::notFound);
    }
    // Saving also throws for a draft whose account id is unknown.
    auto draft = std::make_shared<Draft>(QStringLiteral("gone"), QStringLiteral("text"));
    EXPECT_THROW(save(draft), MailException);
}

TEST(ComposeHtmlToText, Cases)
{
    struct Case {
        const char *html;
        const char *text;
    };
    // Traced cases: "<header>gone</head>" is taken as a head element, since the open-tag pattern
    // accepts longer names, so only "keep" and "after" remain. An unclosed "<style>" is stripped
    // like any tag and its text kept.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"a<br>b<BR/>c<br  />d", "a\nb\nc\nd"},
        {"<head><title>T</title></head><style>p{}</style><SCRIPT>x()</script>body", "body"},
        {"<div>x</div>\n\n\n\n<div>y</div>", "x\n\ny"},
        {"&amp;lt; &lt;b&gt; &quot;q&quot; &#39;s&#39; a&nbsp;b", "&lt; <b> \"q\" 's' a b"},
        {"<ul><li>1</li><li>2</li></ul><h2>H</h2><blockquote>q</blockquote>", "1\n2\nH\nq"},
        {"<pre>keep</pre><header>gone</head>after", "keepafter"},
        {"<style>unclosed and <b>bold</b>", "unclosed and bold"},
        {"x < y and no closing", "x < y and no closing"},
        {"line\r\nbreak", "line\nbreak"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposeService::htmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(ComposeHtmlToText, MatchesThePatternsOnOrdinaryHtml)
{
    // The pieces include stray '<' and '>', "</h7>", comments and mixed-case style tags, so random
    // joins form unclosed and overlapping tags.
    const char *pieces[] = {"<p>", "</p>", "<div class=\"a\">", "</div>", "<br>", "<br/>", "<BR />", "<b>", "</b>",
                            "<li>", "</LI>", "</tr>", "</h3>", "</h7>", "</blockquote>", "<style>a{b:c}</style>",
                            "<script type=x>1<2</script>", "<head><meta></head>", "<Style>", "</STYLE>", "text",
                            " ", "\n", "\r\n", "&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;", "&#39;", "&amp;lt;",
                            "<", ">", "<!-- c -->", "Ünïcode", "<a href='x'>", "</a>", "</pre>", "<header>"};
    // A fixed seed keeps the 3000 inputs the same on every run. Each input has 1 to 24 pieces.
    QRandomGenerator random(42);
    for (int round = 0; round < 3000; ++round) {
        QString html;
        const int count = random.bounded(1, 25);
        for (int i = 0; i < count; ++i)
            html += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        // ASSERT stops at the first mismatch and prints the input that caused it.
        ASSERT_EQ(ComposeService::htmlToText(html), referenceHtmlToText(html)) << html.toStdString();
    }
}

TEST(ComposeHtmlToText, UnclosedRunsDoNotStall)
{
    // The first input has no '>' until "<p>", so the whole run of openers is one tag. The second
    // has 50000 head openers with no closing tag, which the element pattern cannot match. Both
    // must finish and leave only the text after the run.
    const QString crafted = QStringLiteral("<style").repeated(100000) + QStringLiteral("<p>end</p>");
    EXPECT_EQ(ComposeService::htmlToText(crafted), QStringLiteral("end"));
    const QString heads = QStringLiteral("<head x>").repeated(50000) + QStringLiteral("tail");
    EXPECT_EQ(ComposeService::htmlToText(heads), QStringLiteral("tail"));
}

// savesSentCopy is expected true for the gmail and yandex providers whatever the host. For a
// custom account it is true when the SMTP host is gmail.com, googlemail.com or yandex.ru, or a
// subdomain of one, in any case. Hosts that merely contain or start with such a name do not count,
// and neither does the mailru provider.
TEST(ComposeSentCopy, ProvidersThatFileSentMailThemselves)
{
    struct Case {
        const char *provider;
        const char *host;
        bool saves;
    };
    const Case cases[] = {
        {"gmail", "mail.example.org", true},  {"yandex", "x", true},
        {"custom", "smtp.gmail.com", true},   {"custom", "SMTP.GoogleMail.com", true},
        {"custom", "smtp.yandex.ru", true},   {"custom", "gmail.com", true},
        {"custom", "evilgmail.com", false},   {"custom", "smtp.gmail.com.evil.org", false},
        {"custom", "smtp.example.org", false}, {"mailru", "smtp.mail.ru", false},
    };
    for (const Case &c : cases) {
        Account a;
        a.providerId = QString::fromLatin1(c.provider);
        a.smtp.host = QString::fromLatin1(c.host);
        EXPECT_EQ(ComposeService::savesSentCopy(a), c.saves) << c.provider << " " << c.host;
    }
}
