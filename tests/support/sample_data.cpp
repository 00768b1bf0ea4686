/*
 * Builds a ready-made mailbox for UI and service tests on top of a temporary store and fake mail
 * server. The members are constructed in declaration order, so each service receives already-built
 * collaborators: the store and fakes come first, then settings, accounts, queue, engine, mailbox,
 * actions and the screen services. The constructor fixes the sample time, cuts the network and
 * fills the store with two accounts, their folders and messages. It then loads the account and
 * folder lists. The helpers add folders, messages and accounts afterwards, always writing to the
 * store first and then reloading the services that read it. Every store call is awaited with
 * syncWait, so each helper returns only once the data is in place.
 */
#include "support/sample_data.h"

#include "settings/ini_settings_store.h"
#include "support/sync_wait.h"

#include <QDateTime>

namespace pelnor::test {

namespace {

// Millisecond units for placing sample dates relative to the sample time.
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

std::unique_ptr<AppSettings> loadSettings(const QString &dir)
{
    // Settings live in a file inside a per-fixture temporary directory, so no test reads or
    // changes real user settings.
    auto store = std::make_shared<IniSettingsStore>(dir + QStringLiteral("/settings.ini"));
    return syncWait(AppSettings::load(store));
}

} // namespace

// A zero time in the options means the wall clock at construction; a fixed value gives tests
// repeatable dates.
SampleData::SampleData(SampleOptions options)
    : m_now(options.now ? options.now : QDateTime::currentMSecsSinceEpoch()),
      settings(loadSettings(m_settingsDir.path())),
      accounts(temp.store(), credentials, sender, {server->factory(), {}, {}, {}}),
      queue(temp.store(), sender, authenticator),
      engine(temp.store(), server->factory(), authenticator,
             [this](Account account, MailBackend &backend) { return queue.run(account, backend); }),
      mailbox(accounts, engine, temp.store(), server->factory(), authenticator),
      actions(temp.store(), server->factory(), authenticator, queue,
              [this]() { return mailbox.reloadFolders(); }),
      services(*settings, temp.store(), accounts, authenticator, engine, actions, selection, mailbox)
{
    // The store is given the same "now" the sample dates are placed around.
    temp.now = m_now;
    // Going offline before filling means any connection attempted while the lists load fails with
    // a network error instead of reaching the fake server.
    offline();
    fill(options);
}

SampleData::~SampleData()
{
    // The flushes below need the store, so one closed by breakStore is opened again first.
    if (!temp->isOpen())
        temp.open();
    // Let the background flushes end before the objects they use go.
    try {
        syncWait(actions.flush(anna.id));
        syncWait(actions.flush(boris.id));
        syncWait(mailbox.stopLive());
    } catch (...) {
    }
}

Account SampleData::makeAccount(const QString &id, const QString &name, const QString &email,
                                int order)
{
    Account account;
    account.id = id;
    account.email = email;
    account.displayName = name;
    account.login = email;
    account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
    account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 465, Security::ssl};
    account.sortOrder = order;
    // Both fakes get the same password, so authentication and the credential store agree for every
    // sample account.
    authenticator.passwords.insert(id, QStringLiteral("sample-pw"));
    credentials.passwords.insert(id, QStringLiteral("sample-pw"));
    syncWait(temp->saveAccount(account));
    return account;
}

void SampleData::fill(const SampleOptions &options)
{
    anna = makeAccount(QStringLiteral("anna"), QStringLiteral("Anna Berg"),
                       QStringLiteral("anna@example.org"), 0);
    boris = makeAccount(QStringLiteral("boris"), QStringLiteral("Борис Орлов"),
                        QStringLiteral("boris@example.ru"), 1);
    // IMAP's \Noselect marks a folder that can be listed but not opened; here it is the parent of
    // a selectable child.
    const QString noselect = QStringLiteral("\\Noselect");
    // Every folder uses "/" as its delimiter, which makes "Projects/2026" and "Lists/Qt" children
    // of their parents.
    auto remote = [](const QString &path, FolderRole role, QStringList attributes = {}) {
        return RemoteFolder{path, QStringLiteral("/"), role, attributes};
    };
    QList<RemoteFolder> annaFolders{
        remote(QStringLiteral("INBOX"), FolderRole::inbox),
        remote(QStringLiteral("Sent"), FolderRole::sent),
        remote(QStringLiteral("Drafts"), FolderRole::drafts),
        remote(QStringLiteral("Trash"), FolderRole::trash),
        remote(QStringLiteral("Junk"), FolderRole::junk),
        remote(QStringLiteral("Archive"), FolderRole::archive),
        remote(QStringLiteral("Projects"), FolderRole::none),
        remote(QStringLiteral("Projects/2026"), FolderRole::none),
        remote(QStringLiteral("Lists"), FolderRole::none, {noselect}),
        remote(QStringLiteral("Lists/Qt"), FolderRole::none),
    };
    syncWait(temp->upsertFolders(anna.id, annaFolders));
    QList<RemoteFolder> borisFolders{
        remote(QStringLiteral("INBOX"), FolderRole::inbox),
        remote(QStringLiteral("Sent"), FolderRole::sent),
        remote(QStringLiteral("Trash"), FolderRole::trash),
        remote(QStringLiteral("Junk"), FolderRole::junk),
    };
    // The default leaves the second account without an Archive, so tests see an account that lacks
    // that role.
    if (options.secondArchive)
        borisFolders.append(remote(QStringLiteral("Archive"), FolderRole::archive));
    syncWait(temp->upsertFolders(boris.id, borisFolders));

    const MailFlags seen{MailFlag::seen};
    const MailFlags seenFlagged{MailFlag::seen, MailFlag::flagged};
    const MailFlags flagged{MailFlag::flagged};
    // Subtracting a calendar year rather than a fixed number of days keeps this date on the same
    // day and month one year earlier.
    const qint64 lastYear = QDateTime::fromMSecsSinceEpoch(m_now).addYears(-1).toMSecsSinceEpoch();
    auto from = [](const char *name, const char *address) {
        return Address{QString::fromUtf8(name), QString::fromUtf8(address)};
    };
    const QString inbox = QStringLiteral("INBOX");
    // Dates are offsets from the sample time, so the order by date stays fixed whatever the time
    // is. Uids follow the order of these calls, so this first message gets uid 1.
    addMessage(anna, inbox, from("Lena Vogel", "lena.vogel@example.de"),
               QStringLiteral("Termin am Donnerstag um 10 Uhr"), m_now - kHour);
    addMessage(anna, inbox, from("Иван Петров", "ivan.petrov@example.ru"),
               QStringLiteral("Отчёт за ноябрь и планы на декабрь"), m_now - 3 * kHour, flagged, true);
    addMessage(anna, inbox, from("王伟", "wang.wei@example.cn"), QStringLiteral("下周的会议安排"),
               m_now - kDay, seen);
    addMessage(anna, inbox, from("Sarah Miles", "sarah.miles@example.com"),
               QStringLiteral("Quarterly numbers for the board"), m_now - 2 * kDay, seenFlagged, true);
    // An empty display name gives a sender shown by address only.
    addMessage(anna, inbox, from("", "no-reply@example.net"),
               QStringLiteral("Your weekly digest"), m_now - 6 * kDay, {});
    // The display name carries quotes and a comma, characters that must be quoted in an address
    // header.
    addMessage(anna, inbox, from("\"Müller, Jürgen\"", "j.mueller@example.de"),
               QStringLiteral("Rechnung Nr. 2025-118"), lastYear, seen, true);

    // The reply is dated one hour after the message it answers: two days minus one hour before the
    // sample time.
    addMessage(anna, QStringLiteral("Sent"), from("Anna Berg", "anna@example.org"),
               QStringLiteral("Re: Quarterly numbers for the board"), m_now - 2 * kDay + kHour, seen);
    addMessage(anna, QStringLiteral("Sent"), from("Anna Berg", "anna@example.org"),
               QStringLiteral("Фотографии с поездки"), m_now - 9 * kDay, seen, true);
    addMessage(anna, QStringLiteral("Drafts"), from("Anna Berg", "anna@example.org"),
               QStringLiteral("Entwurf: Urlaubsplanung"), m_now - 4 * kHour, {MailFlag::seen, MailFlag::draft});
    addMessage(anna, QStringLiteral("Trash"), from("Newsletter", "news@example.com"),
               QStringLiteral("Spring sale — 30% off"), m_now - 5 * kDay, seen);
    addMessage(anna, QStringLiteral("Trash"), from("李娜", "li.na@example.cn"),
               QStringLiteral("旧的通知"), m_now - 12 * kDay, seen);
    addMessage(anna, QStringLiteral("Junk"), from("Prize Office", "winner@example.biz"),
               QStringLiteral("You have won a prize!!!"), m_now - 2 * kHour, {});
    addMessage(anna, QStringLiteral("Junk"), from("Служба поддержки", "support@example.su"),
               QStringLiteral("Срочно подтвердите пароль"), m_now - 30 * kHour, {});
    addMessage(anna, QStringLiteral("Archive"), from("Sarah Miles", "sarah.miles@example.com"),
               QStringLiteral("Contract signed"), lastYear + 40 * kDay, seen);
    addMessage(anna, QStringLiteral("Projects/2026"), from("Lena Vogel", "lena.vogel@example.de"),
               QStringLiteral("Projektplan 2026"), m_now - 20 * kDay, seen, true);

    addMessage(boris, inbox, from("Мария Соколова", "maria@example.ru"),
               QStringLiteral("Встреча в пятницу"), m_now - 2 * kHour, {});
    addMessage(boris, inbox, from("Klaus Weber", "klaus.weber@example.de"),
               QStringLiteral("Angebot für die Wartung"), m_now - 26 * kHour, seen);
    addMessage(boris, inbox, from("陈静", "chen.jing@example.cn"), QStringLiteral("合同草案"),
               m_now - 3 * kDay, flagged, true);
    addMessage(boris, QStringLiteral("Trash"), from("Shop", "shop@example.com"),
               QStringLiteral("Your order has shipped"), m_now - 8 * kDay, seen);

    // Once the store is filled, the account and folder lists are loaded so the services start from
    // the full sample.
    syncWait(accounts.load());
    syncWait(mailbox.reloadFolders());
}

LocalFolder SampleData::folder(const Account &account, const QString &path)
{
    // A linear search by path over the account's stored folders; a path that is not stored throws
    // instead of returning an empty folder.
    for (const LocalFolder &stored : syncWait(temp->folders(account.id))) {
        if (stored.path == path)
            return stored;
    }
    throw std::runtime_error(("no sample folder " + path).toStdString());
}

QList<MessageRow> SampleData::rowsIn(const Account &account, const QString &path)
{
    MessageQuery query;
    query.folderId = folder(account, path).id;
    return syncWait(temp->messages(query));
}

QList<MessageRow> SampleData::reread(const QList<MessageRow> &rows)
{
    QList<qint64> ids;
    for (const MessageRow &row : rows)
        ids.append(row.id);
    // The rows are fetched again by their store ids, so flags or folders changed since the first
    // read show up.
    return syncWait(temp->messagesByIds(ids));
}

void SampleData::addFolder(const Account &account, const QString &path, FolderRole role,
                           QStringList attributes)
{
    syncWait(temp->insertFolder(account.id, RemoteFolder{path, QStringLiteral("/"), role, attributes}));
    // The reload makes the new folder visible to the mailbox's lists, as after a sync.
    syncWait(mailbox.reloadFolders());
}

MessageRow SampleData::addMessage(const Account &account, const QString &path, const Address &from,
                                  const QString &subject, qint64 date, MailFlags flags,
                                  bool attachment)
{
    MessageHeader header;
    // Uids come from one counter for the whole fixture, so they never repeat across accounts or
    // folders.
    header.uid = m_nextUid++;
    header.from = from;
    header.to = {Address{account.displayName, account.email}};
    header.subject = subject;
    header.date = date;
    header.flags = flags;
    header.hasAttachments = attachment;
    // The size grows with the uid so that every message has a distinct size: uid 1 gives 2977 and
    // uid 2 gives 3954.
    header.size = 2000 + 977 * header.uid;
    header.messageId = QStringLiteral("<sample-%1@example.org>").arg(header.uid);
    const LocalFolder stored = folder(account, path);
    syncWait(temp->upsertHeaders(stored.id, {header}));
    // The store assigns the row id, so the new row is found again by its uid in that folder.
    for (const MessageRow &row : rowsIn(account, path)) {
        if (row.uid == header.uid)
            return row;
    }
    // Reaching this means the upsert stored no row with this uid.
    throw std::runtime_error("sample row not stored");
}

Account SampleData::addInboxOnlyAccount(const QString &id)
{
    // Sort order 5 places the extra account after the two sample accounts, which use 0 and 1.
    const Account account = makeAccount(id, id, id + QStringLiteral("@example.com"), 5);
    syncWait(temp->upsertFolders(
        account.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"), FolderRole::inbox, {}}}));
    syncWait(accounts.load());
    syncWait(mailbox.reloadFolders());
    return account;
}

void SampleData::offline()
{
    // Every connect to the fake server fails with a network error until online clears the failure.
    server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));
}

void SampleData::online()
{
    // A nullopt error removes the standing connect failure.
    server->failAlways(QStringLiteral("connect"), std::nullopt);
}

void SampleData::breakStore()
{
    // The store is closed, so later calls fail; the destructor reopens it for its final flushes.
    syncWait(temp->close());
}

} // namespace pelnor::test
