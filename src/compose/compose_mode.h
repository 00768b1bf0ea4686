#pragma once

namespace pelnor {

// Why a draft was opened. Only equality matters; the order carries no meaning.
enum class ComposeMode { newMessage, reply, replyAll, forward };

} // namespace pelnor
