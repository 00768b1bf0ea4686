// ImapMailBackend learning a folder's changes: ENABLE QRESYNC after the login, SELECT with a
// known state, VANISHED and MODSEQ in any answer, CHANGEDSINCE, and servers with less.
#include "imap_backend_fixture.h"

using namespace pelnor;
using namespace pelnor::test;

namespace {

// QRESYNC next to CONDSTORE: with it the backend follows LOGIN with ENABLE QRESYNC.
constexpr const char *kQresyncCapabilities = "IMAP4rev1 IDLE MOVE UIDPLUS CONDSTORE QRESYNC";

class ImapChangeTracking : public ImapBackendTest
{
protected:
    // The ENABLE takes tag A2, so tests built on this login script their first own command as A3.
    void expectQresyncLogin()
    {
        expectLogin(kQresyncCapabilities);
        server.script({"C: A2 ENABLE QRESYNC", "S: * ENABLED QRESYNC", "S: A2 OK Enabled."});
    }

    // The SELECT's status lines with the given UIDVALIDITY and HIGHESTMODSEQ line.
    QList<QByteArray> selectAnswer(const QByteArray &tag, qint64 uidValidity,
                                   const QByteArray &modSeqLine)
    {
        // EXISTS 12 and UIDNEXT 500 are fixed and only the UIDVALIDITY and the modseq line vary,
        // so every expected FolderStatus takes 500 as its second field.
        return {"S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)", "S: * 12 EXISTS",
                "S: * OK [UIDVALIDITY " + QByteArray::number(uidValidity) + "] UIDs valid",
                "S: * OK [UIDNEXT 500] Predicted next UID", "S: " + modSeqLine,
                "S: " + tag + " OK [READ-WRITE] Select completed."};
    }
};

} // namespace

TEST_F(ImapChangeTracking, QresyncSelectReportsChangedFlagsAndVanishedUids)
{
    expectQresyncLogin();
    // The known state passed to resyncFolder, UIDVALIDITY 1700000000 and modseq 451, goes into the
    // SELECT; the answer brings the UIDs gone since then and the flags of UIDs 7 and 40 changed
    // since then.
    server.script({"C: A3 SELECT \"INBOX\" (QRESYNC (1700000000 451))",
                   "S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)",
                   "S: * 12 EXISTS",
                   "S: * OK [UIDVALIDITY 1700000000] UIDs valid",
                   "S: * OK [UIDNEXT 500] Predicted next UID",
                   "S: * OK [HIGHESTMODSEQ 460] Highest",
                   "S: * VANISHED (EARLIER) 2,300:302",
                   "S: * 5 FETCH (UID 7 FLAGS (\\Seen) MODSEQ (455))",
                   "S: * 9 FETCH (UID 40 FLAGS (\\Flagged \\SEEN $Junk) MODSEQ (459))",
                   "S: A3 OK [READ-WRITE] Select completed."});
    // The selection is reused: the search for new uids comes at once.
    server.script({"C: A4 UID SEARCH UID 500:*", "S: * SEARCH 499", "S: A4 OK done"});
    expectLogout(5);
    connect();
    EXPECT_EQ(backend.changeTracking(), ChangeTracking::qresync);

    const ResyncedFolder resynced =
        syncWait(backend.resyncFolder(QStringLiteral("INBOX"), 1700000000, 451));
    // The status holds the HIGHESTMODSEQ 460 from the answer, not the 451 the SELECT was sent
    // with.
    EXPECT_EQ(resynced.status, (FolderStatus{1700000000, 500, 460}));
    ASSERT_TRUE(resynced.changes);
    EXPECT_EQ(resynced.changes->flags,
              (QHash<qint64, MailFlags>{{7, {MailFlag::seen}}, {40, {MailFlag::seen, MailFlag::flagged}}}));
    // 2,300:302 becomes two ranges, a single UID being a range from itself to itself.
    EXPECT_EQ(resynced.changes->vanished, (QList<UidRange>{{2, 2}, {300, 302}}));
    // The server's 499 lies below the 500 asked for, since UID 500:* can match the highest UID
    // when none is higher, and the result leaves it out.
    EXPECT_TRUE(syncWait(backend.fetchHeaders(QStringLiteral("INBOX"), 500, std::nullopt)).isEmpty());
    finish();
}

TEST_F(ImapChangeTracking, NoChangesAreReportedForAnotherUidValidityOrWithoutModSeqs)
{
    const struct {
        const char *name;
        qint64 uidValidity;
        QByteArray modSeqLine;
        FolderStatus status;
    } cases[] = {
        {"new UIDVALIDITY", 1800000000, "* OK [HIGHESTMODSEQ 3] Highest", {1800000000, 500, 3}},
        {"NOMODSEQ", 1700000000, "* OK [NOMODSEQ] No permanent modsequences",
         {1700000000, 500, std::nullopt}},
    };
    // Each case runs its own server and backend, since the fixture's pair is scripted once per
    // test.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedImapServer s;
        s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY " + QByteArray(kQresyncCapabilities) + "] in",
                                "C: A2 ENABLE QRESYNC", "S: * ENABLED QRESYNC", "S: A2 OK done",
                                "C: A3 SELECT \"INBOX\" (QRESYNC (1700000000 451))"});
        s.script(selectAnswer("A3", c.uidValidity, c.modSeqLine));
        ImapMailBackend b(500ms, options());
        syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                           {QStringLiteral("joe"), QStringLiteral("secret")}));
        const ResyncedFolder resynced =
            syncWait(b.resyncFolder(QStringLiteral("INBOX"), 1700000000, 451));
        EXPECT_EQ(resynced.status, c.status);
        // changes stays unset in both cases: with another UIDVALIDITY the old UIDs no longer hold,
        // and NOMODSEQ also leaves highestModSeq unset in the status.
        EXPECT_FALSE(resynced.changes);
        EXPECT_TRUE(s.finished()) << s.problem().toStdString();
    }
}

TEST_F(ImapChangeTracking, VanishedAndModSeqAreAcceptedInTheAnswerToAnyCommand)
{
    expectQresyncLogin();
    // A plain selection asks for CONDSTORE even with QRESYNC enabled, and sends no known state.
    server.script({"C: A3 SELECT \"INBOX\" (CONDSTORE)"});
    server.script(selectAnswer("A3", 1700000000, "* OK [HIGHESTMODSEQ 460] Highest"));
    // The STORE answer carries unsolicited VANISHED and MODSEQ data; the command still succeeds,
    // and the fetch after it reads the flags back.
    server.script({"C: A4 UID STORE 4 +FLAGS.SILENT (\\Flagged)", "S: * VANISHED 9:10",
                   "S: * 3 FETCH (UID 4 MODSEQ (470))",
                   "S: * 2 FETCH (UID 3 FLAGS (\\Seen) MODSEQ (471))", "S: A4 OK Store completed.",
                   "C: A5 UID FETCH 3:4 (UID FLAGS)",
                   "S: * 2 FETCH (UID 3 FLAGS (\\Seen) MODSEQ (471))",
                   "S: * 3 FETCH (UID 4 FLAGS (\\Flagged) MODSEQ (470))", "S: A5 OK done",
                   "C: A6 UID EXPUNGE 3", "S: * VANISHED 3", "S: A6 OK done"});
    expectLogout(7);
    connect();
    syncWait(backend.selectFolder(QStringLiteral("INBOX")));
    syncWait(backend.setFlags(QStringLiteral("INBOX"), {4}, {MailFlag::flagged}, MailFlags()));
    EXPECT_EQ(syncWait(backend.fetchFlags(QStringLiteral("INBOX"), {3, 4})),
              (QHash<qint64, MailFlags>{{3, {MailFlag::seen}}, {4, {MailFlag::flagged}}}));
    ASSERT_TRUE(backend.client());
    // 12 EXISTS less the two UIDs 9 and 10 that vanished makes 10; the VANISHED 3 of the expunge
    // brings it to 9.
    EXPECT_EQ(backend.client()->selectedExists(), 10);
    syncWait(backend.client()->uidExpunge(ImapSequenceSet::fromNumbers({3})));
    EXPECT_EQ(backend.client()->selectedExists(), 9);
    finish();
}

TEST_F(ImapChangeTracking, CondstoreAloneFetchesFlagsChangedSince)
{
    // Only CONDSTORE: no ENABLE is sent, so the SELECT takes tag A2.
    expectLogin("IMAP4rev1 CONDSTORE");
    server.script({"C: A2 SELECT \"INBOX\" (CONDSTORE)"});
    server.script(selectAnswer("A2", 1700000000, "* OK [HIGHESTMODSEQ 460] Highest"));
    // The flags changed since 451 come from a UID FETCH over 1:* with CHANGEDSINCE; the empty
    // parentheses give empty MailFlags for UID 7.
    server.script({"C: A3 UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 451)",
                   "S: * 5 FETCH (UID 7 FLAGS () MODSEQ (455))",
                   "S: * 9 FETCH (UID 40 FLAGS (\\Answered) MODSEQ (459))", "S: A3 OK done"});
    expectLogout(4);
    connect();
    EXPECT_EQ(backend.changeTracking(), ChangeTracking::condstore);
    // Without QRESYNC a resync is the plain selection.
    const ResyncedFolder resynced =
        syncWait(backend.resyncFolder(QStringLiteral("INBOX"), 1700000000, 451));
    EXPECT_EQ(resynced.status, (FolderStatus{1700000000, 500, 460}));
    EXPECT_FALSE(resynced.changes);
    EXPECT_EQ(syncWait(backend.fetchFlagsChangedSince(QStringLiteral("INBOX"), 451)),
              (QHash<qint64, MailFlags>{{7, MailFlags()}, {40, {MailFlag::answered}}}));
    finish();
}

TEST_F(ImapChangeTracking, ServersWithLessTrackNothingOrKeepCondstore)
{
    // Neither extension: no ENABLE, and a CHANGEDSINCE fetch is refused before anything is sent.
    expectLogin("IMAP4rev1 IDLE");
    // With neither extension the SELECT has no CONDSTORE parameter, and the answer's modseq line
    // carries no HIGHESTMODSEQ.
    server.script({"C: A2 SELECT \"INBOX\""});
    server.script(selectAnswer("A2", 1700000000, "* OK Ready"));
    expectLogout(3);
    connect();
    EXPECT_EQ(backend.changeTracking(), ChangeTracking::none);
    const ResyncedFolder resynced =
        syncWait(backend.resyncFolder(QStringLiteral("INBOX"), 1700000000, 451));
    EXPECT_EQ(resynced.status.highestModSeq, std::nullopt);
    // The scenario's next line is the LOGOUT, so the fetch fails with kind server without any
    // command reaching the server.
    EXPECT_EQ(failure(backend.fetchFlagsChangedSince(QStringLiteral("INBOX"), 451)).kind(),
              MailErrorKind::server);
    finish();

    // QRESYNC announced but ENABLE refused: the session keeps CONDSTORE.
    ScriptedImapServer s;
    // The capability list names QRESYNC but not CONDSTORE; after the NO to ENABLE the client goes
    // on to LOGOUT as A3.
    s.implicitTls().script({"S: * OK ready", "C: A1 LOGIN \"joe\" \"secret\"",
                            "S: A1 OK [CAPABILITY IMAP4rev1 QRESYNC] in", "C: A2 ENABLE QRESYNC",
                            "S: A2 NO not now", "C: A3 LOGOUT", "S: * BYE", "S: A3 OK done"});
    ImapMailBackend b(500ms, options());
    syncWait(b.connect({QStringLiteral("127.0.0.1"), s.serverPort(), Security::ssl},
                       {QStringLiteral("joe"), QStringLiteral("secret")}));
    // condstore here although CONDSTORE was never listed, QRESYNC being taken to imply it.
    EXPECT_EQ(b.changeTracking(), ChangeTracking::condstore);
    syncWait(b.disconnect());
    EXPECT_TRUE(s.finished()) << s.problem().toStdString();
}
