/*
 * Adds an attachment bar and a signature menu to a compose screen's placeholder layouts, and
 * connects the editor to the clipboard service and to the bar for pasted pictures. The
 * account-change handler and the picture hook each hold a QPointer to the part they call. Once
 * that part is destroyed, an account change does nothing and a paste yields no picture source. The
 * lookup functions find the parts again by type among the screen's children, so they return null
 * until the install has run.
 */
#include "ui/compose/compose_attach.h"

#include "ui/common/owned_task.h"
#include "ui/compose/attachment_bar.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_clipboard.h"
#include "ui/compose/mail_editor.h"
#include "ui/compose/signature_menu.h"

#include <QBoxLayout>
#include <QPointer>

namespace pelnor {

void installComposeAttachments(ComposeScreen &screen)
{
    auto *bar = new AttachmentBar(&screen);
    screen.chipsPlace()->addWidget(bar);
    auto *menu = new SignatureMenu(&screen);
    screen.signaturePlace()->addWidget(menu, 0, Qt::AlignLeft);
    menu->initSignature();
    QPointer<SignatureMenu> signatures(menu);
    screen.setAccountChangeHandler([signatures](const QString &id) {
        if (signatures)
            signatures->changeAccount(id);
    });

    MailClipboardService::install();
    MailEditor *editor = screen.editor();
    MailClipboardService::connect(*editor);
    QPointer<AttachmentBar> pictures(bar);
    // The hook resolves to nothing once the bar is destroyed; otherwise it resolves to whatever
    // source the bar returns for the pasted bytes.
    editor->setPictureHook([pictures](QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        if (!pictures)
            co_return std::nullopt;
        std::optional<QString> source = co_await pictures->pastedImage(std::move(bytes));
        co_return source;
    });
}

AttachmentBar *attachmentBarOf(const ComposeScreen &screen)
{
    return screen.findChild<AttachmentBar *>();
}

SignatureMenu *signatureMenuOf(const ComposeScreen &screen)
{
    return screen.findChild<SignatureMenu *>();
}

void pickComposeImages(ComposeScreen &screen)
{
    QPointer<AttachmentBar> bar(attachmentBarOf(screen));
    if (!bar)
        return;
    launchOwned(&screen, [bar]() -> QCoro::Task<void> {
        if (bar)
            co_await bar->pickImages();
    });
}

} // namespace pelnor
