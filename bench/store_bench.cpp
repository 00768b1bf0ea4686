// Mail store benchmark: builds stores of 100,000 and 250,000 messages over a few folders of two
// accounts and times the operations the screens and the sync lean on, each through the public
// interface (worker thread hop included), the two stores in turns. Prints every figure, its
// growth from the small store to the large one, and last one line of key figures.
//
// Usage: bench_store [--quick]   (--quick: 10,000 and 25,000 messages)

#include "store/sqlite_mail_store.h"

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace pelnor;

namespace {

template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value.emplace(true);
            } else {
                value.emplace(co_await std::move(t));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

const char *const kWords[] = {
    "meeting", "invoice", "report",  "lunch",   "project", "update",  "review", "holiday",
    "budget",  "release", "contract", "weekly", "ticket",  "design",  "notes",  "offer",
    "travel",  "party",   "question", "draft",  "summary", "request", "order",  "payment",
};
const char *const kFirstNames[] = {
    "Anna",  "Ben",    "Clara", "David", "Emma",  "Felix", "Greta", "Hugo",  "Ida",   "Jonas",
    "Karin", "Lukas",  "Mia",   "Noah",  "Olga",  "Paul",  "Rosa",  "Simon", "Tina",  "Uwe",
    "Vera",  "Walter", "Xenia", "Yusuf", "Zoe",   "Maria", "Peter", "Julia", "Tom",   "Laura",
};
const char *const kLastNames[] = {
    "Weber",  "Fischer", "Meyer",  "Wagner", "Becker",  "Schulz", "Hoffmann", "Koch",
    "Richter", "Klein",  "Wolf",   "Neumann", "Schwarz", "Braun", "Zimmermann", "Hartmann",
    "Lange",  "Krause",  "Lehmann", "Werner", "Smith",  "Jones",  "Brown",    "Taylor",
    "Martin", "Dubois",  "Rossi",  "Silva",  "Novak",   "Kowalski",
};
const char *const kDomains[] = {"example.org", "mail.example", "firma.example", "uni.example"};
// Few people write most of the mail; these few senders, far down the list, are the only ones
// with letters outside ASCII.
const char *const kRareSenders[] = {"Jürgen Groß", "Søren Ødegård", "Zoë Ångström"};

struct Store {
    QTemporaryDir dir;
    SqliteMailStore store;
    std::vector<qint64> folders; // inbox A, archive A, sent A, trash A, inbox B, archive B
    std::vector<qint64> ids;
    qint64 nextUid = 1;
};

constexpr qint64 kFirstDate = 1500000000000LL; // mid 2017
constexpr qint64 kLastDate = 1700000000000LL;  // late 2023

Address sender(std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int people = int(std::size(kFirstNames) * std::size(kLastNames));
    if (unit(random) < 0.002) {
        const QString name = QString::fromUtf8(kRareSenders[random() % std::size(kRareSenders)]);
        return Address{name, name.section(u' ', 0, 0).toLower() + QStringLiteral("@nord.example")};
    }
    if (unit(random) < 0.08) // newsletters and notifications
        return Address{QStringLiteral("Shop News"), QStringLiteral("noreply@shop.example")};
    // Skewed: the first people of the list write far more often than the last.
    const int index = std::min(people - 1, int(people * std::pow(unit(random), 2.5)));
    const QString first = QString::fromLatin1(kFirstNames[index % std::size(kFirstNames)]);
    const QString last = QString::fromLatin1(kLastNames[index / std::size(kFirstNames)]);
    const QString domain = QString::fromLatin1(kDomains[index % std::size(kDomains)]);
    return Address{first + u' ' + last, (first + u'.' + last).toLower() + u'@' + domain};
}

// A header dated near date: mail arrives roughly in order, a few hours either way.
MessageHeader randomHeader(std::mt19937_64 &random, qint64 uid, qint64 date)
{
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<qint64> jitter(-4 * 3600000LL, 4 * 3600000LL);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> number(10000, 99999);
    MessageHeader header;
    header.uid = uid;
    header.from = sender(random);
    header.to = {Address{QStringLiteral("Me"), QStringLiteral("me@example.org")}};
    if (percent(random) < 20)
        header.cc = {sender(random)};
    const int shape = percent(random);
    const QString first = QString::fromLatin1(kWords[word(random)]);
    const QString second = QString::fromLatin1(kWords[word(random)]);
    if (shape < 25)
        header.subject = QStringLiteral("Re: %1 %2").arg(first, second);
    else if (shape < 35)
        header.subject = QStringLiteral("Fwd: %1").arg(first);
    else if (shape < 45) // ticket and invoice numbers: a given one is in a handful of subjects
        header.subject = QStringLiteral("%1 #%2").arg(first).arg(number(random));
    else
        header.subject = QStringLiteral("%1 %2").arg(first, second);
    // Several messages share a second: the id breaks the tie.
    header.date = (date + jitter(random)) / 1000 * 1000;
    header.flags = percent(random) < 90 ? MailFlags{MailFlag::seen} : MailFlags{};
    header.hasAttachments = percent(random) < 15;
    header.size = 20000;
    header.messageId = QStringLiteral("<%1@example.org>").arg(uid);
    return header;
}

void fill(Store &s, qsizetype total, std::mt19937_64 &random)
{
    wait(s.store.open(s.dir.filePath(QStringLiteral("mail.db"))));
    for (const char *id : {"a", "b"}) {
        Account account;
        account.id = QString::fromLatin1(id);
        account.email = account.id + QStringLiteral("@example.org");
        account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
        account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
        wait(s.store.saveAccount(account));
    }
    const struct {
        const char *account;
        const char *path;
        FolderRole role;
        int share; // per cent of the messages
    } layout[] = {
        {"a", "INBOX", FolderRole::inbox, 40}, {"a", "Archive", FolderRole::archive, 30},
        {"a", "Sent", FolderRole::sent, 10},   {"a", "Trash", FolderRole::trash, 5},
        {"b", "INBOX", FolderRole::inbox, 10}, {"b", "Archive", FolderRole::archive, 5},
    };
    for (const auto &folder : layout) {
        s.folders.push_back(wait(s.store.insertFolder(
            QString::fromLatin1(folder.account),
            RemoteFolder{QString::fromLatin1(folder.path), QStringLiteral("/"), folder.role, {}})));
    }
    for (size_t f = 0; f < std::size(layout); ++f) {
        const qsizetype count = total * layout[f].share / 100;
        // Each folder spans the same years, its older messages first as a first sync stores them.
        for (qsizetype done = 0; done < count;) {
            QList<MessageHeader> batch;
            for (; done < count && batch.size() < 5000; ++done) {
                const qint64 date = kFirstDate + (kLastDate - kFirstDate) * done / count;
                batch.append(randomHeader(random, s.nextUid++, date));
            }
            wait(s.store.upsertHeaders(s.folders[f], batch));
        }
    }
    for (const MessageRow &row : wait(s.store.messages(MessageQuery())))
        s.ids.push_back(row.id);
    // Every tenth message has a fetched body.
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    for (size_t i = 0; i < s.ids.size(); i += 10) {
        MessageContent content;
        content.text = QStringLiteral("Hello,\n\nabout the %1 and the %2 we spoke of.\n\nRegards")
                           .arg(QString::fromLatin1(kWords[word(random)]),
                                QString::fromLatin1(kWords[word(random)]));
        wait(s.store.saveBody(s.ids[i], content));
    }
}

// The file's size and the search indexes' share of it.
void printSizes(Store &s)
{
    SQLite::Database db(s.dir.filePath(QStringLiteral("mail.db")).toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const double total = db.execAndGet("SELECT SUM(pgsize) FROM dbstat").getDouble();
    const double search = db.execAndGet("SELECT IFNULL(SUM(pgsize), 0) FROM dbstat WHERE name LIKE"
                                        " 'message_search%' OR name LIKE 'body_search%'")
                              .getDouble();
    std::printf("file %.1f MB, of it search indexes %.1f MB (%.0f %% on top of the rest)\n",
                total / 1e6, search / 1e6, total > search ? 100.0 * search / (total - search) : 0.0);
    std::fflush(stdout);
}

// What one store is asked, made before any clock runs.
struct Subject {
    explicit Subject(Store &store) : s(store) {}
    Store &s;
    MessageQuery page50, page200, inboxes, search, search1, search2, search3, search5, search10,
        searchInbox;
    std::vector<QList<MessageHeader>> batches;
    size_t batch = 0;
    std::vector<QList<qint64>> idLists;
    size_t list = 0;
};

void prepare(Subject &b, std::mt19937_64 &random, int runs)
{
    Store &s = b.s;
    const qint64 inboxA = s.folders[0];
    b.page50.folderId = inboxA;
    b.page50.limit = 50;
    b.page200 = b.page50;
    b.page200.limit = 200;
    b.inboxes.inboxes = true;
    b.inboxes.limit = 50;
    b.search.search = QStringLiteral("no such text"); // matches nothing
    b.search.limit = 50;
    // A common piece of a word, a ticket number that one subject or a few hold, a sender's name
    // that about one message in two hundred holds, and a letter and a pair of letters that only
    // a rare sender's name holds.
    const auto searchFor = [](const QString &text) {
        MessageQuery query;
        query.search = text;
        query.limit = 50;
        return query;
    };
    // The number of the first numbered subject: both sizes begin with the same messages, so
    // each finds it.
    const QString ticket = [&s] {
        SQLite::Database db(s.dir.filePath(QStringLiteral("mail.db")).toStdString(), SQLite::OPEN_READONLY);
        const std::string subject =
            db.execAndGet("SELECT subject FROM messages WHERE subject LIKE '%#%' ORDER BY id LIMIT 1").getString();
        return QString::fromStdString(subject).section(u'#', 1, 1);
    }();
    b.search1 = searchFor(QStringLiteral("ø"));
    b.search2 = searchFor(QStringLiteral("jü"));
    b.search3 = searchFor(QStringLiteral("inv"));
    b.search5 = searchFor(ticket);
    b.search10 = searchFor(QStringLiteral("olga weber"));
    b.searchInbox = b.search10; // the message list searches within its folder
    b.searchInbox.folderId = inboxA;
    for (const MessageQuery *query : {&b.search1, &b.search2, &b.search3, &b.search5, &b.search10}) {
        MessageQuery all = *query;
        all.limit.reset();
        std::printf("\"%s\" is in %lld messages\n", query->search->toUtf8().constData(),
                    static_cast<long long>(wait(s.store.messages(all)).size()));
    }
    std::fflush(stdout);

    b.batches.resize(runs + 1);
    qint64 date = kLastDate;
    for (auto &batch : b.batches) {
        for (int i = 0; i < 200; ++i)
            batch.append(randomHeader(random, s.nextUid++, date += 60000));
    }
    std::uniform_int_distribution<size_t> pick(0, s.ids.size() - 1);
    b.idLists.resize(runs + 1);
    for (auto &ids : b.idLists) {
        for (int i = 0; i < 1000; ++i)
            ids.append(s.ids[pick(random)]);
    }
}

// The medians of runs of the operation on each store, in milliseconds. The two stores take
// turns, so that whatever else the machine does meanwhile meets both alike.
template<typename F>
std::pair<double, double> timeBoth(int runs, Subject &small, Subject &large, F operation)
{
    std::vector<double> samples[2];
    Subject *subjects[2] = {&small, &large};
    for (Subject *subject : subjects)
        operation(*subject); // warm the page cache and the statement paths
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            QElapsedTimer timer;
            timer.start();
            operation(*subjects[which]);
            samples[which].push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    for (auto &each : samples)
        std::sort(each.begin(), each.end());
    return {samples[0][samples[0].size() / 2], samples[1][samples[1].size() / 2]};
}

struct Figure {
    std::string name;
    double atSmall = 0;
    double atLarge = 0;
};

std::vector<Figure> measure(Subject &small, Subject &large, int writes)
{
    using Operation = std::function<void(Subject &)>;
    const auto query = [](MessageQuery Subject::*member) {
        return Operation([member](Subject &b) { wait(b.s.store.messages(b.*member)); });
    };
    const std::vector<std::tuple<std::string, int, Operation>> steps = {
        {"page50_ms", 30, query(&Subject::page50)},
        {"page200_ms", 30, query(&Subject::page200)},
        {"inboxes50_ms", 30, query(&Subject::inboxes)},
        {"search_ms", 10, query(&Subject::search)},
        {"search1_ms", 10, query(&Subject::search1)},
        {"search2_ms", 10, query(&Subject::search2)},
        {"search3_ms", 10, query(&Subject::search3)},
        {"search5_ms", 10, query(&Subject::search5)},
        {"search10_ms", 10, query(&Subject::search10)},
        {"searchInbox_ms", 10, query(&Subject::searchInbox)},
        {"folders_ms", 20, [](Subject &b) { wait(b.s.store.folders(QStringLiteral("a"))); }},
        {"upsert200_ms", writes,
         [](Subject &b) { wait(b.s.store.upsertHeaders(b.s.folders[0], b.batches[b.batch++])); }},
        {"byIds1000_ms", writes, [](Subject &b) { wait(b.s.store.messagesByIds(b.idLists[b.list++])); }},
    };
    std::vector<Figure> figures;
    for (const auto &[name, runs, operation] : steps) {
        const auto [atSmall, atLarge] = timeBoth(runs, small, large, operation);
        figures.push_back({name, atSmall, atLarge});
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const qsizetype small = quick ? 10000 : 100000;
    const qsizetype large = quick ? 25000 : 250000;

    // Both stores stay open, so that each figure is taken at both sizes in the same minute.
    std::mt19937_64 randoms[2] = {std::mt19937_64(42), std::mt19937_64(42)};
    Store stores[2];
    const qsizetype sizes[2] = {small, large};
    for (int which = 0; which < 2; ++which) {
        QElapsedTimer timer;
        timer.start();
        fill(stores[which], sizes[which], randoms[which]);
        std::printf("store %lld messages built in %.1f s\n", static_cast<long long>(sizes[which]),
                    timer.elapsed() / 1000.0);
        printSizes(stores[which]);
        std::fflush(stdout);
    }
    constexpr int kWrites = 20;
    Subject subjects[2] = {Subject(stores[0]), Subject(stores[1])};
    for (int which = 0; which < 2; ++which)
        prepare(subjects[which], randoms[which], kWrites);
    std::vector<Figure> figures = measure(subjects[0], subjects[1], kWrites);
    // Searched again while a folder paged back to its start leaves as many header rows waiting
    // for the index as can wait (they are indexed together at 2,000).
    for (int which = 0; which < 2; ++which) {
        Store &s = stores[which];
        const qint64 older = wait(s.store.insertFolder(
            QStringLiteral("a"), RemoteFolder{QStringLiteral("Older"), QStringLiteral("/"), FolderRole::none, {}}));
        const qint64 top = 2000;
        wait(s.store.upsertHeaders(older, {randomHeader(randoms[which], top, kFirstDate)}));
        for (qint64 below = top; below > 50;) {
            QList<MessageHeader> page;
            for (qint64 uid = below - 1; uid >= below - 50; --uid)
                page.append(randomHeader(randoms[which], uid, kFirstDate - (top - uid) * 3600000LL));
            if (!wait(s.store.upsertOlderHeaders(older, {below, std::nullopt}, page)).stored)
                throw std::runtime_error("an older page was not stored");
            below -= 50;
        }
    }
    const auto waitingQuery = [](MessageQuery Subject::*member) {
        return [member](Subject &b) { wait(b.s.store.messages(b.*member)); };
    };
    for (const auto &[name, member] : {std::pair{"search3_waiting_ms", &Subject::search3},
                                       std::pair{"search10_waiting_ms", &Subject::search10}}) {
        const auto [atSmall, atLarge] = timeBoth(10, subjects[0], subjects[1], waitingQuery(member));
        figures.push_back({name, atSmall, atLarge});
    }
    for (Store &s : stores)
        wait(s.store.close());

    std::printf("\n%-14s %12s %12s %8s\n", "figure", "at small", "at large", "growth");
    std::string keys;
    for (const Figure &figure : figures) {
        const double growth = figure.atLarge / figure.atSmall;
        std::printf("%-14s %12.3f %12.3f %8.2f\n", figure.name.c_str(), figure.atSmall, figure.atLarge, growth);
        char pair[128];
        std::snprintf(pair, sizeof pair, "%s%s: %.3f %s_growth: %.2f", keys.empty() ? "" : " ",
                      figure.name.c_str(), figure.atLarge, figure.name.substr(0, figure.name.size() - 3).c_str(),
                      growth);
        keys += pair;
    }
    std::printf("\n%s\n", keys.c_str());
    return 0;
}
