/*
 * Shows the message currently opened in the MailboxService inside a white, width-capped scroll
 * column. An action strip with the reply buttons and message actions sits on top. Below it is a
 * page showing a prompt, a loading or error state, or the header, attachments and MessageBody.
 * rebuild reads the open row, content and error, keeps the page when what it shows is unchanged,
 * and otherwise discards and rebuilds it. It runs on the service's changed signal and once the
 * widget first finds its services. reloadRow refetches the row from the store after mail actions,
 * and a ticket lets only the latest reply update the action bars.
 */
#include "ui/view/message_view.h"

#include "l10n/frame_texts.h"
#include "l10n/l10n.h"
#include "l10n/view_texts.h"
#include "store/mail_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "ui/actions/message_action_bar.h"
#include "ui/common/display_formats.h"
#include "ui/common/divider.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/side_by_side.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"
#include "ui/view/attachment_box.h"
#include "ui/view/file_dialogs.h"
#include "ui/view/reply_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelnor {

namespace {

QString colorName(QRgb rgb)
{
    return QColor::fromRgb(rgb).name();
}

// Used for plain QLabels and for SenderLabel alike: word-wrapped, selectable by mouse and
// keyboard, with an I-beam cursor and the theme's text style.
QLabel *makeSelectable(QLabel *label, const QString &key, TextStyle style)
{
    setKey(label, key);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    AppTheme::light().applyStyle(label, style);
    return label;
}

QLabel *selectableLabel(const QString &key, TextStyle style, QWidget *parent)
{
    return makeSelectable(new QLabel(parent), key, style);
}

// The sender's name and, after it, the address. The line breaks before the address, never inside
// the name; where the pane is narrower than the name or the address, that part is cut with an
// ellipsis (the address in its middle) and the whole line becomes the tooltip, so the column is
// never wider than its pane.
class SenderLabel : public QLabel
{
public:
    SenderLabel(QString name, QString address, QWidget *parent)
        : QLabel(parent), m_name(std::move(name)), m_address(std::move(address))
    {
        setTextFormat(Qt::RichText);
        show(m_name, m_address);
    }

    // Caps the minimum width at that of the short sample plus margins, so a long name or address
    // cannot force the column wider than its pane; fit then elides to the real width.
    QSize minimumSizeHint() const override
    {
        QSize hint = QLabel::minimumSizeHint();
        const int least = fontMetrics().horizontalAdvance(QStringLiteral("<MMMM…MMMM>"));
        hint.setWidth(qMin(hint.width(), least + contentsMargins().left() + contentsMargins().right()));
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Each resize re-fits name and address to the new content width.
        fit(contentsRect().width());
    }

private:
    void fit(int width)
    {
        // A zero or negative width, before the first layout, leaves the current text unchanged.
        if (width <= 0)
            return;
        QFont nameFont = font();
        // The name is measured in the bold weight that show renders it in (600), otherwise its
        // elided length would be wrong.
        nameFont.setWeight(QFont::DemiBold);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics metrics(font());
        QString name = m_name;
        QString address = m_address;
        if (nameMetrics.horizontalAdvance(name) > width)
            name = nameMetrics.elidedText(name, Qt::ElideRight, width);
        // With a 200-pixel width and a "<address>" 260 pixels wide, the address is elided in its
        // middle to 200 minus the width of "<>", leaving room for the brackets.
        if (!address.isEmpty() && metrics.horizontalAdvance(QLatin1Char('<') + address + QLatin1Char('>')) > width)
            address = metrics.elidedText(address, Qt::ElideMiddle,
                                         width - metrics.horizontalAdvance(QStringLiteral("<>")));
        const bool cut = name != m_name || address != m_address;
        show(name, address);
        // The full "name <address>" becomes the tooltip only when something was cut, and it is
        // cleared again once the pane is wide enough.
        setToolTip(cut ? (m_address.isEmpty() ? m_name : m_name + QStringLiteral(" <") + m_address + QLatin1Char('>'))
                       : QString());
    }

    void show(const QString &name, const QString &address)
    {
        QString text = QStringLiteral("<span style=\"font-weight:600\">%1</span>")
                           .arg(name.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
        if (!address.isEmpty())
            text += QStringLiteral("&nbsp; &lt;%1&gt;").arg(address.toHtmlEscaped());
        // fit runs on every resize, so setText is skipped when the markup has not changed.
        if (text != QLabel::text())
            setText(text);
    }

    QString m_name;
    QString m_address;
};

// Below this width the column's side margins narrow.
constexpr int kNarrowPane = 360;

// Header lines longer than this are cut, with an ellipsis: a label lays out every character it
// holds each time the pane is measured, so a hostile header of any length would freeze the window.
constexpr qsizetype kMaxHeaderChars = 1000;

QString bounded(const QString &text)
{
    // A 1,500-character text becomes its first 1,000 characters plus "…". If the 1,000th character
    // is a high surrogate the cut moves to 999, so no surrogate pair is split.
    if (text.size() <= kMaxHeaderChars)
        return text;
    qsizetype cut = kMaxHeaderChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString joined(const QList<Address> &addresses)
{
    QString line;
    for (const Address &address : addresses) {
        if (!line.isEmpty())
            line += QStringLiteral(", ");
        line += address.display();
        // Stops joining once the line passes the limit, so a list of thousands of addresses is not
        // all concatenated; bounded then trims the excess.
        if (line.size() > kMaxHeaderChars)
            break;
    }
    return bounded(line);
}

} // namespace

MessageView::MessageView(QWidget *parent)
    : QWidget(parent), m_dialogs(&FileDialogs::system()), m_scroll(new QScrollArea(this))
{
    setKey(this, QStringLiteral("message.view"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    setKey(m_scroll, QStringLiteral("message.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and with horizontal scrolling off the column must
    // always fit that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("message.content"));
    content->setAutoFillBackground(true);
    QPalette p = content->palette();
    p.setColor(QPalette::Window, Qt::white);
    content->setPalette(p);
    m_scroll->viewport()->setPalette(p);
    // The theme keeps scroll areas transparent; the reading pane is white.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(content);
    column->setMaximumWidth(kMaxColumnWidth);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(24, 12, 24, 24);
    m_column->setSpacing(12);
    // The column takes stretch 1 up to kMaxColumnWidth and the trailing zero-stretch spacer takes
    // the remainder, so a wide pane keeps the column at the left.
    row->addWidget(column, 1, Qt::AlignTop);
    row->addStretch(0);
    m_scroll->setWidget(content);
    // The viewport's resizes drive the side margins in eventFilter.
    m_scroll->viewport()->installEventFilter(this);
    // follow fails while the widget is not yet in a tree with services; rebuild then shows the
    // empty prompt, and showEvent retries.
    follow();
    rebuild();
}

MessageView::~MessageView() = default;

void MessageView::setFileDialogs(FileDialogs *dialogs)
{
    // Passing null restores the system dialogs.
    m_dialogs = dialogs ? dialogs : &FileDialogs::system();
}

void MessageView::setBodyPreparer(MessageBody::Preparer prepare)
{
    m_prepare = std::move(prepare);
}

bool MessageView::follow()
{
    // Connects only once; later calls return true immediately.
    if (m_mailbox)
        return true;
    UiServices *services = UiServices::find(this);
    if (!services)
        return false;
    m_mailbox = &services->get<MailboxService>();
    connect(m_mailbox, &MailboxService::changed, this, &MessageView::rebuild);
    connect(&services->get<MailActions>(), &MailActions::changes, this, &MessageView::reloadRow);
    return true;
}

void MessageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On the first show after the services become reachable, start following and rebuild with the
    // real open message.
    if (!m_mailbox && follow())
        rebuild();
}

void MessageView::clearPage()
{
    // The body and attachments live inside the page, so their pointers are cleared with it; the
    // page is hidden at once and deleted through the event loop.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = nullptr;
    m_body = nullptr;
    m_attachments = nullptr;
}

void MessageView::rebuild()
{
    const std::optional<MessageRow> row = m_mailbox ? m_mailbox->openRow() : std::nullopt;
    const std::optional<MessageContent> content = m_mailbox ? m_mailbox->openContent() : std::nullopt;
    const std::optional<MailErrorKind> error = m_mailbox ? m_mailbox->openError() : std::nullopt;
    // No row gives empty; content gives shown even if an error is also set; an error without
    // content gives failed; otherwise loading.
    const State state = !row ? State::empty : content ? State::shown : error ? State::failed : State::loading;
    const std::optional<qint64> rowId = row ? std::optional<qint64>(row->id) : std::nullopt;
    // -1 stands for "no error" in the comparison with the previous page below.
    const int errorKind = error ? int(*error) : -1;

    // The action strip follows the row independently of the page, so it survives the switch from
    // loading to shown for the same row; it is removed only when no row is open.
    if (row)
        showActions(*row);
    else if (m_actions) {
        m_actions->hide();
        m_actions->deleteLater();
        m_actions = nullptr;
        m_replyBar = nullptr;
        m_actionBar = nullptr;
        m_fieldRow.reset();
        m_actionRow.reset();
    }

    // The page is kept while it shows the same thing: the body and the attachments keep their
    // state (pictures allowed, selection, the prepared HTML) per opened row.
    if (m_page && state == m_state && rowId == m_rowId && errorKind == m_errorKind
        && (state != State::shown || content == m_content))
        return;
    // Something shown has changed, for example the same row going from loading to shown, or its
    // content differing; the page is made again.
    clearPage();
    m_state = state;
    m_rowId = rowId;
    m_errorKind = errorKind;
    m_content = content;

    const AppLocalizations &l10n = L10n::current();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_page = page;
    // The page follows the action strip, which showActions inserts at index 0 of the same column.
    m_column->addWidget(page);

    if (state == State::empty) {
        auto *label = new QLabel(l10n.text(texts::viewPickMessage), page);
        setKey(label, QStringLiteral("message.empty"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        AppTheme::light().applyStyle(label, TextStyle::bodyLarge);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgb(theme::kOnSurfaceVariant));
        label->setPalette(p);
        // Pushes the prompt toward the middle: a 600-pixel viewport gives 260 pixels of space, a
        // 120-pixel one the minimum of 48.
        column->addSpacing(qMax(48, m_scroll->viewport()->height() / 2 - 40));
        column->addWidget(label);
        return;
    }
    if (state == State::loading || state == State::failed) {
        // Loading and failed pages still show the header from the row, since the row is known
        // before its content.
        column->addWidget(makeHeader(*row));
        column->addWidget(makeDivider(page));
        if (state == State::loading) {
            auto *loading = new QWidget(page);
            setKey(loading, QStringLiteral("message.loading"));
            auto *line = new QHBoxLayout(loading);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            line->addWidget(new Spinner(18, loading));
            auto *text = new QLabel(l10n.text(texts::viewLoading), loading);
            AppTheme::light().applyStyle(text, TextStyle::bodyMedium);
            text->setWordWrap(true);
            line->addWidget(text, 1);
            column->addWidget(loading);
        } else {
            const MessageRow retryRow = *row;
            QPointer<MailboxService> mailbox = m_mailbox;
            // Retry opens the same row again through the mailbox; the QPointer is checked both
            // when pressed and inside the task.
            auto *alert = new MailErrorAlert(*error, false, [this, retryRow, mailbox] {
                if (mailbox)
                    launchOwned(this, [mailbox, retryRow]() -> QCoro::Task<void> {
                        if (mailbox)
                            co_await mailbox->open(retryRow);
                    });
            }, {}, page);
            setKey(alert, QStringLiteral("message.error"));
            column->addWidget(alert);
        }
        return;
    }

    auto *selectable = new QWidget(page);
    setKey(selectable, QStringLiteral("message.selectable"));
    auto *block = new QVBoxLayout(selectable);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    block->addWidget(makeHeader(*row));
    if (!content->attachments.isEmpty()) {
        // The attachment box exists only when there are attachments, and it receives the dialogs
        // current at the time of this rebuild.
        m_attachments = new AttachmentBox(*row, content->attachments, *m_dialogs, selectable);
        block->addWidget(m_attachments);
    }
    block->addWidget(makeDivider(selectable));
    // The view's preparer is passed as is; a null one is replaced inside MessageBody.
    m_body = new MessageBody(*row, *content, m_prepare, selectable);
    block->addWidget(m_body);
    column->addWidget(selectable);
}

QWidget *MessageView::makeHeader(const MessageRow &row)
{
    const AppLocalizations &l10n = L10n::current();
    auto *header = new QWidget;
    setKey(header, QStringLiteral("message.header"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QLabel *subject = selectableLabel(QStringLiteral("message.subject"), TextStyle::titleLarge, header);
    // A whitespace-only subject shows the localized "no subject" text; plain-text format shows any
    // markup in a subject literally.
    subject->setText(row.subject.trimmed().isEmpty() ? l10n.text(texts::noSubject) : bounded(row.subject));
    subject->setTextFormat(Qt::PlainText);
    column->addWidget(subject);

    // The address is shown beside the name only when the sender has a non-blank name whose display
    // differs from the bare address; otherwise SenderLabel gets an empty address and shows
    // senderName alone.
    const bool withAddress = !row.from.name.trimmed().isEmpty() && !row.from.display().isEmpty()
                             && row.from.display() != row.from.address;
    QLabel *sender = makeSelectable(
        new SenderLabel(bounded(senderName(row.from)), withAddress ? bounded(row.from.address) : QString(), header),
        QStringLiteral("message.sender"), TextStyle::bodyMedium);
    QLabel *date = selectableLabel(QStringLiteral("message.date"), TextStyle::bodySmall, header);
    date->setWordWrap(false);
    date->setText(formatFullDate(row.date, l10n.localeName()));
    QPalette p = date->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(theme::kOnSurfaceVariant));
    date->setPalette(p);
    // The date goes below the sender where the line cannot hold the sender's longest part beside it.
    column->addWidget(new SideBySide(sender, date, 12, header));

    auto addresses = [&](const QString &key, const CatalogueText &word, const QList<Address> &list) {
        // Empty To or Cc lists add no line. bounded runs again on the whole line because the label
        // prefix adds characters to the already-bounded list.
        if (list.isEmpty())
            return;
        QLabel *line = selectableLabel(key, TextStyle::bodySmall, header);
        line->setTextFormat(Qt::PlainText);
        line->setText(bounded(l10n.text(word) + QStringLiteral(": ") + joined(list)));
        QPalette lp = line->palette();
        lp.setColor(QPalette::WindowText, QColor::fromRgb(theme::kOnSurfaceVariant));
        line->setPalette(lp);
        column->addWidget(line);
    };
    addresses(QStringLiteral("message.to"), texts::viewTo, row.to);
    addresses(QStringLiteral("message.cc"), texts::viewCc, row.cc);
    return header;
}

void MessageView::showActions(const MessageRow &row)
{
    // The strip is built once and reused for later rows; it is inserted at the top of the column,
    // above the page.
    if (!m_actions) {
        m_actions = new QWidget;
        setKey(m_actions, QStringLiteral("message.actions"));
        auto *line = new QBoxLayout(QBoxLayout::LeftToRight, m_actions);
        m_actionsLine = line;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        m_replyBar = new ReplyBar(m_actions);
        line->addWidget(m_replyBar, 0, Qt::AlignTop | Qt::AlignLeft);
        QFrame *separator = makeDivider(m_actions, Qt::Vertical);
        separator->setFixedHeight(24);
        m_actionsSeparator = separator;
        // Beside the first line of buttons.
        auto *separatorColumn = new QVBoxLayout;
        m_separatorColumn = separatorColumn;
        separatorColumn->setContentsMargins(0, 8, 0, 0);
        separatorColumn->addWidget(separator);
        separatorColumn->addStretch(1);
        line->addLayout(separatorColumn);
        m_actionBar = new MessageActionBar(m_actions);
        line->addWidget(m_actionBar, 1);
        // These filters let a resize of the strip or a layout request from either bar re-check
        // whether the groups fit on one line.
        m_actions->installEventFilter(this);
        m_replyBar->installEventFilter(this);
        m_actionBar->installEventFilter(this);
        QPointer<MailboxService> mailbox = m_mailbox;
        // Finishing an action closes the message through the mailbox, if that mailbox still
        // exists.
        m_actionBar->setOnDone([mailbox] {
            if (mailbox)
                mailbox->closeMessage();
        });
        connect(m_replyBar, &ReplyBar::replyRequested, this, &MessageView::replyRequested);
        connect(m_replyBar, &ReplyBar::forwardRequested, this, &MessageView::forwardRequested);
        connect(m_replyBar, &ReplyBar::editDraftRequested, this, &MessageView::editDraftRequested);
        m_column->insertWidget(0, m_actions);
    }
    // m_fieldRow is the latest row from the mailbox, while m_actionRow is what the bars show,
    // possibly refreshed by reloadRow. Only a new id resets m_actionRow and starts a reload; for
    // the same id the bars keep the reloaded row.
    const bool newRow = !m_fieldRow || m_fieldRow->id != row.id;
    m_fieldRow = row;
    if (newRow) {
        m_actionRow = row;
        reloadRow();
    }
    m_replyBar->setRow(*m_actionRow);
    // The action bar is updated only when its list actually differs.
    if (m_actionBar->messages() != QList<MessageRow>{*m_actionRow})
        m_actionBar->setMessages({*m_actionRow});
}

// Runs for a new row and on every MailActions::changes signal; each call takes a new ticket, so a
// slower earlier reply cannot overwrite a later one.
void MessageView::reloadRow()
{
    UiServices *services = UiServices::find(this);
    if (!services || !m_fieldRow)
        return;
    QPointer<MessageView> self(this);
    MailStore *store = &services->get<MailStore>();
    const qint64 id = m_fieldRow->id;
    const quint64 ticket = ++m_reloadTicket;
    launchOwned(this, [self, store, id, ticket]() -> QCoro::Task<void> {
        QList<MessageRow> rows;
        try {
            const QList<qint64> ids{id};
            rows = co_await store->messagesByIds(ids);
        } catch (...) {
            co_return;
        }
        // The result is dropped when the store returned nothing, the widget is gone, another row
        // is now open, a newer reload was started, or the bars were removed; a failed query keeps
        // the current rows.
        if (rows.isEmpty() || !self || !self->m_fieldRow || self->m_fieldRow->id != id
            || ticket != self->m_reloadTicket || !self->m_actionBar)
            co_return;
        self->m_actionRow = rows.first();
        self->m_replyBar->setRow(rows.first());
        self->m_actionBar->setMessages({rows.first()});
    });
}

bool MessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // A narrow pane keeps less white at the sides for the text.
        const int side = m_scroll->viewport()->width() < kNarrowPane ? 16 : 24;
        // Margins are set only on change, so repeated resizes do not keep invalidating the layout.
        if (m_column->contentsMargins().left() != side)
            m_column->setContentsMargins(side, 12, side, 24);
    }
    // Rearranges when the strip is resized or when either bar's contents change size.
    if ((watched == m_actions && event->type() == QEvent::Resize)
        || ((watched == m_replyBar || watched == m_actionBar) && event->type() == QEvent::LayoutRequest))
        arrangeActions();
    return QWidget::eventFilter(watched, event);
}

void MessageView::arrangeActions()
{
    // The reply buttons and the message actions stay groups: when both do not fit on one line,
    // the actions go on a line of their own rather than leaving one button alone below.
    if (!m_actions || !m_actionBar->layout())
        return;
    int actionsWidth = 0;
    QLayout *flow = m_actionBar->layout();
    // Sums the action items' widths plus spacing between them: three items of 80 with spacing 8
    // give 256.
    for (int i = 0; i < flow->count(); ++i)
        actionsWidth += flow->itemAt(i)->sizeHint().width() + (i > 0 ? flow->spacing() : 0);
    // One line needs the reply bar, the separator with a spacing on each side, and all the
    // actions.
    const int oneLine = m_replyBar->sizeHint().width() + 2 * m_actionsLine->spacing()
                        + m_actionsSeparator->width() + actionsWidth;
    // A strip with zero width, not yet laid out, is never stacked.
    const bool stacked = m_actions->width() > 0 && oneLine > m_actions->width();
    const QBoxLayout::Direction direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_actionsLine->direction() == direction)
        return;
    // When stacked, the separator is hidden and its top offset dropped, since it no longer sits
    // beside a line of buttons.
    m_actionsLine->setDirection(direction);
    m_actionsSeparator->setVisible(!stacked);
    m_separatorColumn->setContentsMargins(0, stacked ? 0 : 8, 0, 0);
}

void MessageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_page) {
        // The texts of the empty, loading and header parts are made with the page; the body
        // and the attachments follow the language themselves and keep their state.
        if (m_state != State::shown) {
            clearPage();
            // Resetting the remembered state makes the rebuild below create the page again with
            // texts in the new language.
            m_state = State::empty;
            m_rowId.reset();
            rebuild();
        }
    }
}

} // namespace pelnor
