/*
 * Builds and runs the body of one opened message. The constructor lays out a loading spinner, the
 * remote-pictures banner and the shown-as-text note. start then launches the body preparation and,
 * when the HTML calls for them, the inline-picture fetch and the sender's picture-permission
 * lookup. Each task stores its result on the widget and calls refresh. refresh toggles the banner,
 * spinner and note and, once the body is prepared, builds a new MailHtmlView whenever the pair
 * (pictures allowed, inline picture count) changes. Small HTML is placed at once; larger HTML is
 * built by an awaited task, and a ticket counter drops any result a newer build has overtaken.
 */
#include "ui/view/message_body.h"

#include "l10n/l10n.h"
#include "l10n/view_texts.h"
#include "settings/app_settings.h"
#include "store/mail_store.h"
#include "sync/mailbox_service.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/status_alert.h"
#include "ui/context/ui_services.h"
#include "ui/message/mail_html.h"
#include "ui/theme/app_theme.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"
#include "ui/view/message_platform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// HTML up to this size (in characters) gets its view on the same turn; larger HTML is built off
// the window's thread and laid out in slices.
constexpr qsizetype kBuildInPlaceLimit = 64 * 1024;

// Also true for an empty string, so an empty or whitespace-only HTML part leaves m_html empty and
// only the plain text matters to the preparer.
bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Builds one of the banner's two buttons with its key, theme variant and label font; its text is
// set later by retranslate.
QPushButton *bannerButton(const QString &key, const char *variant)
{
    auto *button = new QPushButton;
    setKey(button, key);
    AppTheme::setVariant(button, QString::fromLatin1(variant));
    button->setFont(AppTheme::light().font(TextStyle::labelLarge));
    return button;
}

} // namespace

MessageBody::MessageBody(MessageRow row, MessageContent content, Preparer prepare, QWidget *parent)
    : QWidget(parent), m_row(std::move(row)), m_content(std::move(content)),
      m_prepare(std::move(prepare)), m_layout(new QVBoxLayout(this))
{
    setKey(this, QStringLiteral("message.bodyBlock"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    // From here on an empty m_html means "no usable HTML": bannerWanted, start's picture checks
    // and the preparer all see it empty.
    if (m_content.html && !isBlank(*m_content.html))
        m_html = *m_content.html;

    // The spinner stays until the first view is placed; refresh shows it exactly while m_view is
    // null.
    auto *loading = new QWidget(this);
    setKey(loading, QStringLiteral("message.bodyLoading"));
    auto *loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(0, 8, 0, 8);
    loadingRow->addWidget(new Spinner(20, loading));
    loadingRow->addStretch(1);
    m_loading = loading;
    m_layout->addWidget(m_loading);

    m_show = bannerButton(QStringLiteral("message.showImages"), "outlined");
    m_always = bannerButton(QStringLiteral("message.alwaysShowImages"), "text");
    // The banner is created without text and hidden; retranslate fills its message, and refresh
    // shows it only when bannerWanted holds.
    m_banner = new StatusAlert(PnStatusTone::neutral(), IconName::hideImage, QString(), {m_show, m_always},
                               std::nullopt, this);
    setKey(m_banner, QStringLiteral("message.imagesBanner"));
    m_banner->hide();
    // "Show" allows remote pictures for this view only, while "always" also stores the permission
    // for the sender.
    connect(m_show, &QPushButton::clicked, this, [this] { allowRemote(false); });
    connect(m_always, &QPushButton::clicked, this, [this] { allowRemote(true); });
    m_layout->addWidget(m_banner);

    m_textNote = new StatusAlert(PnStatusTone::neutral(), IconName::info, QString(), {}, std::nullopt, this);
    setKey(m_textNote, QStringLiteral("message.shownAsText"));
    m_textNote->hide();
    m_layout->addWidget(m_textNote);
    // The stretch keeps the blocks at the top; place inserts the view right after the note, above
    // this stretch.
    m_layout->addStretch(1);

    retranslate();
    start();
    // refresh comes after start because start may set m_remoteAllowed synchronously from the
    // settings, and the banner's first visibility must already reflect that.
    refresh();
}

bool MessageBody::bannerWanted() const
{
    // The banner needs three things: non-blank HTML, remote images in it, and no allowance yet.
    return !m_html.isEmpty() && !m_remoteAllowed && hasRemoteImages(m_html);
}

void MessageBody::start()
{
    // Without UiServices no picture requests are made, but the body is still prepared further
    // down.
    UiServices *services = UiServices::find(this);
    // The tasks can finish after this widget is gone; the QPointer is then null and every result
    // is dropped.
    QPointer<MessageBody> self(this);
    const MessageRow row = m_row;
    const MessageContent content = m_content;
    if (!m_html.isEmpty() && services) {
        MailboxService *mailbox = &services->get<MailboxService>();
        MailStore *store = &services->get<MailStore>();
        if (hasInlineImages(m_html)) {
            // A failed fetch and an empty result both leave m_inlineImages untouched, so the view
            // key does not change and no rebuild happens.
            launchOwned(this, [self, mailbox, row, content]() -> QCoro::Task<void> {
                QMap<QString, QByteArray> images;
                try {
                    images = co_await mailbox->inlineImages(row, content);
                } catch (...) {
                    // The inline pictures then simply do not appear.
                }
                if (!images.isEmpty() && self) {
                    self->m_inlineImages = std::move(images);
                    self->refresh();
                }
            });
        }
        if (hasRemoteImages(m_html)) {
            // The settings switch "show images right away" stands for every sender.
            if (services->get<AppSettings>().loadRemoteImages()) {
                // Set before the constructor's refresh, so with this setting on the banner never
                // appears.
                m_remoteAllowed = true;
            } else {
                const QString sender = row.from.address;
                // Asks the store about this sender; a failure counts as not allowed. The
                // m_remoteAllowed check skips a useless refresh when a banner button was pressed
                // meanwhile.
                launchOwned(this, [self, store, sender]() -> QCoro::Task<void> {
                    bool allowed = false;
                    try {
                        allowed = co_await store->imagesAllowed(sender);
                    } catch (...) {
                    }
                    if (allowed && self && !self->m_remoteAllowed) {
                        self->m_remoteAllowed = true;
                        self->refresh();
                    }
                });
            }
        }
    }
    const QString html = m_html;
    const QString text = m_content.text.value_or(QString());
    // A null preparer from the caller falls back to prepareMailBodyAsync.
    Preparer prepare = m_prepare ? m_prepare : Preparer(prepareMailBodyAsync);
    // Until this result arrives, refresh only toggles the banner and spinner; the prepared body is
    // what lets it build the first view.
    launchOwned(this, [self, prepare, html, text]() -> QCoro::Task<void> {
        PreparedMailBody prepared = co_await prepare(html, text);
        if (!self)
            co_return;
        self->m_prepared = std::move(prepared);
        self->refresh();
    });
}

void MessageBody::allowRemote(bool always)
{
    // A repeated "show" is a no-op, but "always" continues even when pictures are already shown,
    // so the sender's permission still gets stored.
    if (m_remoteAllowed && !always)
        return;
    m_remoteAllowed = true;
    refresh();
    if (!always)
        return;
    UiServices *services = UiServices::find(this);
    if (!services)
        return;
    MailStore *store = &services->get<MailStore>();
    const QString sender = m_row.from.address;
    const QString accountId = m_row.accountId;
    // Stores the permission under the sender and account; a failure only means it is not
    // remembered.
    launchOwned(this, [store, sender, accountId]() -> QCoro::Task<void> {
        try {
            co_await store->allowImages(sender, accountId);
        } catch (...) {
            // The pictures stay shown in this view.
        }
    });
}

bool MessageBody::isShown() const
{
    // During an off-thread rebuild the old view is still present, but m_buildTicket has moved
    // ahead of m_shownTicket, so this stays false until the new view is placed and laid out.
    return m_view && m_view->isLaidOut() && m_buildTicket == m_shownTicket;
}

void MessageBody::refresh()
{
    m_banner->setVisible(bannerWanted());
    m_loading->setVisible(!m_view);
    if (!m_prepared)
        return;
    m_textNote->setVisible(m_prepared->shownAsText);
    // The key decides rebuilds. It starts as (false, 0); three inline pictures arriving make it
    // (false, 3), and pressing "show" makes it (true, 3), each building a new view. A refresh with
    // an unchanged key stops here.
    const std::pair<bool, qsizetype> key{m_remoteAllowed, m_inlineImages.size()};
    if (m_viewKey == key)
        return;
    m_viewKey = key;
    // Each build takes a fresh ticket; an awaited build compares it before placing its view.
    const quint64 ticket = ++m_buildTicket;
    // The first view takes the prepared document; later ones parse the HTML again.
    std::shared_ptr<HtmlDocument> document = std::exchange(m_prepared->document, nullptr);
    // A prepared HTML of exactly 65,536 characters is still built in place; 65,537 goes to the
    // awaited path. The shown ticket is set first so isShown becomes true as soon as this view is
    // laid out.
    if (m_prepared->html.size() <= kBuildInPlaceLimit) {
        m_shownTicket = ticket;
        place(new MailHtmlView(std::make_unique<MailWidgetFactory>(m_remoteAllowed, m_inlineImages),
                               m_prepared->html, this, std::move(document)));
        return;
    }
    QPointer<MessageBody> self(this);
    const QString html = m_prepared->html;
    const bool remote = m_remoteAllowed;
    const QMap<QString, QByteArray> images = m_inlineImages;
    // Layout width for the off-thread build: the current view's text width when a view exists,
    // otherwise this widget's width.
    const qreal paneWidth = m_view ? m_view->document()->textWidth() : width();
    // Everything the build needs is copied into the coroutine, so nothing on the widget is read
    // across the await.
    launchOwned(this, [self, ticket, html, document, remote, images, paneWidth]() -> QCoro::Task<void> {
        std::shared_ptr<MailViewContent> content =
            co_await buildMailViewContent(html, document, remote, images, paneWidth);
        // A newer build (new pictures allowed or arrived) or another message wins.
        if (!self || self->m_buildTicket != ticket)
            co_return;
        self->m_shownTicket = ticket;
        self->place(new MailHtmlView(std::move(content), self));
    });
}

void MessageBody::place(MailHtmlView *view)
{
    // The old view is hidden at once and its deletion deferred to the event loop; replaceWidget
    // keeps the view's place in the layout.
    view->setLinkHandler([this](const QUrl &url) { openLink(url); });
    if (m_view) {
        m_layout->replaceWidget(m_view, view);
        m_view->hide();
        m_view->deleteLater();
    } else {
        // The first view goes right after the text note, giving the order spinner, banner, note,
        // view, stretch.
        m_layout->insertWidget(m_layout->indexOf(m_textNote) + 1, view);
    }
    m_view = view;
    m_loading->hide();
}

void MessageBody::openLink(const QUrl &url)
{
    // Anchors and relative links do nothing: only an address with a scheme leaves the view.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    // Without services or a registered MessagePlatform the link is ignored.
    UiServices *services = UiServices::find(this);
    MessagePlatform *platform = services ? services->find<MessagePlatform>() : nullptr;
    if (!platform)
        return;
    launchOwned(this, [platform, url]() -> QCoro::Task<void> { co_await platform->openLink(url); });
}

void MessageBody::retranslate()
{
    // Runs at construction and on every LanguageChange event.
    const AppLocalizations &l10n = L10n::current();
    m_banner->setMessage(l10n.text(texts::viewImagesBanner));
    m_show->setText(l10n.text(texts::viewShowImages));
    m_always->setText(l10n.text(texts::viewAlwaysShowImages));
    m_textNote->setMessage(l10n.text(texts::viewShownAsText));
}

void MessageBody::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
