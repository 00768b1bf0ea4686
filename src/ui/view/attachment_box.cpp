/*
 * Shows a message's attachments in a framed box and lets the user open or save them, one at a time
 * or several into one folder. build makes one line per attachment (an AttachmentName, Open, Save
 * and, for two or more attachments, a check box) and retranslate fills in every text, both again
 * on each language change. Each click starts a coroutine through launchOwned that finds
 * MailboxService through UiServices, fetches the bytes and rechecks a QPointer to the box after
 * each await, since the box can be deleted meanwhile. Failures reach showError as a transient bar,
 * and m_selected and m_busy decide the label and visibility of the shared save button.
 */
#include "ui/view/attachment_box.h"

#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "l10n/view_texts.h"
#include "mail/mail_errors.h"
#include "sync/mailbox_service.h"
#include "ui/common/button_wrap.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/side_by_side.h"
#include "ui/common/transient_bar.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"
#include "ui/view/attachment_files.h"
#include "ui/view/file_dialogs.h"
#include "ui/view/message_platform.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include <memory>

namespace pelnor {

namespace {

// The widest minimum in pixels an AttachmentName asks for; a longer name can be squeezed to this
// before the layout moves the buttons below it.
constexpr int kNameRoom = 160;

// A failure of open or save, in a transient bar of the context's window.
void showError(QWidget *context, std::exception_ptr error)
{
    // The bar gets a function rather than a finished string: each branch captures only the values
    // it needs and reads L10n::current() when the function is called.
    BarText text;
    try {
        std::rethrow_exception(error);
    } catch (const MailException &mail) {
        // MailboxService may map the kind to the one shown to the user; with no UiServices above
        // the context the raw kind is used.
        MailErrorKind kind = mail.kind();
        if (const UiServices *services = UiServices::find(context))
            kind = services->get<MailboxService>().shownKind(kind);
        text = [kind] { return mailErrorText(L10n::current(), kind); };
    } catch (const AttachmentFileError &file) {
        // The name is stripped of bidirectional controls before it is captured, so the message
        // cannot show a misleading extension.
        text = [name = displayFileName(file.fileName()), cause = file.cause()] {
            return L10n::current().text(texts::viewSaveFailed,
                                        {{QStringLiteral("name"), name}, {QStringLiteral("cause"), cause}});
        };
    } catch (...) {
        // Any other exception, of whatever type, is shown as the generic server error.
        text = [] { return L10n::current().text(texts::mailErrorServer); };
    }
    TransientBar::show(context, std::move(text));
}

// What one "Save all" wrote and could not write.
struct SaveOutcome {
    // Files written in full.
    int written = 0;
    // Appended together with firstFailure, so firstFailure is set whenever this list is not empty.
    QStringList failed; // names as shown
    // Only the first failure keeps its cause; later ones contribute just their names.
    std::optional<AttachmentFileError> firstFailure;
};

// A coroutine only so that it fits the fetch callback type; the write itself is synchronous. The
// arguments are taken by value so they do not depend on the caller, and the shared outcome
// collects results across calls. Only AttachmentFileError is caught here; any other exception goes
// on to the fetch's caller.
QCoro::Task<void> writeSaved(QString folder, AttachmentMeta meta, QByteArray bytes,
                             std::shared_ptr<SaveOutcome> outcome)
{
    // A file the folder does not take leaves the others to be written.
    try {
        // freePath picks a name not yet taken, so two attachments both named "a.pdf" become
        // "a.pdf" and "a (2).pdf" rather than one replacing the other.
        writeFileReplacing(freePath(folder, meta.fileName), bytes);
        ++outcome->written;
    } catch (const AttachmentFileError &error) {
        outcome->failed.append(displayFileName(meta.fileName));
        if (!outcome->firstFailure)
            outcome->firstFailure = AttachmentFileError(displayFileName(meta.fileName), error.cause());
    }
    co_return;
}

QString riskyTitle(const QString &fileName)
{
    // Uses safeFileName rather than displayFileName, so the warning shows the name cleaned the way
    // it would be written, not only stripped of bidirectional controls.
    return L10n::current().text(texts::viewRiskyTitle, {{QStringLiteral("name"), safeFileName(fileName)}});
}

QString savedText(const QString &fileName)
{
    return L10n::current().text(texts::viewSaved, {{QStringLiteral("name"), displayFileName(fileName)}});
}

// Picks one of three messages. Example: 3 written and "x.pdf" failed gives the partly-saved text
// with count 3 and names "x.pdf"; 0 written and one failure gives that file's own failure with its
// cause; 0 written and two failures gives the partly-saved text with count 0.
QString filesSavedText(const SaveOutcome &outcome, const QString &folder)
{
    const AppLocalizations &l10n = L10n::current();
    const QString count = QString::number(outcome.written);
    const QString shownFolder = QDir::toNativeSeparators(folder);
    if (outcome.failed.isEmpty())
        return l10n.text(texts::viewFilesSaved,
                         {{QStringLiteral("count"), count}, {QStringLiteral("folder"), shownFolder}});
    // firstFailure is dereferenced without a check because a non-empty failed list implies it was
    // set in writeSaved.
    if (outcome.written == 0 && outcome.failed.size() == 1)
        return l10n.text(texts::viewSaveFailed, {{QStringLiteral("name"), outcome.failed.first()},
                                                 {QStringLiteral("cause"), outcome.firstFailure->cause()}});
    return l10n.text(texts::viewFilesPartlySaved,
                     {{QStringLiteral("count"), count},
                      {QStringLiteral("folder"), shownFolder},
                      {QStringLiteral("names"), outcome.failed.join(QStringLiteral(", "))}});
}

// The button's text is left empty here and is set later by retranslate or updateSaveButton.
QPushButton *textButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    setKey(button, key);
    AppTheme::setVariant(button, QStringLiteral("text"));
    button->setFont(AppTheme::light().font(TextStyle::labelLarge));
    return button;
}

} // namespace

AttachmentBox::AttachmentBox(MessageRow row, QList<AttachmentMeta> attachments, FileDialogs &dialogs,
                             QWidget *parent)
    : QFrame(parent), m_row(std::move(row)), m_attachments(std::move(attachments)), m_dialogs(dialogs)
{
    setKey(this, QStringLiteral("message.attachments"));
    setObjectName(QStringLiteral("message.attachments"));
    // The colours are masked to their low 24 bits and printed as six zero-padded hex digits, which
    // drops any alpha. The dot in the object name is escaped so the selector matches this frame by
    // its ID and does not style its children.
    setStyleSheet(QStringLiteral("#message\\.attachments { border: 1px solid #%1; border-radius: 12px; "
                                 "background: #%2; }")
                      .arg(theme::kOutlineVariant & 0xFFFFFF, 6, 16, QChar(u'0'))
                      .arg(theme::kSurfaceContainerHighest & 0xFFFFFF, 6, 16, QChar(u'0')));
    // build must come first, because retranslate writes into the widgets build creates and finds
    // the name widgets by their object names.
    build();
    retranslate();
}

void AttachmentBox::build()
{
    const AppTheme &theme = AppTheme::light();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 10, 10);
    column->setSpacing(4);
    // Two or more attachments bring check boxes, the shared save button and a count in the title;
    // a single attachment gets a clip icon instead.
    const bool many = m_attachments.size() >= 2;

    m_title = new QLabel(this);
    setKey(m_title, QStringLiteral("message.attachmentsTitle"));
    theme.applyStyle(m_title, TextStyle::titleSmall);
    if (many) {
        // "Save all" beside the title, or below it in a narrow pane.
        auto *saving = new QWidget(this);
        auto *savingLine = new QHBoxLayout(saving);
        savingLine->setContentsMargins(0, 0, 0, 0);
        // While busy the spinner takes the save button's place in the same row.
        m_spinner = new Spinner(20, saving);
        m_spinner->hide();
        savingLine->addWidget(m_spinner);
        m_saveMany = textButton(QStringLiteral("message.saveAttachments"), saving);
        m_saveMany->setIcon(appIcon(IconName::download, QColor::fromRgb(theme::kSecondary)));
        connect(m_saveMany, &QPushButton::clicked, this, &AttachmentBox::saveMany);
        savingLine->addWidget(m_saveMany);
        column->addWidget(new SideBySide(m_title, saving, 8, this));
    } else {
        column->addWidget(m_title);
    }

    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        // The name with its box or clip; the buttons beside it, or below it in a narrow pane.
        auto *named = new QWidget(this);
        auto *line = new QHBoxLayout(named);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        if (many) {
            auto *check = new QCheckBox(named);
            setKey(check, QStringLiteral("message.selectAttachment.") + meta.partId);
            check->setAccessibleName(displayFileName(meta.fileName));
            // The part ID is copied into the lambda on its own, so the check box does not hold the
            // loop variable or the whole metadata.
            const QString partId = meta.partId;
            connect(check, &QCheckBox::toggled, this,
                    [this, partId](bool on) { setSelected(partId, on); });
            line->addWidget(check);
        } else {
            auto *clip = new QLabel(named);
            clip->setPixmap(iconPixmap(IconName::attach, QColor::fromRgb(theme::kOnSurfaceVariant), 20,
                                       devicePixelRatioF()));
            line->addWidget(clip);
        }
        auto *name = new AttachmentName(named);
        // retranslate looks this widget up by this object name, so the name must stay unique per
        // part ID.
        name->setObjectName(QStringLiteral("message.attachmentName.") + meta.partId);
        name->setProperty("partId", meta.partId);
        line->addWidget(name, 1);
        auto *open = textButton(QStringLiteral("message.openAttachment.") + meta.partId, named);
        auto *save = textButton(QStringLiteral("message.saveAttachment.") + meta.partId, named);
        // The whole metadata is captured by value, so a click still works on its own copy whatever
        // happens to m_attachments.
        connect(open, &QPushButton::clicked, this, [this, meta] { run(meta, true); });
        connect(save, &QPushButton::clicked, this, [this, meta] { run(meta, false); });
        m_openButtons.append(open);
        m_saveButtons.append(save);
        // Open and Save stack in a pane too narrow for both side by side.
        auto *buttons = new QWidget(this);
        auto *buttonLine = new FlowLayout(buttons, 8, 0);
        buttonLine->setContentsMargins(0, 0, 0, 0);
        buttonLine->addWidget(open);
        buttonLine->addWidget(save);
        column->addWidget(new SideBySide(named, buttons, 8, this));
    }
}

void AttachmentBox::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    QString title = l10n.text(texts::viewAttachments);
    // With 3 attachments the title reads as the localized label followed by " · 3".
    if (m_attachments.size() >= 2)
        title += QStringLiteral(" · ") + QString::number(m_attachments.size());
    m_title->setText(title);
    for (QPushButton *open : std::as_const(m_openButtons))
        open->setText(l10n.text(texts::viewOpen));
    for (QPushButton *save : std::as_const(m_saveButtons))
        save->setText(l10n.text(texts::viewSave));
    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        // The null check skips any name widget that findChild does not return.
        auto *name = findChild<AttachmentName *>(QStringLiteral("message.attachmentName.") + meta.partId);
        // A no-break space keeps the number with its unit when the line wraps.
        if (name)
            name->setParts(displayFileName(meta.fileName),
                           meta.size > 0 ? formatSize(l10n, meta.size).replace(u' ', QChar::Nbsp) : QString());
    }
    updateSaveButton();
}

void AttachmentBox::updateSaveButton()
{
    if (!m_saveMany)
        return;
    const AppLocalizations &l10n = L10n::current();
    // An empty selection means every attachment, so the label reads "Save all"; otherwise it
    // carries the selection's count.
    m_saveMany->setText(m_selected.isEmpty()
                            ? l10n.text(texts::viewSaveAll)
                            : l10n.text(texts::viewSaveSelected,
                                        {{QStringLiteral("count"), QString::number(m_selected.size())}}));
    // Busy hides the button so a second "Save all" cannot start while one is running.
    m_saveMany->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
    fitSaveButton();
}

void AttachmentBox::fitSaveButton()
{
    // A pane too narrow for "Save selected" on one line gets it on two.
    if (!m_saveMany || !layout())
        return;
    // The text is fitted to the width inside the box's margins, and the button's row is given the
    // least width the button can take.
    fitButtonText(m_saveMany, layout()->contentsRect().width());
    m_saveMany->parentWidget()->setMinimumWidth(leastButtonWidth(m_saveMany));
}

void AttachmentBox::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Fits the save button again after the frame's own handling, since the available width has
    // changed.
    fitSaveButton();
}

void AttachmentBox::setSelected(const QString &partId, bool on)
{
    // A set, so a repeated toggle to the same state changes nothing.
    if (on)
        m_selected.insert(partId);
    else
        m_selected.remove(partId);
    updateSaveButton();
}

void AttachmentBox::setBusy(bool busy)
{
    m_busy = busy;
    updateSaveButton();
}

void AttachmentBox::run(const AttachmentMeta &meta, bool open)
{
    // The coroutine outlives this call: the row is copied, the dialogs are reached through a
    // pointer, and the box only through a QPointer, which becomes null if the box is deleted.
    QPointer<AttachmentBox> self(this);
    const MessageRow row = m_row;
    FileDialogs *dialogs = &m_dialogs;
    launchOwned(this, [self, row, meta, open, dialogs]() -> QCoro::Task<void> {
        try {
            // With the box gone or no services above it, nothing is fetched.
            UiServices *services = self ? UiServices::find(self) : nullptr;
            if (!services)
                co_return;
            MailboxService &mailbox = services->get<MailboxService>();
            // A null platform is allowed: opening then fetches the bytes and does nothing with
            // them.
            MessagePlatform *platform = services->find<MessagePlatform>();
            // Only opening asks first; saving a program to disk does not.
            if (open && canRunProgram(meta.fileName)) {
                const AppLocalizations &l10n = L10n::current();
                const QString title = riskyTitle(meta.fileName);
                const QString text = l10n.text(texts::viewRiskyText);
                const QString label = l10n.text(texts::viewOpenAnyway);
                const QString key = QStringLiteral("message.openAnyway");
                const bool go = co_await confirm(self, title, text, label, key, true);
                if (!go || !self)
                    co_return;
            }
            // The fetch comes after the confirmation, so a refused file is never downloaded.
            const QByteArray bytes = co_await mailbox.fetchAttachment(row, meta);
            // Opening does not recheck the box, since neither the platform nor the bytes need it.
            if (open) {
                if (platform)
                    co_await platform->openFile(meta.fileName, bytes);
                co_return;
            }
            // Saving needs the box as the parent of the file dialog and of the bar.
            if (!self)
                co_return;
            const std::optional<QString> path = co_await saveAttachment(*dialogs, self, meta.fileName, bytes);
            // A cancelled save dialog gives no path and shows no bar.
            if (path && self)
                TransientBar::show(self, [name = meta.fileName] { return savedText(name); });
        } catch (...) {
            if (self)
                showError(self, std::current_exception());
        }
    });
}

void AttachmentBox::saveMany()
{
    // An empty selection saves every attachment; either way the order follows m_attachments, not
    // the order of ticking.
    QList<AttachmentMeta> chosen;
    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        if (m_selected.isEmpty() || m_selected.contains(meta.partId))
            chosen.append(meta);
    }
    QPointer<AttachmentBox> self(this);
    const MessageRow row = m_row;
    FileDialogs *dialogs = &m_dialogs;
    launchOwned(this, [self, row, chosen, dialogs]() -> QCoro::Task<void> {
        const QString title = L10n::current().text(texts::viewAttachmentsFolder);
        const QString folder = co_await dialogs->folder(self, title);
        // Services are looked up only after the folder dialog, because the box may have been
        // deleted while it was open.
        UiServices *services = self ? UiServices::find(self) : nullptr;
        if (folder.isEmpty() || !services)
            co_return;
        MailboxService &mailbox = services->get<MailboxService>();
        // Set only once a folder is chosen; every path after this point reaches the setBusy(false)
        // at the end, since all fetch exceptions are caught below.
        self->setBusy(true);
        // Shared so that each write call and the bar's text function see the same counts, even
        // after this coroutine ends.
        auto outcome = std::make_shared<SaveOutcome>();
        SyncEngine::AttachmentCallback write = [folder, outcome](AttachmentMeta meta, QByteArray bytes) {
            return writeSaved(folder, std::move(meta), std::move(bytes), outcome);
        };
        std::exception_ptr failure;
        try {
            // A failure of the fetch as a whole ends here; single files that cannot be written do
            // not, because writeSaved records them in the outcome.
            co_await mailbox.fetchAttachments(row, chosen, write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self)
                showError(self, failure);
        } else {
            // Nothing is reported when no file was written or refused.
            if ((outcome->written > 0 || !outcome->failed.isEmpty()) && self)
                TransientBar::show(self, [outcome, folder] { return filesSavedText(*outcome, folder); });
            // The selection is cleared only when every write succeeded, so after a partial failure
            // the same boxes stay ticked.
            if (self && outcome->failed.isEmpty()) {
                self->m_selected.clear();
                const auto checks = self->findChildren<QCheckBox *>();
                for (QCheckBox *check : checks) {
                    // Blocking signals keeps each unticked box from calling setSelected;
                    // m_selected is already cleared, and setBusy(false) below relabels the button
                    // once.
                    const QSignalBlocker blocker(check);
                    check->setChecked(false);
                }
            }
        }
        if (self)
            self->setBusy(false);
    });
}

AttachmentName::AttachmentName(QWidget *parent) : QWidget(parent)
{
    // Height-for-width tells layouts to call heightForWidth, so the name can take a second line
    // when narrow.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(AppTheme::light().font(TextStyle::bodyMedium));
}

void AttachmentName::setParts(const QString &name, const QString &size)
{
    // Same parts leave the cached fit alone; new parts reset it with -1, a width no layout asks
    // for.
    if (name == m_name && size == m_size)
        return;
    m_name = name;
    m_size = size;
    m_fittedWidth = -1;
    setToolTip(name);
    // The two spaces keep name and size apart for screen readers.
    setAccessibleName(size.isEmpty() ? name : name + QStringLiteral("  ") + size);
    updateGeometry();
    update();
}

// Lays out the name, two no-break spaces and the size at the given width and counts the lines it
// takes. The size is drawn in a smaller font and muted colour through a format range starting
// right after the gap. Each line is placed one line-spacing of the widget's font below the last.
std::unique_ptr<QTextLayout> AttachmentName::layout(const QString &name, int width, int *lines) const
{
    const QString gap = m_size.isEmpty() ? QString() : QStringLiteral("\u00a0\u00a0");
    auto laid = std::make_unique<QTextLayout>(name + gap + m_size, font());
    QTextOption option;
    // A name with no spaces, such as a long hash, is broken anywhere rather than overflowing the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid->setTextOption(option);
    if (!m_size.isEmpty()) {
        QTextLayout::FormatRange small;
        small.start = int(name.size() + gap.size());
        small.length = int(m_size.size());
        small.format.setFont(AppTheme::light().font(TextStyle::bodySmall));
        small.format.setForeground(QColor::fromRgba(theme::kOnSurfaceVariant));
        laid->setFormats({small});
    }
    const QFontMetricsF metrics(font());
    qreal y = 0;
    *lines = 0;
    laid->beginLayout();
    for (QTextLine line = laid->createLine(); line.isValid(); line = laid->createLine()) {
        // A width of zero or less is raised to 1 so each line still gets a positive width.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        ++*lines;
    }
    laid->endLayout();
    return laid;
}

QString AttachmentName::fittedName(int width) const
{
    // The cache holds only the last width asked for, so a call for another width lays out again
    // and replaces it.
    if (width == m_fittedWidth)
        return m_fitted;
    int lines = 0;
    // If the full name with its size fits in two lines, it is used unshortened.
    layout(m_name, width, &lines);
    QString fitted = m_name;
    if (lines > 2) {
        // The longest start of the name that, with an ellipsis and the size, takes two lines.
        qsizetype low = 0;
        qsizetype high = m_name.size();
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            layout(m_name.left(mid) + u'…', width, &lines);
            if (lines <= 2)
                low = mid;
            else
                high = mid - 1;
        }
        // Stepping back over a lone high surrogate keeps the cut from splitting an emoji or any
        // other character outside the BMP.
        if (low > 0 && m_name[low - 1].isHighSurrogate())
            --low;
        // Trimming keeps a space from sitting before the ellipsis; with low at 0 only "…" is left.
        fitted = m_name.left(low).trimmed() + u'…';
    }
    m_fittedWidth = width;
    m_fitted = fitted;
    return fitted;
}

QString AttachmentName::shownText(int width) const
{
    const QString name = fittedName(width);
    // Uses ordinary spaces, while the layout uses no-break ones.
    return m_size.isEmpty() ? name : name + QStringLiteral("  ") + m_size;
}

int AttachmentName::heightForWidth(int width) const
{
    int lines = 0;
    layout(fittedName(width), width, &lines);
    // The height is the line count times the line spacing, at least one line, rounded up.
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * std::max(1, lines)));
}

QSize AttachmentName::sizeHint() const
{
    // The preferred width is the whole text on one line at unlimited width, and the height is
    // asked for at that width.
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(shownText(QWIDGETSIZE_MAX))));
    return QSize(width, heightForWidth(width));
}

QSize AttachmentName::minimumSizeHint() const
{
    // Room for a short name with its size on one line: narrower, the buttons go below the name
    // rather than the name breaking at every hyphen.
    return QSize(qMin(sizeHint().width(), kNameRoom), QFontMetrics(font()).lineSpacing());
}

void AttachmentName::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Sets the name's colour; the size keeps its own colour from the layout's format.
    painter.setPen(QColor::fromRgba(theme::kOnSurface));
    int lines = 0;
    // The layout is rebuilt at the current width on every paint; the cached fit avoids repeating
    // the search.
    const std::unique_ptr<QTextLayout> laid = layout(fittedName(width()), width(), &lines);
    laid->draw(&painter, QPointF(0, 0));
}

void AttachmentBox::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // On a language change every text is rebuilt, including the size strings and the save button's
    // label.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
