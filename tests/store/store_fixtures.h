/*
 * Builders for store tests that fill accounts, folders, headers, queries and pending actions with
 * fixed example values, so a test sets only the fields it checks. makeHeader derives each message
 * id from the uid, so headers with distinct uids count as distinct messages, and scalar reads one
 * integer from a query's first row.
 */
#pragma once
// Small builders shared by the store tests.

#include "mail/account.h"
#include "mail/models.h"
#include "store/message_query.h"
#include "store/pending_action.h"

#include <SQLiteCpp/Database.h>

#include <QString>

#include <string>

namespace pelnor::test {

inline Account makeAccount(const QString &id, int sortOrder = 0)
{
    Account account;
    account.id = id;
    account.email = id + QStringLiteral("@example.org");
    account.displayName = QStringLiteral("User ") + id;
    account.providerId = QStringLiteral("custom");
    account.imap = ServerConfig{QStringLiteral("imap.example.org"), 993, Security::ssl};
    account.smtp = ServerConfig{QStringLiteral("smtp.example.org"), 587, Security::starttls};
    account.login = id;
    account.sortOrder = sortOrder;
    return account;
}

inline RemoteFolder makeFolder(const QString &path, FolderRole role = FolderRole::none,
                               const QString &delimiter = QStringLiteral("/"))
{
    return RemoteFolder{path, delimiter, role, {QStringLiteral("\\HasNoChildren")}};
}

// The message id follows from the uid, so two headers share one only when they share a uid or a
// test sets it.
inline MessageHeader makeHeader(qint64 uid, qint64 date, const QString &subject = QStringLiteral("Hi"))
{
    MessageHeader header;
    header.uid = uid;
    header.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
    header.to = {Address{QStringLiteral("Bob"), QStringLiteral("bob@example.org")}};
    header.subject = subject;
    header.date = date;
    header.size = 1000;
    header.messageId = QStringLiteral("<m%1@example.org>").arg(uid);
    return header;
}

// Unset limit and search leave the query unbounded and unfiltered within the folder.
inline MessageQuery folderQuery(qint64 folderId, std::optional<int> limit = std::nullopt,
                                std::optional<QString> search = std::nullopt)
{
    MessageQuery query;
    query.folderId = folderId;
    query.limit = limit;
    query.search = std::move(search);
    return query;
}

inline PendingAction makeAction(const QString &accountId, PendingActionKind kind = PendingActionKind::setFlags,
                                Json payload = Json::object())
{
    PendingAction action;
    action.accountId = accountId;
    action.kind = kind;
    action.payload = std::move(payload);
    return action;
}

inline qint64 scalar(SQLite::Database &db, const std::string &sql)
{
    return db.execAndGet(sql).getInt64();
}

} // namespace pelnor::test
