#pragma once
// What the mail window opens outside itself: the add-account and mailbox settings pages over the
// root page stack, and the composer's entry points, each started from a widget of the window.

#include "mail/account.h"
#include "store/message_row.h"
#include "ui/shell/mail_shortcuts.h"

#include <QCoroTask>

class QWidget;

namespace pelnor {

class UiServices;

namespace mail_pages {

// Push the page on the root page stack and complete when it closes (at once without a stack).
QCoro::Task<void> addAccount(QWidget *context);
QCoro::Task<void> editAccount(QWidget *context, Account account);

// The settings gear of the header (white on the header band).
QWidget *settingsButton();

// Start the composer; its failures end in the window's bar.
void newMessage(QWidget *context);
void reply(QWidget *context, MessageRow row, bool all);
void forward(QWidget *context, MessageRow row);
void editDraft(QWidget *context, MessageRow row);

// The keyboard shortcuts' links to the search field and the composer.
MailShortcuts::Hooks shortcutHooks(UiServices &services);

} // namespace mail_pages

} // namespace pelnor
