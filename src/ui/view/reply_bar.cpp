/*
 * Builds the reading pane's reply buttons for one message row. setRow asks the mailbox service
 * whether the row sits in the drafts folder and rebuilds only when the row or that role changed.
 * rebuild swaps all buttons for either a single edit-draft button or the reply, reply-all and
 * forward trio, each emitting its request signal with the stored row. A language change rebuilds
 * as well, so the tooltips follow the new language.
 */
#include "ui/view/reply_bar.h"

#include "l10n/l10n.h"
#include "l10n/view_texts.h"
#include "sync/mailbox_service.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>

namespace pelnor {

ReplyBar::ReplyBar(QWidget *parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setKey(this, QStringLiteral("message.replyBar"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
}

void ReplyBar::setRow(const MessageRow &row)
{
    bool draft = false;
    // With no UiServices above this widget the row counts as not a draft, so the reply buttons are
    // shown.
    if (UiServices *services = UiServices::find(this))
        draft = MessageActionsUi::roleOf(services->get<MailboxService>(), row) == FolderRole::drafts;
    // The first call always rebuilds because m_hasRow starts false. A later call with the same row
    // still rebuilds when the drafts role has changed in the meantime.
    const bool same = m_hasRow && draft == m_draft && row == m_row;
    m_row = row;
    m_hasRow = true;
    m_draft = draft;
    if (!same)
        rebuild();
}

void ReplyBar::rebuild()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // Each old button leaves the layout at once but is destroyed only when control returns to
        // the event loop.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!m_hasRow)
        return;
    const AppLocalizations &l10n = L10n::current();
    const QColor color = QColor::fromRgb(theme::kOnSurfaceVariant);
    auto add = [&](const QString &key, IconName icon, const CatalogueText &tip, auto onClick) {
        auto *button = new IconButton(icon, l10n.text(tip), color, this);
        setKey(button, key);
        // Each handler reads m_row when it is clicked, so it emits the row set last rather than
        // the one present when the button was built.
        connect(button, &QAbstractButton::clicked, this, onClick);
        m_layout->addWidget(button);
    };
    if (m_draft) {
        add(QStringLiteral("compose.editDraft"), IconName::edit, texts::viewEditDraft,
            [this] { Q_EMIT editDraftRequested(m_row); });
        return;
    }
    add(QStringLiteral("compose.reply"), IconName::reply, texts::viewReply,
        [this] { Q_EMIT replyRequested(m_row, false); });
    add(QStringLiteral("compose.replyAll"), IconName::replyAll, texts::viewReplyAll,
        [this] { Q_EMIT replyRequested(m_row, true); });
    add(QStringLiteral("compose.forward"), IconName::forward, texts::viewForward,
        [this] { Q_EMIT forwardRequested(m_row); });
}

void ReplyBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

} // namespace pelnor
