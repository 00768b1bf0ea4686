// The rules of one draft being written, without its page: saves in a chain, moves between
// accounts after them, one send, and failures that keep the text.

#include "compose_fixture.h"

#include "drafting/draft_session.h"

#include <QSignalSpy>

#include <algorithm>

namespace pelnor::test {

namespace {

// A recipient with a well-formed address, for sends that must get past the recipient check.
const Address kBob{QStringLiteral("Bob"), QStringLiteral("bob@example.org")};

using Kind = DraftSession::SendOutcome::Kind;

class DraftSessionTest : public ComposeTest
{
protected:
    // Builds a session from a draft made by draftWith and the fixture's service; To is empty
    // unless given.
    std::shared_ptr<DraftSession> open(const QString &text, QList<Address> to = {})
    {
        return DraftSession::create(*draftWith(text, std::move(to)), &service);
    }

    // Counts the fake server's log lines beginning "append ", one per message it was asked to
    // file.
    qsizetype appends() const
    {
        return std::count_if(server->log.cbegin(), server->log.cend(),
                             [](const QString &line) { return line.startsWith(QLatin1String("append ")); });
    }

    // Copy of the fixture's account under another id and address, registered through addAccount.
    Account secondAccount(const QString &id)
    {
        Account other = account;
        other.id = id;
        other.email = id + QStringLiteral("@example.org");
        addAccount(other);
        return other;
    }
};

} // namespace

TEST_F(DraftSessionTest, SavesRunOneAfterAnotherEachWithTheTextOfItsStart)
{
    auto session = open(QString());
    QString typed;
    Draft *draft = session->draft().get();
    // The sync hook copies typed into the draft when save() is called, so each save carries the
    // text of that moment.
    session->setSync([&typed, draft] { draft->text = typed; });
    // A 20 ms delay on every append keeps the three saves in flight together, so their chaining is
    // what gets tested.
    server->latency.insert(QStringLiteral("append"), 20);

    std::vector<QCoro::Task<void>> saves;
    for (const char *word : {"one ", "two ", "three"}) {
        typed += QString::fromLatin1(word);
        saves.push_back(session->save());
    }
    // Text typed after the last call to save must not reach the server.
    typed = QStringLiteral("typed after the last save");
    for (QCoro::Task<void> &save : saves)
        syncWait(std::move(save));

    // Tracks open connections through the log; a peak of one means no two saves ever talked to the
    // server at once.
    int open = 0;
    int most = 0;
    for (const QString &line : std::as_const(server->log)) {
        if (line.startsWith(QLatin1String("connect")))
            most = std::max(most, ++open);
        else if (line == QLatin1String("disconnect"))
            --open;
    }
    EXPECT_EQ(most, 1);
    // Three appends but one draft on the server: each save replaced the copy before it.
    EXPECT_EQ(appends(), 3);
    EXPECT_EQ(draftsOnServer(), QStringList{QStringLiteral("one two three")});
    EXPECT_TRUE(session->isSaved());
    EXPECT_FALSE(session->isDirty());
}

TEST_F(DraftSessionTest, AMoveWaitsForTheSaveBeforeItAndTheLastFromWins)
{
    secondAccount(QStringLiteral("two"));
    auto session = open(QStringLiteral("moving"));
    server->latency.insert(QStringLiteral("append"), 20);

    QCoro::Task<void> saving = session->save();
    QCoro::Task<void> away = session->moveTo(QStringLiteral("two"));
    // The sender shown changes at once, while the draft's account changes only when the save
    // before the move has ended.
    EXPECT_EQ(session->fromAccountId(), QStringLiteral("two"));
    EXPECT_EQ(session->draft()->accountId, account.id); // only once the save has ended
    // Moving back before the first move has run; whichever move was asked for last decides the
    // account.
    QCoro::Task<void> back = session->moveTo(account.id);
    EXPECT_EQ(session->fromAccountId(), account.id);
    syncWait(std::move(saving));
    syncWait(std::move(away));
    syncWait(std::move(back));
    // Waits for the background work the moves left behind before anything is counted.
    syncWait(service.whenIdle());

    EXPECT_EQ(session->draft()->accountId, account.id);
    // Each move filed a copy on its account before the copy it left went.
    EXPECT_EQ(appends(), 3);
    EXPECT_EQ(draftsOnServer(), QStringList{QStringLiteral("moving")});
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(syncWait(store.pending(QStringLiteral("two"))).isEmpty());
}

TEST_F(DraftSessionTest, RecipientsAreCheckedBeforeAnythingIsHandedOver)
{
    // Each case gives recipients that must be refused, the outcome expected and the address it
    // names.
    const struct {
        const char *name;
        QList<Address> to;
        Kind kind;
        QString address;
    } cases[] = {
        {"nobody", {}, Kind::noRecipients, QString()},
        {"a name alone",
         {Address{QString(), QStringLiteral("friend@example")}, Address{QString(), QStringLiteral("John Smith")}},
         Kind::badAddress,
         QStringLiteral("John Smith")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = open(QStringLiteral("text"), c.to);
        const DraftSession::SendOutcome outcome = syncWait(session->send());
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.address, c.address);
        EXPECT_FALSE(session->isSending());
        EXPECT_FALSE(session->isSent());
    }
    // A refused send leaves nothing queued for any case.
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(DraftSessionTest, AMessageIsHandedOverOnceAndLeavesNoDraft)
{
    auto session = open(QStringLiteral("once"), {kBob});
    // The first send is not awaited; while it runs, a second send is skipped, and after it has
    // sent, a third is skipped too.
    QCoro::Task<DraftSession::SendOutcome> first = session->send();
    ASSERT_TRUE(session->isSending());
    EXPECT_EQ(syncWait(session->send()).kind, Kind::skipped);
    EXPECT_EQ(syncWait(std::move(first)).kind, Kind::sent);
    EXPECT_TRUE(session->isSent());
    EXPECT_FALSE(session->isSending());
    EXPECT_EQ(syncWait(session->send()).kind, Kind::skipped);

    // Touching and closing a session that has sent must not file its draft again.
    session->touch();
    session->close();
    syncWait(service.whenIdle());
    EXPECT_EQ(sender.inner.delivered().size(), 1);
    EXPECT_TRUE(draftsOnServer().isEmpty());
    EXPECT_TRUE(pending().isEmpty());
}

TEST_F(DraftSessionTest, AFailedSaveKeepsTheTextAndSaysWhy)
{
    const struct {
        const char *name;
        std::function<void()> breakIt;
        bool refused;
    } cases[] = {
        {"Drafts refused",
         [this] {
             // The local Drafts folder is removed and folder creation fails on the server, so the
             // save must try to make Drafts and be refused.
             syncWait(store.deleteFolderLocal(folder(QStringLiteral("Drafts")).id));
             server->failAlways(QStringLiteral("createFolder"), MailException(MailErrorKind::server));
         },
         true},
        {"account gone", [this] { syncWait(store.deleteAccount(account.id)); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = open(QStringLiteral("keep me"));
        c.breakIt();
        // The spy is attached after the break and before the save, so it sees only that save's
        // signal.
        QSignalSpy failed(session.get(), &DraftSession::saveFailed);
        syncWait(session->save());
        ASSERT_EQ(failed.size(), 1);
        // saveFailed's first argument tells a refused Drafts folder from any other failure.
        EXPECT_EQ(failed.first().first().toBool(), c.refused);
        EXPECT_FALSE(session->isSaved());
        EXPECT_TRUE(session->isDirty()); // the next autosave tries again
        EXPECT_EQ(session->draft()->text, QStringLiteral("keep me"));
    }
}

TEST_F(DraftSessionTest, AFailedSendKeepsTheMessageToSendAgain)
{
    const Account other = secondAccount(QStringLiteral("two"));
    auto session = open(QStringLiteral("keep me"), {kBob});
    // The draft moves to the second account, which is then deleted, so the send has no account to
    // go from.
    syncWait(session->moveTo(other.id));
    syncWait(store.deleteAccount(other.id));

    const DraftSession::SendOutcome outcome = syncWait(session->send());
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.error, MailErrorKind::notFound);
    EXPECT_FALSE(session->isSending());
    EXPECT_FALSE(session->isSent());

    // With the account back, the same session sends and the delivered text is still the one typed.
    addAccount(other);
    EXPECT_EQ(syncWait(session->send()).kind, Kind::sent);
    ASSERT_EQ(sender.inner.delivered().size(), 1);
    EXPECT_EQ(sender.inner.delivered().first().message->text.trimmed(), QStringLiteral("keep me"));
}

} // namespace pelnor::test
