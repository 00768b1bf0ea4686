/*
 * Builds the compose page: the header fields, a suggestion list shared by the address fields, the
 * rich-text editor with its format toolbar, and a bottom bar for attachments, signature and Send.
 * The draft belongs to a DraftSession made in the constructor. The page keeps its values in its
 * widgets and copies them into the draft only in syncDraft, which the session calls back. Text and
 * body changes report to the session through touch. Back, moving account and sending go through
 * the session, and their coroutines hold the page by QPointer and the session by shared_ptr.
 */
#include "ui/compose/compose_screen.h"

#include "accounts/account_service.h"
#include "common/detach.h"
#include "common/gate.h"
#include "compose/address_parse.h"
#include "compose/mail_rich_text.h"
#include "drafting/compose_service.h"
#include "drafting/draft_session.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "settings/legacy_signature_source.h"
#include "settings/signature_migration.h"
#include "store/mail_store.h"
#include "ui/common/choice_box.h"
#include "ui/common/icon_button.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/address_field.h"
#include "ui/compose/compose_attach.h"
#include "ui/compose/compose_platform.h"
#include "ui/compose/emoji_panel.h"
#include "ui/compose/format_toolbar.h"
#include "ui/compose/mail_editor.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace pelnor {

namespace {

// Read once by each screen's constructor for startAutosave, so setAutosaveInterval affects only
// screens built after the call.
int g_autosaveMs = ComposeScreen::kAutosaveMs;

// Above and below the header fields.
constexpr int kFieldsMargin = 8;
// The editor's least height while the header fields grow: about four lines of text.
constexpr int kEditorFloor = 96;
// A problem the user has to act on stays long enough to be read twice.
constexpr int kProblemMs = 10000;

QString titleFor(ComposeMode mode, const AppLocalizations &l10n)
{
    switch (mode) {
    // Reply and reply-all share one title; a new message leaves the switch and takes the default
    // title below it.
    case ComposeMode::reply:
    case ComposeMode::replyAll:
        return l10n.text(texts::composeTitleReply);
    case ComposeMode::forward:
        return l10n.text(texts::composeTitleForward);
    case ComposeMode::newMessage:
        break;
    }
    return l10n.text(texts::composeTitleNew);
}

// A theme colour as a style sheet writes it.
QString css(QRgb rgb)
{
    // HexRgb drops the alpha channel, so a translucent theme colour is written out opaque.
    return QColor::fromRgba(rgb).name(QColor::HexRgb);
}

} // namespace

void ComposeScreen::setAutosaveInterval(int ms)
{
    g_autosaveMs = ms;
}

ComposeScreen::ComposeScreen(Draft draft, QWidget *parent) : QWidget(parent)
{
    setKey(this, QStringLiteral("compose.screen"));

    // 1. The services of the tree.
    UiServices &services = UiServices::of(this);
    m_compose = &services.get<ComposeService>();
    m_platform = services.find<ComposePlatform>();
    m_settings = &services.get<AppSettings>();
    // m_draft refers to the session's draft, so what syncDraft writes there is what the session
    // saves.
    m_session = DraftSession::create(std::move(draft), m_compose);
    m_draft = m_session->draft();

    // 2. The one-time signature migration; the entry points have awaited it already.
    if (auto *legacy = dynamic_cast<LegacySignatureSource *>(&services.get<MailStore>())) {
        AppSettings *settings = m_settings;
        // Started and left to run; the constructor does not wait for it.
        detach(ensureSignaturesMigrated(*settings, *legacy));
    }

    // 4. The draft's pictures.
    for (const InlineImage &image : m_draft->images)
        m_images.insert(QStringLiteral("cid:") + image.contentId, image);

    build();

    // 5.-6. The body.
    const RichTextDocument body = m_draft->html && !m_draft->html->isEmpty()
                                      ? MailRichText::fromHtml(*m_draft->html)
                                      : MailRichText::fromPlain(m_draft->text);
    // The editor gets the picture map before the body is loaded. The HTML body is used only when
    // present and non-empty; otherwise the plain text is the body.
    m_editor->setPictures(&m_images);
    m_editor->load(body);
    placeFormatToolbar();

    // 7. Every change of the body is to be saved.
    connect(m_editor, &MailEditor::changed, this, &ComposeScreen::touch);

    // 8. A draft built here knows its signature; a reopened one is looked up by the signatures.
    if (m_draft->signatureId)
        currentSignatureId = *m_draft->signatureId;
    // Runs after currentSignatureId is set, and creates and initialises the signature menu that
    // reads it.
    installComposeAttachments(*this);

    // 9. Text changes of the fields; caret moves alone are no change.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_to), static_cast<QLineEdit *>(m_cc),
                             static_cast<QLineEdit *>(m_bcc), m_subject})
        connect(field, &QLineEdit::textChanged, this, &ComposeScreen::touch);

    // 10. The session saves what the page shows, and says how saving and sending go.
    m_session->setSync([this] { syncDraft(); });
    connect(m_session.get(), &DraftSession::savedChanged, this, &ComposeScreen::showSaved);
    connect(m_session.get(), &DraftSession::sendingChanged, this, &ComposeScreen::showSending);
    // refused chooses between the drafts-refused text and a general save failure; both stay on
    // screen for kProblemMs.
    connect(m_session.get(), &DraftSession::saveFailed, this, [this](bool refused) {
        TransientBar::show(
            this,
            [refused] {
                return L10n::current().text(refused ? texts::composeDraftsRefused : texts::composeSaveFailed);
            },
            std::nullopt, kProblemMs);
    });
    // Started only after the signal connections above are made.
    m_session->startAutosave(g_autosaveMs);

    // The navigator focuses the page it shows: the To field when there is nobody to write to
    // yet, else the body.
    setFocusProxy(m_draft->to.isEmpty() ? static_cast<QWidget *>(m_to) : m_editor);
}

void ComposeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every back request (Escape, Alt+Left, the mouse's back button) leaves as the back control
    // does: the closing save then finds a Drafts folder, or the page stays and says why.
    if (PageStack *stack = PageStack::of(this)) {
        // The handler is set again on each show. It returns whether the screen still existed to
        // take the request.
        stack->setBackHandler(this, [self = QPointer<ComposeScreen>(this)] {
            if (self)
                self->back();
            return self != nullptr;
        });
    }
    // Only the first show moves the focus; later shows leave it where it was.
    if (m_focused)
        return;
    m_focused = true;
    if (focusProxy())
        focusProxy()->setFocus();
}

ComposeService &ComposeScreen::composeService() const
{
    return *m_compose;
}

ComposeScreen::~ComposeScreen()
{
    // The session's closing save runs here while the child widgets still exist: QWidget's
    // destructor deletes the children only after this body has run.
    close();
}

void ComposeScreen::close()
{
    // The closing save still reads the fields: they go only after this.
    m_session->close();
}

bool ComposeScreen::isDirty() const
{
    return m_session->isDirty();
}

bool ComposeScreen::isSending() const
{
    return m_session->isSending();
}

bool ComposeScreen::isSent() const
{
    return m_session->isSent();
}

bool ComposeScreen::isSaved() const
{
    return m_session->isSaved();
}

void ComposeScreen::markFinalSaved()
{
    m_session->markFinalSaved();
}

void ComposeScreen::build()
{
    const AppTheme &theme = AppTheme::light();
    QPalette page = palette();
    page.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
    setPalette(page);
    setAutoFillBackground(true);

    m_outer = new QVBoxLayout(this);
    m_sheet = new QFrame(this);
    setKey(m_sheet, QStringLiteral("compose.sheet"));
    m_sheet->setAutoFillBackground(true);
    QPalette sheetPalette = m_sheet->palette();
    sheetPalette.setColor(QPalette::Window, QColor::fromRgba(theme::kSurface));
    m_sheet->setPalette(sheetPalette);
    m_outer->addWidget(m_sheet, 1);
    auto *column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The floating suggestion list that the address fields share: it lies over the fields below
    // the one being typed in, as a menu does.
    m_suggestions = new QListWidget(this);
    setKey(m_suggestions, QStringLiteral("compose.suggestions"));
    m_suggestions->setProperty("floats", true);
    // NoFocus keeps the caret in the address field while the list is shown or clicked.
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    m_suggestions->setUniformItemSizes(true);
    m_suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_suggestions->setTextElideMode(Qt::ElideRight);
    m_suggestions->setFont(theme.font(TextStyle::bodyMedium));
    // Drawn as the program's menus and drop-down lists are (8-px corners, the outline, rows with
    // 4-px corners) and lifted by a shadow, so it never reads as one more text field where it
    // lies over Subject.
    m_suggestions->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }"
                       "QListWidget::item { padding: 7px 8px; color: %3; border-radius: 4px; min-height: 22px; }"
                       "QListWidget::item:selected, QListWidget::item:hover { background: %4; }")
            .arg(css(theme::kSurface), css(theme::kOutline), css(theme::kOnSurface),
                 css(theme::kPrimaryContainer)));
    auto *lift = new QGraphicsDropShadowEffect(m_suggestions);
    lift->setBlurRadius(18);
    lift->setOffset(0, 4);
    QColor shadow = QColor::fromRgba(theme::kOnSurface);
    shadow.setAlpha(70);
    lift->setColor(shadow);
    m_suggestions->setGraphicsEffect(lift);
    m_suggestions->hide();
    // The list serves whichever field set its "field" property; a click when that is no
    // AddressField does nothing.
    connect(m_suggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        auto *field = dynamic_cast<AddressField *>(m_suggestions->property("field").value<QObject *>());
        if (field)
            field->choose(m_suggestions->row(item));
    });

    // Head.
    auto *head = new QWidget(m_sheet);
    head->setObjectName(QStringLiteral("compose.head"));
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(8, 8, 16, 8);
    headRow->setSpacing(8);
    m_close = new IconButton(IconName::back, QString(), QColor::fromRgba(theme::kOnSurface), head);
    setKey(m_close, QStringLiteral("compose.close"));
    connect(m_close, &QToolButton::clicked, this, &ComposeScreen::back);
    m_title = new QLabel(head);
    m_title->setObjectName(QStringLiteral("compose.title"));
    theme.applyStyle(m_title, TextStyle::titleLarge);
    m_savedLabel = new QLabel(head);
    setKey(m_savedLabel, QStringLiteral("compose.saved"));
    theme.applyStyle(m_savedLabel, TextStyle::labelMedium);
    m_savedLabel->setStyleSheet(QStringLiteral("color: %1").arg(css(theme::kSecondary)));
    m_savedLabel->hide();
    headRow->addWidget(m_close);
    headRow->addWidget(m_title, 1);
    headRow->addWidget(m_savedLabel);
    column->addWidget(head);

    auto *divider = new QFrame(m_sheet);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1").arg(css(theme::kDivider)));
    column->addWidget(divider);

    // Body column.
    m_body = new QWidget(m_sheet);
    // The filter recomputes the header's height whenever m_body is resized.
    m_body->installEventFilter(this);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    column->addWidget(m_body, 1);

    m_fieldsScroll = new QScrollArea(m_body);
    m_fieldsScroll->setObjectName(QStringLiteral("compose.fields"));
    m_fieldsScroll->setFrameShape(QFrame::NoFrame);
    m_fieldsScroll->setWidgetResizable(true);
    m_fieldsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fields = new QWidget;
    m_fields->setAutoFillBackground(false);
    m_fieldsScroll->setWidget(m_fields);
    m_fieldsScroll->viewport()->setAutoFillBackground(false);
    auto *fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(16, kFieldsMargin, 16, kFieldsMargin);
    fields->setSpacing(4);

    auto labelled = [&](QLabel *&label, QWidget *parent) {
        label = new QLabel(parent);
        theme.applyStyle(label, TextStyle::bodyMedium);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(theme::kOnSurfaceVariant));
        label->setPalette(p);
        return label;
    };
    auto row = [&](QWidget *parent, QLabel *&label) {
        auto *line = new QWidget(parent);
        // A short window scrolls the rows; it never squeezes them.
        line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(labelled(label, line));
        return std::pair{line, layout};
    };

    // 1. From.
    auto [fromRow, fromLayout] = row(m_fields, m_fromLabel);
    m_fromRow = fromRow;
    m_from = new ChoiceBox(fromRow);
    // A long address gives way in a narrow window instead of widening the header past it.
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_from->setMinimumContentsLength(8);
    setKey(m_from, QStringLiteral("compose.from"));
    fromLayout->addWidget(m_from, 1);
    fields->addWidget(fromRow);
    connect(m_from, &QComboBox::activated, this, [this](int index) {
        const QString id = m_from->itemData(index).toString();
        // Against the last choice, not the draft's account: that changes only once the saves
        // queued before the choice have ended, and the user's last choice wins.
        if (id.isEmpty() || id == m_session->fromAccountId())
            return;
        m_session->chooseFrom(id);
        // The handler set by installComposeAttachments passes the account on; without one, the
        // draft's account is set directly.
        if (m_accountChange)
            m_accountChange(id);
        else
            m_draft->accountId = id;
    });
    // The From list is rebuilt from scratch whenever the account list changes.
    connect(&UiServices::of(this).get<AccountService>(), &AccountService::accountsChanged, this,
            &ComposeScreen::rebuildFrom);

    // 2. Recipients.
    auto *recipients = new QFrame(m_fields);
    setKey(recipients, QStringLiteral("compose.recipients"));
    auto *recipientRows = new QVBoxLayout(recipients);
    recipientRows->setContentsMargins(0, 0, 0, 0);
    recipientRows->setSpacing(4);
    auto [toRow, toLayout] = row(recipients, m_toLabel);
    m_toRow = toRow;
    // The To, Cc and Bcc fields share m_suggestions and are given the compose service.
    m_to = new AddressField(QStringLiteral("compose.to"), m_suggestions, m_sheet, m_compose, toRow);
    toLayout->addWidget(m_to, 1);
    m_ccText = new QPushButton(toRow);
    setKey(m_ccText, QStringLiteral("compose.toggleCc"));
    AppTheme::setVariant(m_ccText, QStringLiteral("text"));
    m_ccIcon = new IconButton(IconName::expandMore, QString(), QColor::fromRgba(theme::kOnSurfaceVariant),
                              toRow);
    // The text button and the icon share one key; updateCcToggle shows at most one of them.
    setKey(m_ccIcon, QStringLiteral("compose.toggleCc"));
    toLayout->addWidget(m_ccText);
    toLayout->addWidget(m_ccIcon);
    connect(m_ccText, &QPushButton::clicked, this, &ComposeScreen::showCc);
    connect(m_ccIcon, &QToolButton::clicked, this, &ComposeScreen::showCc);
    // Resizes of the To row switch between the text toggle and the icon toggle.
    toRow->installEventFilter(this);
    recipientRows->addWidget(toRow);
    auto [ccRow, ccLayout] = row(recipients, m_ccLabel);
    m_ccRow = ccRow;
    m_cc = new AddressField(QStringLiteral("compose.cc"), m_suggestions, m_sheet, m_compose, ccRow);
    ccLayout->addWidget(m_cc, 1);
    recipientRows->addWidget(ccRow);
    auto [bccRow, bccLayout] = row(recipients, m_bccLabel);
    m_bccRow = bccRow;
    m_bcc = new AddressField(QStringLiteral("compose.bcc"), m_suggestions, m_sheet, m_compose, bccRow);
    bccLayout->addWidget(m_bcc, 1);
    recipientRows->addWidget(bccRow);
    fields->addWidget(recipients);

    // 3. Subject.
    auto [subjectRow, subjectLayout] = row(m_fields, m_subjectLabel);
    m_subject = new QLineEdit(subjectRow);
    setKey(m_subject, QStringLiteral("compose.subject"));
    subjectLayout->addWidget(m_subject, 1);
    // Return in Subject moves the focus to the next widget.
    connect(m_subject, &QLineEdit::returnPressed, this, [this] { focusNextPrevChild(true); });
    fields->addWidget(subjectRow);
    fields->addStretch(1);
    bodyColumn->addWidget(m_fieldsScroll);
    // A field that takes the focus while the header scrolls comes into view as a whole row,
    // and the area still ends between rows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || !m_fields->isAncestorOf(now) || !m_fieldsScroll->verticalScrollBar()->isVisible())
            return;
        // Deferred to after the current event. The field is checked again because the focus may
        // have moved on meanwhile.
        QTimer::singleShot(0, this, [this, field = QPointer<QWidget>(now)] {
            if (!field || !field->hasFocus())
                return;
            QScrollBar *bar = m_fieldsScroll->verticalScrollBar();
            const int view = m_fieldsScroll->viewport()->height();
            // gaps holds 0 and the bottom of each visible row: the scroll values that start the
            // view between rows.
            QList<int> gaps{0};
            std::optional<std::pair<int, int>> focused;
            for (QWidget *row : {m_fromRow, m_toRow, m_ccRow, m_bccRow, m_subject->parentWidget()}) {
                if (!row->isVisibleTo(m_fields))
                    continue;
                const int top = row->mapTo(m_fields, QPoint()).y();
                gaps.append(top + row->height());
                if (row->isAncestorOf(field))
                    focused = std::pair{top, top + row->height()};
            }
            // A row already wholly in view needs no scrolling.
            if (!focused || (focused->first >= bar->value() && focused->second <= bar->value() + view))
                return;
            for (const int gap : std::as_const(gaps)) {
                // This takes the first gap that keeps the row's bottom in view without going past
                // its top. Example: view 100 and a focused row at 150–180 give the range 80 to
                // 150. With gaps 0, 60, 120, 180, the value is 120.
                if (gap >= focused->second - view && gap <= focused->first) {
                    bar->setValue(gap);
                    return;
                }
            }
            // Chiefly a row taller than the view finds no gap. Its top is then shown, with the top
            // margin above it.
            bar->setValue(focused->first - kFieldsMargin);
        });
    });

    // 4. The format toolbar's place.
    m_toolbarPlace = new QVBoxLayout;
    m_toolbarPlace->setContentsMargins(8, 0, 8, 0);
    bodyColumn->addLayout(m_toolbarPlace);

    // 5. The editor.
    m_editor = new MailEditor(m_body);
    m_editor->setFrameShape(QFrame::NoFrame);
    bodyColumn->addWidget(m_editor, 1);

    // Bottom bar.
    auto *actions = new QFrame(m_sheet);
    setKey(actions, QStringLiteral("compose.actions"));
    // Message bars float above these buttons, which the user may need to act on the message.
    actions->setProperty("keepClearOfBars", true);
    auto *actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(16, 8, 16, 12);
    actionColumn->setSpacing(8);
    m_chipsPlace = new QVBoxLayout;
    m_signaturePlace = new QVBoxLayout;
    actionColumn->addLayout(m_chipsPlace);
    actionColumn->addLayout(m_signaturePlace);
    auto *sendRow = new QHBoxLayout;
    m_attachPlace = new QHBoxLayout;
    sendRow->addLayout(m_attachPlace);
    sendRow->addStretch(1);
    m_send = new QPushButton(actions);
    setKey(m_send, QStringLiteral("compose.send"));
    AppTheme::setVariant(m_send, QStringLiteral("filled"));
    m_send->setFont(theme.font(TextStyle::labelLarge));
    sendRow->addWidget(m_send);
    actionColumn->addLayout(sendRow);
    auto *actionDivider = new QFrame(m_sheet);
    actionDivider->setFixedHeight(1);
    actionDivider->setStyleSheet(QStringLiteral("background: %1").arg(css(theme::kDivider)));
    column->addWidget(actionDivider);
    column->addWidget(actions);
    connect(m_send, &QPushButton::clicked, this, [this] {
        // Tied to the page by launchOwned; the coroutine checks the page still exists before
        // sending.
        launchOwned(this, [self = QPointer<ComposeScreen>(this)]() -> QCoro::Task<void> {
            if (self)
                co_await self->send();
        });
    });

    // Ctrl+Enter, on the main keys and the keypad, anywhere on the page.
    const QList<QKeySequence> sendKeys = {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                          QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                          QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter))};
    for (const QKeySequence &keys : sendKeys) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work from any focused child of this page, not from other pages.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // QAbstractButton::click does nothing on a disabled button, so the keys are off whenever
        // Send is.
        connect(shortcut, &QShortcut::activated, m_send, &QPushButton::click);
    }

    // Values.
    m_to->setText(formatAddresses(m_draft->to));
    // These texts emit textChanged, but touch is connected only after build returns, so filling in
    // the draft does not count as a change.
    m_cc->setText(formatAddresses(m_draft->cc));
    m_bcc->setText(formatAddresses(m_draft->bcc));
    m_subject->setText(m_draft->subject);
    // Long address lists show from their start.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_to), static_cast<QLineEdit *>(m_cc),
                             static_cast<QLineEdit *>(m_bcc), m_subject})
        field->setCursorPosition(0);
    // Cc and Bcc show together when the draft has either.
    m_showCc = !m_draft->cc.isEmpty() || !m_draft->bcc.isEmpty();
    m_ccRow->setVisible(m_showCc);
    m_bccRow->setVisible(m_showCc);

    rebuildFrom();
    retranslate();
    layoutForWidth();
}

void ComposeScreen::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    m_title->setText(titleFor(m_draft->mode, l10n));
    m_savedLabel->setText(l10n.text(texts::composeSaved));
    m_close->setTip(l10n.text(texts::composeClose));
    m_fromLabel->setText(l10n.text(texts::composeFromLabel));
    m_toLabel->setText(l10n.text(texts::composeToLabel));
    m_ccLabel->setText(l10n.text(texts::composeCcLabel));
    m_bccLabel->setText(l10n.text(texts::composeBccLabel));
    m_subjectLabel->setText(l10n.text(texts::composeSubjectLabel));
    m_ccText->setText(l10n.text(texts::composeCcBcc));
    m_ccIcon->setTip(l10n.text(texts::composeCcBcc));
    m_send->setText(l10n.text(texts::composeSend));
    // The label widths and the Cc toggle depend on the new texts, so both are recomputed.
    updateLabelColumn();
    updateCcToggle();
}

void ComposeScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ComposeScreen::rebuildFrom()
{
    const QList<Account> &accounts = UiServices::of(this).get<AccountService>().accounts();
    m_from->clear();
    for (const Account &account : accounts) {
        m_from->addItem(account.email, account.id);
        // The choice follows the session's From account. If that account is not in the list, the
        // combo keeps the first item it was given.
        if (account.id == m_session->fromAccountId())
            m_from->setCurrentIndex(m_from->count() - 1);
    }
    // With a single account the From row is hidden.
    m_fromRow->setVisible(accounts.size() >= 2);
    updateLabelColumn();
    updateFieldsHeight();
}

void ComposeScreen::updateLabelColumn()
{
    // Only the labels of visible rows decide the width, but every label gets it, so rows shown
    // later line up too.
    QList<QLabel *> labels = {m_toLabel, m_subjectLabel};
    if (m_fromRow->isVisibleTo(m_fields))
        labels.append(m_fromLabel);
    if (m_showCc)
        labels << m_ccLabel << m_bccLabel;
    qreal widest = 0;
    for (QLabel *label : labels)
        widest = std::max(widest, QFontMetricsF(label->font()).horizontalAdvance(label->text()));
    // Example: a widest text of 37.2 px is rounded up to 38, and the 4 px more give 42.
    const int width = int(std::ceil(widest)) + 4;
    for (QLabel *label : {m_fromLabel, m_toLabel, m_ccLabel, m_bccLabel, m_subjectLabel})
        label->setFixedWidth(width);
}

void ComposeScreen::updateCcToggle()
{
    // Under 320 px of To row the toggle becomes the icon. Once Cc is shown, neither is visible.
    const bool wide = m_toRow->width() >= 320;
    m_ccText->setVisible(!m_showCc && wide);
    m_ccIcon->setVisible(!m_showCc && !wide);
}

void ComposeScreen::showCc()
{
    m_showCc = true;
    m_ccRow->show();
    m_bccRow->show();
    updateCcToggle();
    updateLabelColumn();
    updateFieldsHeight();
    m_cc->setFocus();
}

void ComposeScreen::updateFieldsHeight()
{
    // m_body's filter is installed before the fields widget is created, so a resize can arrive
    // first.
    if (!m_fields)
        return;
    QLayout *fields = m_fields->layout();
    // The bottom margin is reset first because the fit-all branch below enlarges it, and sizeHint
    // must not include that.
    fields->setContentsMargins(16, kFieldsMargin, 16, kFieldsMargin);
    const int wanted = m_fields->sizeHint().height();
    // The fields take up to 45 % of the column, and more while the editor below keeps room for
    // a few lines: a short window should not hide Subject behind a scroll bar.
    const int editorRoom = m_body->height() - m_toolbarPlace->sizeHint().height() - kEditorFloor;
    // Example: a body of 600 and a toolbar of 40 give an editor room of 600 − 40 − 96 = 464. That
    // beats 45 % (270), so the limit is 464.
    const int limit = std::max(int(m_body->height() * 0.45), editorRoom);
    // A limit of zero or less, as before the body has a height, gives the area its full wanted
    // height.
    if (limit <= 0 || wanted <= limit) {
        m_fieldsScroll->setFixedHeight(wanted);
        return;
    }
    // The rows' places, laid out here and now at the width they will have: a hidden screen's
    // layouts follow only when shown, and a row shown a moment ago has no place yet.
    const int width = std::max(m_fieldsScroll->viewport()->width(), m_fields->minimumSizeHint().width());
    fields->setGeometry(QRect(0, 0, width, wanted));
    QList<int> bottoms;
    for (QWidget *row : {m_fromRow, m_toRow, m_ccRow, m_bccRow, m_subject->parentWidget()}) {
        if (!row->isVisibleTo(m_fields))
            continue;
        QWidget *box = row->parentWidget();
        // Rows inside the recipients frame are placed by that frame's own layout, set here to the
        // frame's rect.
        if (box != m_fields)
            box->layout()->setGeometry(box->rect());
        bottoms.append(row->mapTo(m_fields, QPoint(0, row->height())).y());
    }
    if (!bottoms.isEmpty() && bottoms.last() <= limit) {
        // Every row fits; only the margin below them gives way, so nothing scrolls.
        fields->setContentsMargins(16, kFieldsMargin, 16, limit - bottoms.last());
        m_fieldsScroll->setFixedHeight(limit);
        return;
    }
    // Scrolling, the area ends in the gap below the last whole row that fits, never through a
    // field.
    int height = limit;
    // Example: with a limit of 200, spacing 4 and row bottoms 40, 80, 120, 230, the last bottom
    // plus spacing within 200 is 124, so the area is 124 px high.
    for (const int bottom : std::as_const(bottoms)) {
        if (bottom + fields->spacing() <= limit)
            height = bottom + fields->spacing();
    }
    m_fieldsScroll->setFixedHeight(height);
}

void ComposeScreen::layoutForWidth()
{
    const bool card = width() >= kCardFrom;
    if (card) {
        // From kCardFrom on the sheet is a centred card. Each side margin is half of what is left
        // over kCardWidth, but never under 16 px.
        const int side = std::max(16, (width() - kCardWidth) / 2);
        m_outer->setContentsMargins(side, 16, side, 16);
    } else {
        m_outer->setContentsMargins(0, 0, 0, 0);
    }
    // activate applies the new margins now rather than at the next layout pass.
    m_outer->activate();
    // The frame shape is changed only when the card state flips, not on every resize.
    if (m_sheet->property("card").toBool() != card) {
        m_sheet->setProperty("card", card);
        m_sheet->setFrameShape(card ? QFrame::StyledPanel : QFrame::NoFrame);
    }
}

void ComposeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutForWidth();
    // Any resize hides the suggestion list, which was placed for the old geometry.
    if (m_suggestions->isVisible())
        m_suggestions->hide();
}

bool ComposeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_body)
            updateFieldsHeight();
        else if (watched == m_toRow)
            updateCcToggle();
    }
    return QWidget::eventFilter(watched, event);
}

// --- changes and saving ------------------------------------------------------

void ComposeScreen::touch()
{
    m_session->touch();
}

void ComposeScreen::syncDraft()
{
    Draft &draft = *m_draft;
    // The addresses are parsed from the fields' text at each sync, so the session saves what the
    // fields show.
    draft.to = parseAddresses(m_to->text());
    draft.cc = parseAddresses(m_cc->text());
    draft.bcc = parseAddresses(m_bcc->text());
    draft.subject = m_subject->text();
    const RichTextDocument body = m_editor->richDocument();
    draft.text = MailRichText::toPlain(body);
    // A body without formatting is saved as plain text only, with no HTML and no pictures.
    if (!MailRichText::hasFormatting(body)) {
        draft.html.reset();
        draft.images = {};
        return;
    }
    draft.html = MailRichText::draftHtml(body);
    QList<InlineImage> images;
    QSet<QString> seen;
    // Each picture is kept once, in the order the body first uses it.
    for (const QString &source : MailRichText::imageSources(body)) {
        if (seen.contains(source))
            continue;
        seen.insert(source);
        // m_images is keyed by "cid:" plus the content id; a source not in the map adds no
        // picture.
        auto it = m_images.constFind(source);
        if (it != m_images.constEnd())
            images.append(*it);
    }
    draft.images = images;
}

void ComposeScreen::back()
{
    // While a back waits for the Drafts folder, further back requests are ignored.
    if (m_leaving)
        return;
    // Synced first so needsDraftsFolder judges the current fields and body.
    syncDraft();
    if (!m_session->needsDraftsFolder()) {
        leave();
        return;
    }
    // The closing save needs a Drafts folder; where the server refuses one the page stays, so
    // nothing typed goes without a word.
    m_leaving = true;
    m_close->setEnabled(false);
    // The session is held by shared_ptr, so the wait can finish after the page is gone; the page
    // is then left alone.
    launchOwned(this, [self = QPointer<ComposeScreen>(this), session = m_session]() -> QCoro::Task<void> {
        const bool ready = co_await session->ensureDraftsFolder();
        if (!self)
            co_return;
        self->m_leaving = false;
        self->m_close->setEnabled(true);
        if (!ready) {
            TransientBar::show(self, [] { return L10n::current().text(texts::composeDraftsRefused); },
                               std::nullopt, kProblemMs);
            co_return;
        }
        self->leave();
    });
}

void ComposeScreen::leave()
{
    // Pops only when this page is on top, so a page pushed over it is not popped instead.
    if (PageStack *stack = PageStack::of(this); stack && stack->top() == this)
        stack->pop();
}

QCoro::Task<void> ComposeScreen::save()
{
    return m_session->save();
}

void ComposeScreen::moveToAccount(const QString &accountId)
{
    // findData gives −1 for an account not in the list, and the combo then keeps its choice.
    if (const int index = m_from->findData(accountId); index >= 0)
        m_from->setCurrentIndex(index);
    // The move runs in the session, which the lambda keeps alive through its shared_ptr.
    launchOwned(this, [session = m_session, accountId] { return session->moveTo(accountId); });
}

void ComposeScreen::showSaved(bool saved)
{
    m_savedLabel->setVisible(saved);
    Q_EMIT savedChanged(saved);
}

void ComposeScreen::showSending(bool sending)
{
    // Once the session has sent, Send stays disabled even after sending ends.
    m_send->setEnabled(!sending && !m_session->isSent());
    Q_EMIT sendingChanged(sending);
}

// --- sending -------------------------------------------------------------------

QCoro::Task<void> ComposeScreen::send()
{
    // Everything needed after the await is taken now, because the page, its window and its stack
    // may be gone when send returns.
    QPointer<ComposeScreen> self(this);
    QPointer<QWidget> host(window());
    QPointer<PageStack> stack(PageStack::of(this));
    const std::shared_ptr<DraftSession> session = m_session;
    const DraftSession::SendOutcome outcome = co_await session->send();
    using Kind = DraftSession::SendOutcome::Kind;
    switch (outcome.kind) {
    case Kind::skipped:
        co_return;
    case Kind::noRecipients:
        if (self)
            TransientBar::show(self, [] { return L10n::current().text(texts::composeNoRecipients); });
        co_return;
    case Kind::badAddress:
        if (self) {
            const BarText text = [address = outcome.address] {
                return L10n::current().text(texts::composeBadAddress, {{QStringLiteral("address"), address}});
            };
            TransientBar::show(self, text, std::nullopt, kProblemMs);
        }
        co_return;
    case Kind::failed:
        // Send failures go to the window's bar, which does not depend on this page.
        if (host)
            TransientBar::show(host, [kind = outcome.error] { return mailErrorText(L10n::current(), kind); });
        co_return;
    case Kind::sent:
    case Kind::queued:
        break;
    }
    if (host) {
        // Bars already in the window are hidden before the sent or queued notice.
        TransientBar::hideIn(host);
        const bool sent = outcome.kind == Kind::sent;
        TransientBar::show(host, [sent] {
            return L10n::current().text(sent ? texts::composeSent : texts::composeQueued);
        });
    }
    // Also from beneath a page pushed over this one while the send ran.
    if (self && stack)
        stack->close(self);
}

// --- text insertion ------------------------------------------------------------

void ComposeScreen::insertText(const QString &text)
{
    const MailEditor::Selection selection = m_editor->selection();
    // A selection is replaced by the text. Without one (start < 0), the text goes in at length() −
    // 1.
    if (selection.start >= 0)
        m_editor->replace(selection.start, selection.end - selection.start, text, true);
    else
        m_editor->replace(m_editor->length() - 1, 0, text, true);
}

void ComposeScreen::emoji()
{
    // An emoji action set on the screen is used instead of the panel.
    if (m_emojiAction) {
        m_emojiAction();
        return;
    }
    QPointer<ComposeScreen> self(this);
    launchOwned(this, [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The pick holds the page by QPointer, so a pick after the page is gone is dropped.
        EmojiPick pick = [self](const QString &emoji) {
            if (self)
                self->insertText(emoji);
        };
        co_await showEmojiPanel(self, std::move(pick));
    });
}

// --- format toolbar ------------------------------------------------------------

void ComposeScreen::placeFormatToolbar()
{
    // The toolbar's picture and emoji actions call back into this screen; it is placed above the
    // editor in m_toolbarPlace.
    m_formatToolbar = new FormatToolbar(m_editor, [this] { pickComposeImages(*this); }, [this] { emoji(); },
                                        m_body);
    m_toolbarPlace->addWidget(m_formatToolbar);
}

} // namespace pelnor
