// Message list benchmark: one account whose inbox holds 100,000 messages, its server at a closed
// loopback port; the real MessageList and services, offscreen. Seven fresh processes each
// measure, and the medians are printed:
//
//   first_screen_ms  from selecting the inbox to the first paint of the list's rows
//   plain_query_ms   the same page (its columns, that folder, newest first, LIMIT 100) through
//                    plain SQLite on the same file in the same process
//   ratio            first_screen_ms / plain_query_ms
//   rss_mb           resident memory after the first screen; rss_1000_mb after paging to 1,000 rows
//   search_ratio     five letters typed 50 ms apart: from the last until its hits show, over one
//                    store search of that text
//
//   bench_list [--messages N]
//
// Targets: first screen under 100 ms and resident memory under 100 MB; search_ratio at most 2.
#include "bench_support.h"

#include "accounts/account_service.h"
#include "accounts/credential_store.h"
#include "l10n/l10n.h"
#include "mail/imap_mail_backend.h"
#include "mail/mail_sender.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/context/ui_services.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_view.h"
#include "ui/search/mail_search.h"
#include "ui/theme/app_theme.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace pelnor;
using pelnor::bench::PlainAuthenticator;
using pelnor::bench::NoCredentials;
using pelnor::bench::NoSender;
using pelnor::bench::run;

namespace {

// Child processes per measurement; each prints one line of figures.
constexpr int kRuns = 7;
// Typed into the search field one letter at a time.
const QString kTyped = QStringLiteral("quart");

Account benchAccount()
{
    Account account;
    account.id = QStringLiteral("bench");
    account.email = QStringLiteral("anna@example.org");
    account.displayName = QStringLiteral("Anna");
    account.login = account.email;
    // Nothing listens on port 1: every connection is refused at once.
    account.imap = ServerConfig{QStringLiteral("127.0.0.1"), 1, Security::ssl};
    account.smtp = ServerConfig{QStringLiteral("127.0.0.1"), 1, Security::ssl};
    return account;
}

// Pumps events in steps of at most 5 ms until the condition holds or ms pass; the result comes
// from a last check, so a condition met right at the deadline still counts.
bool waitFor(const std::function<bool()> &condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return condition();
}

// Resident memory in MB from the VmRSS line of /proc/self/status, which is given in kB: "VmRSS:
// 51200 kB" gives 50.0. Returns 0 when the file cannot be read or has no such line.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Fills a new store with the bench account, an inbox, an empty Archive and count headers in the
// inbox.
void makeStore(const QString &path, int count)
{
    SqliteMailStore store;
    run(store.open(path));
    const Account account = benchAccount();
    run(store.saveAccount(account));
    QList<RemoteFolder> folders{
        RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"), FolderRole::inbox, {}},
        RemoteFolder{QStringLiteral("Archive"), QStringLiteral("/"), FolderRole::archive, {}},
    };
    run(store.upsertFolders(account.id, folders));
    // The inbox id is read back after the upsert, since the store assigns folder ids.
    qint64 inbox = 0;
    for (const LocalFolder &folder : run(store.folders(account.id))) {
        if (folder.role == FolderRole::inbox)
            inbox = folder.id;
    }
    const char *names[] = {"Lena Vogel", "Иван Петров", "王伟", "Sarah Miles", "Jürgen Müller", "Мария Соколова"};
    const char *words[] = {"Quarterly", "report", "Termin", "Отчёт", "会议", "invoice", "Rechnung",
                           "meeting", "планы", "numbers", "Angebot", "travel"};
    // Messages are one minute apart and the last is dated now, so newest first puts uid count on
    // top.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(count) * 60000;
    QList<MessageHeader> batch;
    for (int i = 1; i <= count; ++i) {
        MessageHeader header;
        header.uid = i;
        const char *name = names[i % 6];
        header.from = Address{QString::fromUtf8(name), QStringLiteral("sender%1@example.org").arg(i % 500)};
        header.to = {Address{account.displayName, account.email}};
        // Two words and the number: for i = 25, words[25 % 12] is "report" and words[(25 / 12) %
        // 12] is "Termin", giving "report Termin Nr. 25".
        header.subject = QString::fromUtf8(words[i % 12]) + u' ' + QString::fromUtf8(words[(i / 12) % 12])
                         + QStringLiteral(" Nr. %1").arg(i);
        header.date = start + qint64(i) * 60000;
        MailFlags flags;
        // Every tenth message stays unread, every 37th is flagged and every 23rd has attachments;
        // sizes run from 4000 to 12999.
        if (i % 10 != 0)
            flags = flags.with(MailFlag::seen);
        if (i % 37 == 0)
            flags = flags.with(MailFlag::flagged);
        header.flags = flags;
        header.hasAttachments = i % 23 == 0;
        header.size = 4000 + i % 9000;
        header.messageId = QStringLiteral("<bench-%1@example.org>").arg(i);
        batch.append(header);
        // Writes in batches of 2000, and the i == count test flushes the last partial batch:
        // 100000 messages take 50 writes, 2500 take two.
        if (batch.size() == 2000 || i == count) {
            run(store.upsertHeaders(inbox, batch));
            batch.clear();
        }
    }
    run(store.close());
}

// The inbox's first page through plain SQLite.
double plainQueryMs(const QString &path, qint64 inbox)
{
    // Opening the file lies outside the timed span; preparing, stepping and turning all 15 columns
    // of every row into QString lie inside it, as the list has to do the same.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QElapsedTimer timer;
    timer.start();
    // The list's first page: the same columns, folder, order and limit.
    SQLite::Statement select(db, "SELECT m.id, m.account_id, m.folder_id, m.uid, m.from_name, m.from_address,"
                                 " m.to_json, m.cc_json, m.subject, m.preview, m.date, m.flags,"
                                 " m.has_attachments, m.size, m.message_id FROM messages m"
                                 " WHERE m.folder_id = ? ORDER BY m.date DESC, m.id DESC LIMIT 100");
    select.bind(1, static_cast<int64_t>(inbox));
    QList<QString> texts;
    while (select.executeStep()) {
        for (int column = 0; column < 15; ++column)
            texts.append(QString::fromUtf8(select.getColumn(column).getText()));
    }
    return timer.nsecsElapsed() / 1e6;
}

// Watches the viewport for its first paint while it holds rows.
class PaintWatch : public QObject
{
public:
    // Watches the viewport, where the rows are painted; it has to be created after the Archive has
    // loaded so that the empty list's paints do not count.
    PaintWatch(MessageList *list) : m_list(list) { list->view()->viewport()->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Only a paint while the list shows rows and has finished loading counts; the event always
        // passes on.
        if (event->type() == QEvent::Paint && !m_list->shownRows().isEmpty() && m_list->loaded())
            painted = true;
        return QObject::eventFilter(object, event);
    }

private:
    MessageList *m_list;
};

// One measurement in a fresh process: builds the program's services over the store with no
// credentials, no sender and an unreachable server, shows the real list, and prints one "run" line
// of key: value pairs that main parses.
int child(const QString &dir)
{
    const QString path = dir + QStringLiteral("/mail.db");
    QTemporaryDir settingsDir;
    SqliteMailStore store;
    run(store.open(path));
    auto settings = run(AppSettings::load(
        std::make_shared<IniSettingsStore>(settingsDir.filePath(QStringLiteral("settings.ini")))));
    NoCredentials credentials;
    NoSender sender;
    PlainAuthenticator authenticator(QStringLiteral("pw"));
    const MailBackendFactory backends = imapMailBackendFactory();
    AccountService accounts(store, credentials, sender, AccountService::Parts{backends, {}, {}, {}});
    PendingQueue queue(store, sender, authenticator);
    // The engine hands pending work to the queue through this callback.
    SyncEngine engine(store, backends, authenticator,
                      [&queue](Account account, MailBackend &backend) { return queue.run(account, backend); });
    MailboxService mailbox(accounts, engine, store, backends, authenticator);
    MailActions actions(store, backends, authenticator, queue, [&mailbox] { return mailbox.reloadFolders(); });
    MessageSelection selection;
    MailSearch search(store, backends, authenticator);
    UiServices services(*settings, store, accounts, authenticator, engine, actions, selection, mailbox);
    services.provide<MailSearch>(search);
    run(accounts.load());
    // Folders come from the store alone, since no server can be reached.
    run(mailbox.reloadFolders());
    const QList<LocalFolder> folders = mailbox.foldersOf(benchAccount().id);
    LocalFolder inbox;
    LocalFolder archive;
    for (const LocalFolder &folder : folders)
        (folder.role == FolderRole::inbox ? inbox : archive) = folder;

    // The list starts on the empty Archive, then the inbox is selected.
    run(mailbox.select(archive));
    QWidget window;
    services.provideTo(&window);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *list = new MessageList(services, &window);
    column->addWidget(list);
    window.resize(900, 800);
    window.show();
    waitFor([&] { return list->loaded(); });
    PaintWatch watch(list);

    QElapsedTimer timer;
    timer.start();
    // Timed from the call that switches to the inbox to the first paint with its rows; the task is
    // awaited only afterwards, so its later work is outside the span.
    auto selecting = mailbox.select(inbox);
    waitFor([&] { return watch.painted; });
    const double firstScreen = timer.nsecsElapsed() / 1e6;
    run(std::move(selecting));
    // Runs after the list in the same process, on the same file.
    const double plain = plainQueryMs(path, inbox.id);
    const double rss = rssMb();

    QScrollBar *bar = list->view()->verticalScrollBar();
    // Scrolling to the bottom makes the list fetch more rows; the loop ends at 1000 rows or after
    // 20 s without growth.
    while (list->shownRows().size() < 1000) {
        const qsizetype before = list->shownRows().size();
        bar->setValue(bar->maximum());
        if (!waitFor([&] { return list->shownRows().size() > before; }, 20000))
            break;
    }
    const double rss1000 = rssMb();

    // Five letters, 50 ms apart, into the search field.
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("list.searchField"));
    // Back to the top before typing.
    bar->setValue(0);
    QElapsedTimer typing;
    for (int i = 0; i < kTyped.size(); ++i) {
        field->insert(kTyped.mid(i, 1));
        // No pause follows the last letter.
        if (i + 1 < kTyped.size()) {
            QDeadlineTimer pause(50);
            while (!pause.hasExpired())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Started after the last letter, so the span runs from the last key until the list reports
    // loaded again.
    typing.start();
    waitFor([&] { return list->loaded(); });
    const double typed = typing.nsecsElapsed() / 1e6;
    QElapsedTimer once;
    once.start();
    // One store search of the same text with a limit of 100, the baseline for search_ratio.
    const QList<MessageRow> hits = run(store.messages(search.query(inbox.id, 100)));
    const double single = once.nsecsElapsed() / 1e6;

    std::printf("run first_screen_ms: %.1f plain_query_ms: %.2f rss_mb: %.1f rss_1000_mb: %.1f typed_ms: %.1f "
                "search_ms: %.1f hits: %lld rows: %lld\n",
                firstScreen, plain, rss, rss1000, typed, single, static_cast<long long>(hits.size()),
                static_cast<long long>(list->shownRows().size()));
    std::fflush(stdout);
    window.hide();
    // Ends the live session before the store is closed.
    run(mailbox.stopLive());
    run(store.close());
    return 0;
}

// Sorts a copy; returns the element at size / 2, the upper middle for an even count, and 0 when
// empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication, so the parent and every child use the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::light().apply(app);
    L10n::use(QLocale(QLocale::English));
    const QStringList args = app.arguments();
    // "--child DIR" is how the parent starts each measurement; any other arguments run the parent.
    if (args.size() >= 3 && args[1] == QLatin1String("--child"))
        return child(args[2]);

    int count = 100000;
    // at > 0 skips the program path at index 0; with no number after the option, 100000 stays.
    const int at = static_cast<int>(args.indexOf(QStringLiteral("--messages")));
    if (at > 0 && at + 1 < args.size())
        count = args[at + 1].toInt();
    QTemporaryDir dir;
    std::printf("making a store of %d messages...\n", count);
    std::fflush(stdout);
    // Built once; every child opens this same file.
    makeStore(dir.filePath(QStringLiteral("mail.db")), count);

    QList<double> first, plain, rss, rss1000, typed, single;
    for (int i = 0; i < kRuns; ++i) {
        QProcess process;
        // A child's stderr passes straight through; only its stdout is read and parsed.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
        // Allows each child up to 5 minutes.
        process.waitForFinished(300000);
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        std::printf("%s\n", out.toUtf8().constData());
        const QStringList parts = out.split(u' ');
        // Finds the token "name:" among the space-separated tokens and parses the one after it; a
        // missing key, as from a failed child, yields 0.
        const auto value = [&parts](const char *name) {
            const qsizetype index = parts.indexOf(QString::fromLatin1(name) + u':');
            return index >= 0 && index + 1 < parts.size() ? parts[index + 1].toDouble() : 0.0;
        };
        first << value("first_screen_ms");
        plain << value("plain_query_ms");
        rss << value("rss_mb");
        rss1000 << value("rss_1000_mb");
        typed << value("typed_ms");
        single << value("search_ms");
    }
    const double firstMs = median(first);
    const double plainMs = median(plain);
    const double typedMs = median(typed);
    const double singleMs = median(single);
    // A ratio is 0 when its denominator median is 0, as when every child failed.
    std::printf("first_screen_ms: %.1f plain_query_ms: %.2f ratio: %.1f rss_mb: %.1f rss_1000_mb: %.1f "
                "search_ratio: %.2f\n",
                firstMs, plainMs, plainMs > 0 ? firstMs / plainMs : 0, median(rss), median(rss1000),
                singleMs > 0 ? typedMs / singleMs : 0);
    return 0;
}
