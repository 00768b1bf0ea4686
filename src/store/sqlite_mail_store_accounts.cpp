// SqliteMailStore on the accounts table.

#include "store/sqlite_store_internal.h"

namespace pelnor {

using namespace store_sql;

namespace {

// Reads the columns by position in the order loadAccounts selects them: id at 0, the IMAP host,
// port and security at 4 to 6, the SMTP ones at 7 to 9 and sort_order at 14. A change to that
// SELECT must move these indexes with it. notify is true only for a stored 1.
Account accountFromRow(const Statement &row)
{
    Account account;
    account.id = textColumn(row, 0);
    account.email = textColumn(row, 1);
    account.displayName = textColumn(row, 2);
    account.providerId = textColumn(row, 3);
    account.imap = ServerConfig{textColumn(row, 4), static_cast<int>(intColumn(row, 5)),
                                securityFromName(textColumn(row, 6))};
    account.smtp = ServerConfig{textColumn(row, 7), static_cast<int>(intColumn(row, 8)),
                                securityFromName(textColumn(row, 9))};
    account.login = textColumn(row, 10);
    account.signature = textColumn(row, 11);
    account.notify = intColumn(row, 12) == 1;
    account.colorKey = textColumn(row, 13);
    account.sortOrder = static_cast<int>(intColumn(row, 14));
    return account;
}

// Binds the fourteen columns after id, from index first on.
void bindAccountColumns(Statement &statement, int first, const Account &account)
{
    // The order matches the SET list of saveAccount's UPDATE and the column list after id in its
    // INSERT. saveAccount passes first as 1 for the update and as 2 for the insert, where id takes
    // index 1.
    int i = first;
    bindText(statement, i++, account.email);
    bindText(statement, i++, account.displayName);
    bindText(statement, i++, account.providerId);
    bindText(statement, i++, account.imap.host);
    bindInt(statement, i++, account.imap.port);
    bindText(statement, i++, securityName(account.imap.security));
    bindText(statement, i++, account.smtp.host);
    bindInt(statement, i++, account.smtp.port);
    bindText(statement, i++, securityName(account.smtp.security));
    bindText(statement, i++, account.login);
    bindText(statement, i++, account.signature);
    bindInt(statement, i++, account.notify ? 1 : 0);
    bindText(statement, i++, account.colorKey);
    bindInt(statement, i++, account.sortOrder);
}

} // namespace

// Ordered by sort_order, with email breaking ties, so accounts sharing a sort_order still come
// back in a fixed order.
QCoro::Task<QList<Account>> SqliteMailStore::loadAccounts()
{
    auto job = onDatabase<QList<Account>>([](Database &db) {
        Statement statement(db, "SELECT id, email, display_name, provider_id, imap_host, imap_port,"
                                " imap_security, smtp_host, smtp_port, smtp_security, login, signature,"
                                " notify, color_key, sort_order FROM accounts ORDER BY sort_order, email");
        QList<Account> accounts;
        while (statement.executeStep())
            accounts.append(accountFromRow(statement));
        return accounts;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::saveAccount(Account account)
{
    auto job = change<void>([account](Database &db) {
        Statement update(db, "UPDATE accounts SET email = ?, display_name = ?, provider_id = ?,"
                             " imap_host = ?, imap_port = ?, imap_security = ?, smtp_host = ?,"
                             " smtp_port = ?, smtp_security = ?, login = ?, signature = ?, notify = ?,"
                             " color_key = ?, sort_order = ? WHERE id = ?");
        bindAccountColumns(update, 1, account);
        // Index 15 follows the fourteen columns bound from 1 to 14.
        bindText(update, 15, account.id);
        // An upsert: exec returns the number of changed rows, so 0 means no account has this id
        // yet and the row is inserted below. Both statements run inside the one transaction that
        // change opens.
        if (update.exec() > 0)
            return;
        Statement insert(db, "INSERT INTO accounts (id, email, display_name, provider_id,"
                             " imap_host, imap_port, imap_security, smtp_host, smtp_port,"
                             " smtp_security, login, signature, notify, color_key, sort_order)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Here id comes first, so the other columns run from 2 to 15.
        bindText(insert, 1, account.id);
        bindAccountColumns(insert, 2, account);
        insert.exec();
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::deleteAccount(QString accountId)
{
    auto job = change<void>([accountId](Database &db) {
        // The cascades take the account's folders, messages, bodies, queue rows and links.
        Statement remove(db, "DELETE FROM accounts WHERE id = ?");
        bindText(remove, 1, accountId);
        remove.exec();
        // Once the cascade has removed this account's links, addresses and picture senders that no
        // remaining account links to are dropped; those another account still links stay.
        db.exec("DELETE FROM addresses WHERE address NOT IN (SELECT address FROM address_accounts)");
        db.exec("DELETE FROM image_senders WHERE address NOT IN"
                " (SELECT address FROM image_sender_accounts)");
    });
    co_await job;
}

QCoro::Task<QList<LegacySignature>> SqliteMailStore::legacySignatures()
{
    auto job = onDatabase<QList<LegacySignature>>([](Database &db) {
        // Every account is listed, including those whose signature is already empty, in the same
        // order as loadAccounts.
        Statement statement(db, "SELECT id, email, signature FROM accounts ORDER BY sort_order, email");
        QList<LegacySignature> signatures;
        while (statement.executeStep()) {
            signatures.append(LegacySignature{textColumn(statement, 0), textColumn(statement, 1),
                                              textColumn(statement, 2)});
        }
        return signatures;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::clearLegacySignature(QString accountId)
{
    auto job = change<void>([accountId](Database &db) {
        // Writes an empty string rather than NULL and touches no other column; an unknown id
        // changes no row.
        Statement update(db, "UPDATE accounts SET signature = '' WHERE id = ?");
        bindText(update, 1, accountId);
        update.exec();
    });
    co_await job;
}

} // namespace pelnor
