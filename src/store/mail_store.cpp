/*
 * Default bodies for the combined store operations. Each one awaits the store's own reads and
 * writes in turn, and all of them are virtual so an implementation can replace them.
 */
#include "store/mail_store.h"

#include "store/message_watch.h"

namespace pelnor {

MailStore::~MailStore() = default;

std::unique_ptr<MessageWatch> MailStore::watchMessages(MessageQuery query)
{
    return std::make_unique<MessageWatch>(this, std::move(query));
}

QCoro::Task<std::optional<LocalFolder>> MailStore::upsertHeadersAndReadFolder(qint64 folderId,
                                                                              QList<MessageHeader> headers)
{
    co_await upsertHeaders(folderId, std::move(headers));
    co_return co_await folder(folderId, FolderCounts::count);
}

QCoro::Task<MailStore::StoredOlderPage> MailStore::upsertOlderHeaders(qint64 folderId, OlderPageCheck check,
                                                                      QList<MessageHeader> headers)
{
    StoredOlderPage page;
    const std::optional<qint64> lowest = co_await lowestUid(folderId);
    // If the lowest stored uid changed since the page was fetched (say 500 then, 400 now), the
    // page is not stored and the current lowest is returned.
    if (lowest != check.below) {
        page.lowest = lowest;
        co_return page;
    }
    if (check.uidValidity) {
        const std::optional<LocalFolder> now = co_await folder(folderId, FolderCounts::skip);
        // A folder that is no longer stored counts the same as a changed uid validity.
        if (!now || now->uidValidity != check.uidValidity) {
            page.lowest = lowest;
            co_return page;
        }
    }
    // unseenBelowDropped stays 0 in this default.
    page.folder = co_await upsertHeadersAndReadFolder(folderId, std::move(headers));
    page.stored = true;
    co_return page;
}

QCoro::Task<MailStore::StoredOpening> MailStore::bodyAndFolder(qint64 messageId, qint64 folderId)
{
    StoredOpening stored;
    stored.body = co_await body(messageId);
    stored.folder = co_await folder(folderId, FolderCounts::skip);
    co_return stored;
}

} // namespace pelnor
