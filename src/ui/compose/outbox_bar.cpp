/*
 * Shows the outbox as a bar of rows, each with resend and discard buttons. OutboxSource is the
 * async interface the bar reads from; ComposeOutboxSource forwards it to ComposeService and relays
 * that service's changed signal. reload starts a detached coroutine that fetches the list and, if
 * it is still the newest request and the list differs, stores it. rebuild then discards the old
 * child widgets and lays out a header, up to kListed item blocks and a line counting the rest.
 * While the list is empty the bar hides and reports a zero size. The services constructor also
 * reloads the bar when the mailbox stops being busy.
 */
#include "ui/compose/outbox_bar.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "l10n/outbox_texts.h"
#include "sync/mailbox_service.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/status_tone.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// Gives the #rrggbb name used in the style sheets below; any alpha in the theme colour is dropped.
QString colorCss(QRgb value)
{
    return QColor::fromRgba(value).name();
}

} // namespace

ComposeOutboxSource::ComposeOutboxSource(ComposeService &compose, QObject *parent)
    : OutboxSource(parent), m_compose(compose)
{
    // Every change of the compose service reaches the bar as this source's changed signal.
    connect(&compose, &ComposeService::changed, this, &OutboxSource::changed);
}

QCoro::Task<QList<OutboxItem>> ComposeOutboxSource::outbox()
{
    return m_compose.outbox();
}

QCoro::Task<void> ComposeOutboxSource::resend(qint64 actionId)
{
    return m_compose.resend(actionId);
}

QCoro::Task<void> ComposeOutboxSource::discard(qint64 actionId)
{
    return m_compose.discard(actionId);
}

// The bar starts hidden and the first reload fills it. With a null source, reload returns at once
// and the bar stays hidden.
OutboxBar::OutboxBar(OutboxSource *source, QWidget *parent)
    : QFrame(parent), m_source(source), m_column(new QVBoxLayout(this))
{
    setKey(this, QStringLiteral("compose.outbox"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    hide();
    if (source)
        connect(source, &OutboxSource::changed, this, &OutboxBar::reload);
    reload();
}

// Delegates with no source, so the delegated constructor's reload does nothing. The source is
// created here, parented to the bar, and reload is called again at the end.
OutboxBar::OutboxBar(UiServices &services, QWidget *parent) : OutboxBar(nullptr, parent)
{
    ComposeService *compose = services.find<ComposeService>();
    if (!compose)
        return;
    m_source = new ComposeOutboxSource(*compose, this);
    connect(m_source.data(), &OutboxSource::changed, this, &OutboxBar::reload);
    m_mailbox = &services.get<MailboxService>();
    // The lambda reads busy() at each notification, so onMailbox always sees the current count.
    connect(m_mailbox, &MailboxService::changed, this, [this] { onMailbox(m_mailbox->busy()); });
    reload();
}

// Reloads only on the busy-to-idle edge. With busy counts 2, 1, 0, only the 0 triggers a reload,
// and further 0s after it do nothing.
void OutboxBar::onMailbox(int busy)
{
    const bool nowBusy = busy > 0;
    if (m_wasBusy && !nowBusy)
        reload();
    m_wasBusy = nowBusy;
}

void OutboxBar::reload()
{
    if (!m_source)
        return;
    // Only the newest reload started may show its result.
    const quint64 ticket = ++m_reloads;
    QPointer<OutboxBar> self(this);
    QPointer<OutboxSource> source = m_source;
    // The pointers and ticket are passed as parameters rather than captured, so they live in the
    // coroutine frame, which outlasts this temporary lambda.
    auto run = [](QPointer<OutboxBar> bar, QPointer<OutboxSource> from, quint64 number) -> QCoro::Task<void> {
        QList<OutboxItem> items;
        try {
            items = co_await from->outbox();
        } catch (...) {
            co_return; // the old list stays
        }
        // For example, two reloads get tickets 1 and 2. If ticket 1 finishes last, its list is
        // dropped because m_reloads is already 2. A deleted bar also ends the coroutine here.
        if (!bar || number != bar->m_reloads)
            co_return;
        // An unchanged list after the first load does not recreate the widgets. The first load
        // always rebuilds, even when the list is empty.
        if (bar->m_loaded && items == bar->m_items)
            co_return;
        bar->m_loaded = true;
        bar->m_items = std::move(items);
        bar->rebuild();
    };
    detach(run(self, source, ticket));
}

// True when any item failed, carries an error kind or could not be read. The result picks the
// warning tone for the icon, the title and the painted background.
bool OutboxBar::warning() const
{
    for (const OutboxItem &item : m_items) {
        if (item.failed || item.errorKind || item.unreadable)
            return true;
    }
    return false;
}

void OutboxBar::rebuild()
{
    // Old rows stay children of the bar until the event loop deletes them. They are hidden and
    // their names cleared so that, until then, they neither show nor answer to a name.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    // With no items the bar drops its margins and hides; sizeHint then reports 0 x 0, so the
    // surrounding layout gets the space back.
    if (m_items.isEmpty()) {
        setContentsMargins(0, 0, 0, 0);
        hide();
        updateGeometry();
        return;
    }
    const AppLocalizations &l10n = L10n::current();
    const AppTheme &theme = AppTheme::light();
    const PnStatusTone tone = warning() ? PnStatusTone::warning() : PnStatusTone::neutral();
    // These margins keep the rows inside the rounded background that paintEvent insets by 8 and 4
    // pixels.
    setContentsMargins(16, 12, 16, 8);

    auto *head = new QWidget(this);
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);
    auto *icon = new QLabel(head);
    icon->setPixmap(iconPixmap(IconName::outbox, tone.accentColor(), 20, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    headRow->addWidget(icon);
    auto *title = new QLabel(
        l10n.text(texts::outboxTitle, {{QStringLiteral("count"), QString::number(m_items.size())}}), head);
    setKey(title, QStringLiteral("compose.outbox.title"));
    QFont titleFont = theme.font(TextStyle::titleSmall);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(tone.foreground)));
    headRow->addWidget(title, 1);
    m_column->addWidget(head);

    // At most kListed item blocks are listed, taken in the order the source returned them.
    for (int i = 0; i < m_items.size() && i < kListed; ++i)
        m_column->addWidget(itemBlock(m_items[i]));
    // The items after the third are not listed; a line says that they are there.
    if (m_items.size() > kListed) {
        auto *more = new QLabel(
            l10n.text(texts::outboxMore, {{QStringLiteral("count"), QString::number(m_items.size() - kListed)}}),
            this);
        setKey(more, QStringLiteral("compose.outbox.more"));
        more->setWordWrap(true);
        more->setContentsMargins(28, 0, 0, 0);
        more->setFont(theme.font(TextStyle::bodySmall));
        more->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(PnStatusTone::neutral().foreground)));
        m_column->addWidget(more);
    }
    // The title's text, including the item count, also serves as the bar's accessible name.
    setAccessibleName(title->text());
    show();
    updateGeometry();
    update();
}

QWidget *OutboxBar::itemBlock(const OutboxItem &item)
{
    const AppLocalizations &l10n = L10n::current();
    const AppTheme &theme = AppTheme::light();
    auto *block = new QWidget(this);
    setKey(block, QStringLiteral("compose.outbox.item.") + QString::number(item.id));
    auto *column = new QVBoxLayout(block);
    // The 28-pixel left margin lines the text up under the title: the 20-pixel icon plus the
    // header's 8-pixel spacing.
    column->setContentsMargins(28, 2, 0, 0);
    column->setSpacing(2);

    // An item whose payload could not be read gets no subject line. A blank subject falls back to
    // the recipients joined by commas.
    if (!item.unreadable) {
        QString subject = item.subject;
        if (subject.trimmed().isEmpty()) {
            QStringList names;
            for (const Address &address : item.recipients)
                names.append(address.toString());
            subject = names.join(QStringLiteral(", "));
        }
        auto *line = new ElidedLabel(subject, block);
        setKey(line, QStringLiteral("compose.outbox.subject"));
        line->setFont(theme.font(TextStyle::bodyMedium));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(theme::kOnSurface)));
        column->addWidget(line);
    }

    // State priority is unreadable, then error, then waiting. Only the first two use the warning
    // colour.
    QString state;
    QRgb stateColour = PnStatusTone::neutral().foreground;
    if (item.unreadable) {
        state = l10n.text(texts::outboxUnreadable);
        stateColour = PnStatusTone::warning().foreground;
    } else if (item.errorKind) {
        state = l10n.text(texts::outboxNotSent,
                          {{QStringLiteral("reason"),
                            mailErrorText(l10n, m_mailbox ? m_mailbox->shownKind(*item.errorKind)
                                                          : *item.errorKind)}});
        stateColour = PnStatusTone::warning().foreground;
    } else {
        state = l10n.text(texts::outboxWaiting);
    }
    auto *stateLabel = new QLabel(state, block);
    setKey(stateLabel, QStringLiteral("compose.outbox.state"));
    stateLabel->setWordWrap(true);
    stateLabel->setFont(theme.font(TextStyle::bodySmall));
    stateLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(stateColour)));
    column->addWidget(stateLabel);

    // Side by side while both fit, one under the other in a pane too narrow for that.
    auto *buttons = new FlowLayout(nullptr, 4, 0);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setStackWhenWrapped(true);
    // The button lambdas capture the id and a guarded source rather than the item, so a click
    // after the source is deleted does nothing.
    const qint64 id = item.id;
    // The next reload shows what a button did, so its failure shows nothing.
    QPointer<OutboxSource> source = m_source;
    if (!item.unreadable) {
        // Sending the same unreadable payload again would only fail again.
        auto *again = new QPushButton(l10n.text(texts::outboxSendAgain), block);
        setKey(again, QStringLiteral("compose.outbox.sendAgain"));
        AppTheme::setVariant(again, QStringLiteral("text"));
        connect(again, &QPushButton::clicked, this, [source, id] {
            if (source)
                detach([source, id]() { return source->resend(id); });
        });
        buttons->addWidget(again);
    }
    auto *discard = new QPushButton(l10n.text(texts::outboxDiscard), block);
    setKey(discard, QStringLiteral("compose.outbox.discard"));
    AppTheme::setVariant(discard, QStringLiteral("text"));
    connect(discard, &QPushButton::clicked, this, [source, id] {
        if (source)
            detach([source, id]() { return source->discard(id); });
    });
    buttons->addWidget(discard);
    column->addLayout(buttons);
    return block;
}

QSize OutboxBar::sizeHint() const
{
    // Reporting 0 x 0 while empty keeps a hidden, empty bar from reserving room in the layout.
    return m_items.isEmpty() ? QSize(0, 0) : QFrame::sizeHint();
}

QSize OutboxBar::minimumSizeHint() const
{
    return m_items.isEmpty() ? QSize(0, 0) : QFrame::minimumSizeHint();
}

void OutboxBar::paintEvent(QPaintEvent *)
{
    if (m_items.isEmpty())
        return;
    const PnStatusTone tone = warning() ? PnStatusTone::warning() : PnStatusTone::neutral();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.backgroundColor());
    // The tinted background is inset 8 pixels on each side and 4 at the top, and is flush with the
    // bottom.
    painter.drawRoundedRect(rect().adjusted(8, 4, -8, 0), theme::kBarRadius, theme::kBarRadius);
}

void OutboxBar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A language change rebuilds from the stored items without reloading, so every text is read
    // again from L10n.
    if (event->type() == QEvent::LanguageChange && !m_items.isEmpty())
        rebuild();
}

} // namespace pelnor
