#include "store/mail_store.h"

#include "store/message_watch.h"

namespace pelnor {

MailStore::~MailStore() = default;

std::unique_ptr<MessageWatch> MailStore::watchMessages(MessageQuery query)
{
    return std::make_unique<MessageWatch>(this, std::move(query));
}

} // namespace pelnor
