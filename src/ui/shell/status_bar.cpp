/*
 * Draws the bottom status strip and keeps its dot colour and text in step with the MailboxService.
 * refresh is the single update path: the constructor, each changed signal, a language change and a
 * show before the service is found all call it. The dot is a small child that paints a filled
 * circle in the colour refresh last gave it.
 */
#include "ui/shell/status_bar.h"

#include "l10n/l10n.h"
#include "l10n/shell_texts.h"
#include "sync/mailbox_service.h"
#include "ui/common/display_formats.h"
#include "ui/common/elided_label.h"
#include "ui/common/keys.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace pelnor {

namespace {

class Dot final : public QWidget
{
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(rect());
    }
};

} // namespace

StatusBar::StatusBar(QWidget *parent) : QWidget(parent)
{
    setKey(this, QStringLiteral("status.bar"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *row = new QHBoxLayout(this);
    // The one-pixel top margin keeps the content below the divider line that paintEvent draws
    // along the top.
    row->setContentsMargins(16, 1, 16, 0);
    row->setSpacing(12);
    auto *dot = new Dot(this);
    setKey(dot, QStringLiteral("status.dot"));
    m_dotWidget = dot;
    row->addWidget(dot, 0, Qt::AlignVCenter);
    m_text = new ElidedLabel(QString(), this);
    setKey(m_text, QStringLiteral("status.text"));
    AppTheme::light().applyStyle(m_text, TextStyle::bodySmall);
    QFont font = m_text->font();
    // The text is 12 logical pixels, not bodySmall's 13, but keeps that style's colour.
    font.setPointSizeF(pointSizeForPixels(12));
    m_text->setFont(font);
    // The bar itself carries the accessible name, set in refresh, so the label has none.
    m_text->setAccessibleName(QString());
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    refresh();
}

QString StatusBar::text() const
{
    return m_text->text();
}

void StatusBar::refresh()
{
    // UiServices::find can fail before the bar sits in a window, and showEvent retries then. The
    // connection is made only once, because m_mailbox stays set afterwards.
    if (!m_mailbox) {
        if (UiServices *services = UiServices::find(this)) {
            m_mailbox = &services->get<MailboxService>();
            connect(m_mailbox, &MailboxService::changed, this, &StatusBar::refresh);
        }
    }
    const AppLocalizations &l10n = L10n::current();
    QString text = l10n.text(texts::shellReady);
    QRgb dot = theme::kPrimary;
    if (m_mailbox) {
        bool otherError = false;
        // Network errors are ignored here, so a list holding only network errors falls through to
        // the last-check time or to ready.
        for (const MailErrorKind kind : m_mailbox->errors())
            otherError = otherError || kind != MailErrorKind::network;
        // The first matching state wins: checking, offline, other errors, then last check. With
        // none of these and no lastSync, the text stays at ready with the primary colour.
        if (m_mailbox->busy() >= 1) {
            text = l10n.text(texts::shellChecking);
            dot = 0xFFFF8A3D;
        } else if (m_mailbox->offline()) {
            text = l10n.text(texts::shellOffline);
            dot = 0xFFE8691C;
        } else if (otherError) {
            text = l10n.text(texts::shellNotAllChecked);
            dot = 0xFFE5483B;
        } else if (const std::optional<QDateTime> last = m_mailbox->lastSync()) {
            const QString time =
                formatSkeleton(last->toMSecsSinceEpoch(), QStringLiteral("Hm"), l10n.localeName());
            text = l10n.text(texts::shellLastCheck, {{QStringLiteral("time"), time}});
        }
    }
    m_dot = QColor::fromRgba(dot);
    static_cast<Dot *>(m_dotWidget)->color = m_dot;
    m_dotWidget->update();
    // The label and the accessible name are set only when the text differs.
    if (m_text->text() != text) {
        m_text->setText(text);
        setAccessibleName(text);
    }
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(theme::kSurface));
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(theme::kDivider));
}

void StatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void StatusBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_mailbox)
        refresh();
}

} // namespace pelnor
