/*
 * Saves plain-text bodies for the first INBOX rows of the two sample accounts, Anna and Boris, so
 * that each listed row has a stored body to show a preview from.
 */
#include "screens/sample_bodies.h"

#include "support/sync_wait.h"

namespace pelnor::screens {

namespace {

// Pairs rows and texts by position and stops at the shorter list: rows beyond the texts keep no
// body, texts beyond the rows are dropped. Each save is waited for, so every body is stored before
// anything reads it.
void storeBodies(test::SampleData &data, const Account &account, const QList<const char *> &texts)
{
    const QList<MessageRow> rows = data.rowsIn(account, QStringLiteral("INBOX"));
    for (qsizetype i = 0; i < rows.size() && i < texts.size(); ++i) {
        // Only the text is filled; the other content fields stay empty.
        const MessageContent content{QString::fromUtf8(texts[i]), std::nullopt, {}, {}};
        test::syncWait(data.temp->saveBody(rows[i].id, content));
    }
}

} // namespace

void storeSampleBodies(ScreenContext &context)
{
    test::SampleData &data = context.data;
    // Newest first, as the rows are listed.
    storeBodies(data, data.anna,
                {"Hallo Anna,\n\nkönnen wir den Termin am Donnerstag auf 10 Uhr legen? Ich bringe die "
                 "Unterlagen mit.\n\nViele Grüße\nLena",
                 "Добрый день! Отчёт во вложении, планы обсудим на встрече в понедельник.",
                 "大家好，下周的会议安排如下：周一上午十点，第三会议室。",
                 "Hi Anna,\n\n   the numbers for the board are attached. Let me know what you think.",
                 "This week: three new articles, the most read thread and your saved searches.",
                 "Sehr geehrte Frau Berg,\n\nanbei die Rechnung für die Wartung im Dezember."});
    storeBodies(data, data.boris,
                {"Борис, встреча в пятницу в 15:00 в силе? Захвати, пожалуйста, договор.",
                 "Guten Tag Herr Orlov, anbei unser Angebot für die jährliche Wartung.",
                 "您好，合同草案见附件，请在周五前确认。"});
}

} // namespace pelnor::screens
