/*
 * Builds the search bar's widgets and keeps them in step with the shared MailSearch in both
 * directions. Typing goes to MailSearch::setText, Enter and chip taps start a server search, and
 * every changed signal from MailSearch runs onSearch, which copies the text, the scope, the
 * progress note and the failure note back into the widgets. onSearch only mirrors state, so it can
 * also be called straight after a local change. Focus is asked for through a counter, not a
 * signal: the bar remembers the last count it acted on and takes the focus only when MailSearch's
 * count has moved. Language changes reach retranslate through changeEvent.
 */
#include "ui/search/mail_search_bar.h"

#include "l10n/l10n.h"
#include "l10n/list_texts.h"
#include "sync/mailbox_service.h"
#include "ui/common/chip.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/context/ui_services.h"
#include "ui/search/mail_search.h"
#include "ui/theme/app_theme.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace pelnor {

// The bar keeps references to the MailSearch and MailboxService taken from services, so both must
// outlive it; every child widget is parented to the bar or to m_searching.
MailSearchBar::MailSearchBar(UiServices &services, QWidget *parent)
    : QWidget(parent),
      m_search(services.get<MailSearch>()),
      m_mailbox(services.get<MailboxService>()),
      m_field(new QLineEdit(this)),
      m_here(new Chip(QString(), this)),
      m_everywhere(new Chip(QString(), this)),
      m_searching(new QWidget(this)),
      m_searchingText(new QLabel(m_searching)),
      m_failed(new QLabel(this))
{
    setKey(this, QStringLiteral("list.searchBar"));
    const AppTheme &theme = AppTheme::light();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 6);
    column->setSpacing(8);

    setKey(m_field, QStringLiteral("list.searchField"));
    m_field->setFont(theme.font(TextStyle::bodyMedium));
    m_field->addAction(appIcon(IconName::search, QColor::fromRgba(theme::kOnSurfaceVariant)),
                       QLineEdit::LeadingPosition);
    m_field->setClearButtonEnabled(true);
    // Starts from the text the shared search already holds. This runs before the textChanged
    // connection below, so it does not write the text back into MailSearch.
    m_field->setText(m_search.text());
    column->addWidget(m_field);

    // The chips wrap onto a second line where the pane is too narrow for both, never cut.
    auto *chipRow = new QWidget(this);
    auto *chips = new FlowLayout(chipRow, 8, 8);
    // Both chips are checkable but not auto-exclusive: which one is checked is set only by
    // onSearch from MailSearch::everywhere, so the scope has a single source.
    for (Chip *chip : {m_here, m_everywhere}) {
        chip->setCheckable(true);
        chip->setAutoExclusive(false);
        chips->addWidget(chip);
    }
    setKey(m_here, QStringLiteral("list.searchHere"));
    setKey(m_everywhere, QStringLiteral("list.searchEverywhere"));
    column->addWidget(chipRow);

    setKey(m_searching, QStringLiteral("list.searchSearching"));
    auto *searching = new QHBoxLayout(m_searching);
    searching->setContentsMargins(0, 0, 0, 0);
    searching->setSpacing(8);
    searching->addWidget(new Spinner(16, m_searching));
    theme.applyStyle(m_searchingText, TextStyle::bodySmall);
    searching->addWidget(m_searchingText, 1);
    column->addWidget(m_searching);

    setKey(m_failed, QStringLiteral("list.searchFailed"));
    theme.applyStyle(m_failed, TextStyle::bodySmall);
    QPalette failedPalette = m_failed->palette();
    failedPalette.setColor(QPalette::WindowText, QColor::fromRgba(theme::kError));
    m_failed->setPalette(failedPalette);
    m_failed->setWordWrap(true);
    column->addWidget(m_failed);

    // The round trip ends after one step: textChanged sets the search text, changed runs onSearch,
    // and onSearch leaves the field alone because its text already matches.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_search.setText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, &MailSearchBar::searchServer);
    connect(m_here, &QPushButton::clicked, this, [this] { chipTapped(false); });
    connect(m_everywhere, &QPushButton::clicked, this, [this] { chipTapped(true); });
    // m_focusSeen starts at -1, which differs from the counter's starting 0, so the first onSearch
    // queues the focus for the new bar.
    connect(&m_search, &MailSearch::changed, this, &MailSearchBar::onSearch);

    retranslate();
    onSearch();
}

void MailSearchBar::onSearch()
{
    if (m_search.focusRequests() != m_focusSeen) {
        m_focusSeen = m_search.focusRequests();
        // After the bar has been laid out and shown; the timer goes with the bar.
        QTimer::singleShot(0, this, [this] {
            m_field->setFocus(Qt::ShortcutFocusReason);
            m_field->selectAll();
        });
    }
    // Setting only on a difference keeps the cursor and selection while the user types and stops
    // the text from echoing back.
    if (m_field->text() != m_search.text())
        m_field->setText(m_search.text());
    m_here->setChecked(!m_search.everywhere());
    m_everywhere->setChecked(m_search.everywhere());
    m_searching->setVisible(m_search.serverSearching());
    m_failed->setVisible(m_search.serverFailed());
}

void MailSearchBar::chipTapped(bool everywhere)
{
    // Qt has already flipped the clicked chip's check; the direct onSearch puts both chips back in
    // line with the scope whether or not setEverywhere emits changed.
    m_search.setEverywhere(everywhere);
    // A tap on the chosen chip leaves the scope as it was and only searches again.
    onSearch();
    // An empty or blank text never goes to the servers.
    if (m_search.active())
        searchServer();
}

void MailSearchBar::searchServer()
{
    MailSearch *search = &m_search;
    // The selected folder is read now and copied into the task, so the server search keeps to the
    // folder chosen at the moment of the request.
    const std::optional<qint64> folder = m_mailbox.selectedFolderId();
    launchOwned(this, [search, folder] { return search->searchServer(folder); });
}

void MailSearchBar::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_field->setPlaceholderText(l10n.text(texts::searchHint));
    // The field has no visible label, so the hint also serves as its accessible name.
    m_field->setAccessibleName(l10n.text(texts::searchHint));
    m_here->setText(l10n.text(texts::searchHere));
    m_everywhere->setText(l10n.text(texts::searchEverywhere));
    m_searchingText->setText(l10n.text(texts::searchServerSearching));
    m_failed->setText(l10n.text(texts::searchServerFailed));
}

void MailSearchBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
