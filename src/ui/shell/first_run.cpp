/*
 * Shows the window before any mailbox exists: a header holding a settings button over an
 * empty-state box that carries the add button, which calls the given callback. Texts are set at
 * construction and again on each LanguageChange, and each resize makes the header compact by the
 * same width rule the mail shell uses.
 */
#include "ui/shell/first_run.h"

#include "l10n/l10n.h"
#include "l10n/shell_texts.h"
#include "ui/common/app_header.h"
#include "ui/common/empty_state.h"
#include "ui/common/keys.h"
#include "ui/common/shell_layout.h"
#include "ui/shell/mail_pages.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnor {

FirstRun::FirstRun(std::function<void()> onAdd, QWidget *parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)), m_header(new AppHeader(this))
{
    setKey(this, QStringLiteral("firstRun"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The settings button is the header's only action on this page.
    m_header->setActions({mail_pages::settingsButton()});
    column->addWidget(m_header);

    // The button is made without a parent and handed to the empty state below.
    m_add = new QPushButton;
    setKey(m_add, QStringLiteral("addAccount"));
    AppTheme::setVariant(m_add, QStringLiteral("filled"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // An empty callback makes the click do nothing.
        if (m_onAdd)
            m_onAdd();
    });
    const QColor background = QColor::fromRgba(theme::kSurfaceContainerHighest);
    m_empty = new EmptyState(QString(), m_add, kMascotSize, background, this);
    // The box stands on the light grey of the page, not on the white of a pane.
    QPalette palette = m_empty->palette();
    // The same palette goes to the box, its viewport and its content widget when present; each of
    // these fills its own background, so no layer shows another colour.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    m_empty->setPalette(palette);
    m_empty->viewport()->setAutoFillBackground(true);
    m_empty->viewport()->setPalette(palette);
    if (QWidget *content = m_empty->widget()) {
        content->setAutoFillBackground(true);
        content->setPalette(palette);
    }
    column->addWidget(m_empty, 1);
    retranslate();
}

void FirstRun::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_empty->setTitle(l10n.text(texts::shellFirstRunTitle));
    m_add->setText(l10n.text(texts::shellAddEmail));
}

void FirstRun::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compact only in the one-pane layout, matching the mail shell's header.
    m_header->setCompact(ShellLayout::forWidth(width()) == ShellLayout::stack);
}

void FirstRun::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
