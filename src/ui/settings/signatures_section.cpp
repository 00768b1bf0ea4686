/*
 * Shows the signatures kept in AppSettings as rows that can be edited, and provides the dialog
 * used to add or edit one. The section copies the list and the default id into m_shown and
 * m_shownDefault, and rebuild() recreates every row from those copies. follow() refreshes the
 * copies on AppSettings' changed signal only when they differ. The star, pencil, bin and Add
 * buttons never touch the rows: they write to AppSettings, directly or after a detached coroutine
 * has awaited a SignatureDialog or a confirmation. ClampedText, CheckText and FittingScrollArea
 * make wrapped text report its real height, so rows and the dialog get the size they need.
 */
#include "ui/settings/signatures_section.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "l10n/settings_texts.h"
#include "l10n/ui_texts.h"
#include "settings/app_settings.h"
#include "settings/signature_title.h"
#include "ui/common/button_wrap.h"
#include "ui/common/dialogs.h"
#include "ui/common/elided_label.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/side_by_side.h"
#include "ui/theme/app_theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

namespace pelnor {

namespace {

// Both the content's maximum width and the width sizeHint asks for, so the dialog is this wide
// only where the window has room.
constexpr int kDialogWidth = 440;
// Bounds, in lines, for the text field's height in fitText: a 5-line text gets 5 lines, a 12-line
// text gets 8 and scrolls.
constexpr int kTextMinLines = 3;
constexpr int kTextMaxLines = 8;
// Lines of signature text shown in each row before the ellipsis.
constexpr int kPreviewLines = 3;
// A row's text narrower than this takes the row's buttons below it.
constexpr int kRowTextLeast = 140;

// Wrapped text of at most a few lines, the last one cut with an ellipsis when more follows.
class ClampedText final : public QWidget
{
public:
    ClampedText(const QString &text, int maxLines, QWidget *parent)
        : QWidget(parent), m_text(text), m_maxLines(maxLines)
    {
        // QTextLayout breaks lines at U+2028 but not at '\n', so typed newlines become separators;
        // the accessible name keeps the text as given.
        m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // Height-for-width lets a layout ask heightForWidth for the height at the width it offers.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // One line spacing per drawn line, so at most m_maxLines tall; empty text gives 0. For
        // example, 3 lines at a spacing of 17 give 51.
        return static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing();
    }
    // Height as laid out at a notional width of 200.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const int spacing = fontMetrics().lineSpacing();
        // The first baseline sits at the font's ascent and each later line one spacing lower,
        // matching heightForWidth.
        int y = fontMetrics().ascent();
        for (const QString &line : lines(width())) {
            painter.drawText(0, y, line);
            y += spacing;
        }
    }

private:
    // The lines as drawn at the width.
    QStringList lines(int width) const
    {
        QStringList out;
        // Empty text or no width yields no lines, so the widget is 0 tall and paints nothing.
        if (m_text.isEmpty() || width <= 0)
            return out;
        QTextLayout layout(m_text, font());
        QTextOption option;
        // A word longer than the width is broken mid-word rather than overflowing.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before textStart and textLength are read, since it decides
            // where the line ends.
            line.setLineWidth(width);
            QString current = m_text.mid(line.textStart(), line.textLength());
            // The separator that ended the line is part of its text and is not drawn.
            current.remove(QChar::LineSeparator);
            const int end = line.textStart() + line.textLength();
            // On the last allowed line, with non-blank text beyond it: with 3 lines, the third
            // becomes an ellipsis line. Trailing whitespace alone does not count as more.
            if (out.size() == m_maxLines - 1 && !m_text.mid(end).trimmed().isEmpty()) {
                // More follows: the last line ends in an ellipsis.
                out.append(fontMetrics().elidedText(current.trimmed() + QChar(0x2026),
                                                    Qt::ElideRight, width));
                break;
            }
            out.append(current);
            // Stops when the last allowed line is also where the text ends, with no ellipsis.
            if (out.size() == m_maxLines)
                break;
        }
        layout.endLayout();
        return out;
    }

    QString m_text;
    int m_maxLines;
};

// The text of a check box, wrapping where the box's own text would not; a click on it flips the
// box as a click on the box's text does.
class CheckText final : public QLabel
{
public:
    CheckText(QCheckBox *box, QWidget *parent) : QLabel(parent), m_box(box)
    {
        setWordWrap(true);
        // As buddy, the label's mnemonic moves focus to the box.
        setBuddy(box);
        setCursor(Qt::PointingHandCursor);
    }

    // Its height follows its width; the height of its narrowest form (a line per word, or per
    // character in Chinese) would make the dialog scroll what fits.
    QSize minimumSizeHint() const override
    {
        // heightForWidth at an unlimited width is the height of the fewest lines, one for text
        // without newlines.
        return {QLabel::minimumSizeHint().width(), heightForWidth(QWIDGETSIZE_MAX)};
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left release inside the label flips the box, and only while the box is enabled;
        // releasing outside cancels, as on a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_box->isEnabled())
            m_box->click();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox *m_box;
};

// The dialog's scrolled content asks for the height its wrapped texts take at the width it is
// given, so that the dialog is made tall enough where it can be and scrolls only where it
// cannot.
class FittingScrollArea final : public QScrollArea
{
public:
    explicit FittingScrollArea(QWidget *parent) : QScrollArea(parent) {}

    // Only with content is there a height to report.
    bool hasHeightForWidth() const override { return widget() != nullptr; }
    int heightForWidth(int width) const override
    {
        if (!widget())
            return -1;
        // Frame on both sides. With NoFrame, as the dialog sets, frame is 0 and content is asked
        // at the full width.
        const int frame = 2 * frameWidth();
        const int content = widget()->heightForWidth(width - frame);
        // Content without height-for-width returns a negative value; its sizeHint height is used
        // then.
        return (content >= 0 ? content : widget()->sizeHint().height()) + frame;
    }
    QSize sizeHint() const override
    {
        const QSize hint = QScrollArea::sizeHint();
        // Keeps the base width but takes the height the wrapped content needs at that width.
        return {hint.width(), heightForWidth(hint.width())};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content's texts changed their height: the dialog's layout asks again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// Fixed size keeps the chip at its text's width beside the title. Its text is read once, so a
// language change needs the rows rebuilt.
QLabel *defaultChip(QWidget *parent)
{
    auto *chip = new QLabel(L10n::current().text(texts::settingsSignatureDefault), parent);
    chip->setFont(AppTheme::light().font(TextStyle::labelSmall));
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px;"
                                       " padding: 2px 8px; }")
                            .arg(QColor::fromRgba(theme::kPrimaryContainer).name(),
                                 QColor::fromRgba(theme::kSecondary).name()));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// Sets the field's height to exactly the given number of lines plus margins, frame, document
// margin on both sides and a further 8 pixels. For example, 3 lines at spacing 18, no contents
// margins, frame width 1 and document margin 4 give 54+0+2+8+8 = 72.
void setPlainTextHeight(QPlainTextEdit *edit, int lines)
{
    const QMargins margins = edit->contentsMargins();
    const int frame = 2 * edit->frameWidth();
    const int documentMargin = static_cast<int>(2 * edit->document()->documentMargin());
    edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + margins.top()
                         + margins.bottom() + frame + documentMargin + 8);
}

} // namespace

// The dialog.

SignatureDialog::SignatureDialog(const std::optional<MailSignature> &signature, bool isDefault,
                                 QWidget *parent)
    : QDialog(parent), m_isNew(!signature)
{
    const AppTheme &theme = AppTheme::light();
    setObjectName(QStringLiteral("signatures.dialog"));
    // Blocks input only to the parent window while open.
    setWindowModality(Qt::WindowModal);
    applyDialogFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 16);
    outer->setSpacing(12);

    auto *scroll = new FittingScrollArea(this);
    // The content is resized to the viewport's width, so the labels wrap instead of widening.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar, content wider than the viewport would be cut, so it must
    // wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    // 440 wide where there is room; narrower windows get a narrower dialog rather than a cut one.
    content->setMaximumWidth(kDialogWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(8);

    m_title = new QLabel(content);
    m_title->setWordWrap(true);
    theme.applyStyle(m_title, TextStyle::titleLarge);
    column->addWidget(m_title);
    column->addSpacing(8);

    m_nameLabel = new QLabel(content);
    theme.applyStyle(m_nameLabel, TextStyle::labelMedium);
    column->addWidget(m_nameLabel);
    m_name = new QLineEdit(content);
    setKey(m_name, QStringLiteral("signatures.name"));
    m_name->setFont(theme.font(TextStyle::bodyLarge));
    // A new signature starts with an empty name and text.
    m_name->setText(signature ? signature->name() : QString());
    m_nameLabel->setBuddy(m_name);
    column->addWidget(m_name);
    column->addSpacing(4);

    m_textLabel = new QLabel(content);
    theme.applyStyle(m_textLabel, TextStyle::labelMedium);
    column->addWidget(m_textLabel);
    m_text = new QPlainTextEdit(content);
    setKey(m_text, QStringLiteral("signatures.text"));
    m_text->setFont(theme.font(TextStyle::bodyLarge));
    // Tab moves to the next control instead of typing a tab into the signature.
    m_text->setTabChangesFocus(true);
    m_text->setPlainText(signature ? signature->text() : QString());
    m_textLabel->setBuddy(m_text);
    column->addWidget(m_text);

    auto *defaultLine = new QHBoxLayout;
    defaultLine->setSpacing(4);
    m_makeDefault = new QCheckBox(content);
    setKey(m_makeDefault, QStringLiteral("signatures.makeDefault"));
    m_makeDefault->setChecked(isDefault);
    m_makeDefaultText = new CheckText(m_makeDefault, content);
    m_makeDefaultText->setObjectName(QStringLiteral("signatures.makeDefaultText"));
    theme.applyStyle(m_makeDefaultText, TextStyle::bodyMedium);
    // The box stands at the middle of the text's first line.
    auto *boxColumn = new QVBoxLayout;
    boxColumn->addSpacing(qMax(0, (m_makeDefaultText->fontMetrics().height()
                                   - m_makeDefault->sizeHint().height()) / 2));
    boxColumn->addWidget(m_makeDefault);
    // Stretch keeps the box at the top when the text wraps onto more lines.
    boxColumn->addStretch(1);
    defaultLine->addLayout(boxColumn);
    defaultLine->addWidget(m_makeDefaultText, 1);
    column->addLayout(defaultLine);
    // Extra height goes below the fields, not between them.
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->setMinimumWidth(240);
    outer->addWidget(scroll, 1);

    m_cancel = new QPushButton;
    setKey(m_cancel, QStringLiteral("signatures.cancel"));
    m_cancel->setFont(theme.font(TextStyle::labelLarge));
    AppTheme::setVariant(m_cancel, QStringLiteral("text"));
    // Without auto-default, Enter in a field presses Save rather than Cancel.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton;
    setKey(m_save, QStringLiteral("signatures.save"));
    m_save->setFont(theme.font(TextStyle::labelLarge));
    AppTheme::setVariant(m_save, QStringLiteral("filled"));
    m_save->setDefault(true);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addWidget(makeDialogButtonRow(this, {m_cancel, m_save}));
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts only while Save is enabled, that is, while the text is not blank.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_save->isEnabled())
            accept();
    });
    // Each edit re-checks for blank text and refits the field's height.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_save->setEnabled(!m_text->toPlainText().trimmed().isEmpty());
        fitText();
    });
    // setPlainText ran before this connection existed, so the initial state is set here.
    m_save->setEnabled(!m_text->toPlainText().trimmed().isEmpty());
    retranslate();
    fitText();
}

QSize SignatureDialog::sizeHint() const
{
    // Width fixed at 440; height from the layout, so with FittingScrollArea it covers the wrapped
    // content.
    return {kDialogWidth, QDialog::sizeHint().height()};
}

SignatureForm SignatureDialog::form() const
{
    // Name and text are returned untrimmed.
    return {m_name->text(), m_text->toPlainText(), m_makeDefault->isChecked()};
}

void SignatureDialog::fitText()
{
    // Three lines at least, eight at most; beyond that the field scrolls.
    int lines = 0;
    // Counts visual lines: a block wrapped into 3 lines counts 3; one not laid out, or with no
    // lines, counts 1. An empty document gives 1, raised to 3.
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    setPlainTextHeight(m_text, qBound(kTextMinLines, lines, kTextMaxLines));
}

void SignatureDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the name field each time the dialog is shown.
    m_name->setFocus();
    // Fitted again once shown, since wrapped line counts depend on the width the text is laid out
    // at.
    fitText();
}

void SignatureDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void SignatureDialog::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    // Fixed at construction: "Add" for a new signature, "Edit" otherwise.
    const QString title = l10n.text(m_isNew ? texts::settingsAddSignature : texts::settingsEdit);
    setWindowTitle(title);
    m_title->setText(title);
    m_nameLabel->setText(l10n.text(texts::settingsSignatureName));
    m_name->setAccessibleName(l10n.text(texts::settingsSignatureName));
    m_textLabel->setText(l10n.text(texts::settingsSignatureText));
    m_text->setAccessibleName(l10n.text(texts::settingsSignatureText));
    m_makeDefaultText->setText(l10n.text(texts::settingsUseByDefault));
    m_makeDefault->setAccessibleName(l10n.text(texts::settingsUseByDefault));
    m_cancel->setText(l10n.text(texts::cancel));
    m_save->setText(l10n.text(texts::settingsSave));
}

// The section.

SignaturesSection::SignaturesSection(AppSettings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    const AppTheme &theme = AppTheme::light();
    setObjectName(QStringLiteral("signatures.section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_empty = new QLabel(this);
    setKey(m_empty, QStringLiteral("signatures.empty"));
    m_empty->setWordWrap(true);
    theme.applyStyle(m_empty, TextStyle::bodyMedium);
    // Only the empty-list note gets the muted colour, through its palette.
    QPalette muted = m_empty->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(theme::kOnSurfaceVariant));
    m_empty->setPalette(muted);
    column->addWidget(m_empty);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    m_add = new QPushButton(this);
    setKey(m_add, QStringLiteral("signatures.add"));
    m_add->setFont(theme.font(TextStyle::labelLarge));
    m_add->setIcon(appIcon(IconName::add, QColor::fromRgba(theme::kSecondary)));
    AppTheme::setVariant(m_add, QStringLiteral("outlined"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        // A missing signature makes edit add one. The coroutine runs detached so the click returns
        // at once; the QPointer lets it notice the section's deletion.
        detach(edit(QPointer<SignaturesSection>(this), std::nullopt));
    });
    column->addWidget(m_add, 0, Qt::AlignLeft);
    m_add->setText(L10n::current().text(texts::settingsAddSignature));
    fitAddButton();
    m_empty->setText(L10n::current().text(texts::settingsSignaturesEmpty));
    // Connected before the copies are taken, so a change made after copying still reaches follow.
    connect(&m_settings, &AppSettings::changed, this, &SignaturesSection::follow);
    m_shown = m_settings.signatures();
    m_shownDefault = m_settings.defaultSignatureId();
    rebuild();
}

void SignaturesSection::follow()
{
    // When neither the list nor the default changed, other settings' changes leave the rows and
    // their buttons untouched.
    if (m_settings.signatures() == m_shown && m_settings.defaultSignatureId() == m_shownDefault)
        return;
    m_shown = m_settings.signatures();
    m_shownDefault = m_settings.defaultSignatureId();
    rebuild();
}

void SignaturesSection::rebuild()
{
    // The old rows may be inside their own click: they leave the tree now and go later.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            // Leaving the parent removes the row from the window now; deleteLater frees it only
            // once control returns to the event loop.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // Frees only the layout item; its widget was handed to deleteLater above.
        delete item;
    }
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    const QColor iconColor = QColor::fromRgba(theme::kSecondary);
    // The empty note shows only when there are no signatures.
    m_empty->setVisible(m_shown.isEmpty());
    for (const MailSignature &signature : std::as_const(m_shown)) {
        // The id is copied so the button lambdas keep it after the signature list changes.
        const QString id = signature.id();
        const bool isDefault = m_shownDefault == id;
        auto *row = new QFrame(this);
        setKey(row, QStringLiteral("signatures.item.") + id);
        auto *line = new QVBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        auto *textBox = new QWidget;
        auto *texts = new QVBoxLayout(textBox);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        auto *title = new ElidedLabel(signatureTitle(l10n, signature), textBox);
        title->setObjectName(QStringLiteral("signatures.title.") + id);
        theme.applyStyle(title, TextStyle::titleSmall);
        // Its own width, so that the chip follows it; less only when the row is short of room.
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        titleLine->addWidget(title);
        if (isDefault) {
            QLabel *chip = defaultChip(textBox);
            chip->setObjectName(QStringLiteral("signatures.defaultChip.") + id);
            titleLine->addWidget(chip);
        }
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        auto *preview = new ClampedText(signature.text(), kPreviewLines, textBox);
        preview->setObjectName(QStringLiteral("signatures.preview.") + id);
        theme.applyStyle(preview, TextStyle::bodyMedium);
        // The text column never gets narrower than kRowTextLeast.
        preview->setMinimumWidth(kRowTextLeast);
        texts->addWidget(preview);

        auto *buttons = new QWidget;
        auto *buttonLine = new QHBoxLayout(buttons);
        buttonLine->setContentsMargins(0, 0, 0, 0);
        buttonLine->setSpacing(4);
        // A filled star marks the current default; clicking either form toggles it.
        auto *star = new IconButton(isDefault ? IconName::star : IconName::starOutline,
                                    l10n.text(texts::settingsUseByDefault), iconColor, buttons);
        setKey(star, QStringLiteral("signatures.default.") + id);
        // The star shows the default only by its icon, and the rows are rebuilt when the default
        // changes.
        star->setCheckable(false);
        connect(star, &IconButton::clicked, this, [this, id] { toggleDefault(id); });
        auto *pencil = new IconButton(IconName::edit, l10n.text(texts::settingsEdit), iconColor, buttons);
        setKey(pencil, QStringLiteral("signatures.edit.") + id);
        // The signature is captured by value, so edit gets the row's values even if the rows are
        // rebuilt meanwhile.
        connect(pencil, &IconButton::clicked, this, [this, signature] {
            detach(edit(QPointer<SignaturesSection>(this), signature));
        });
        auto *bin = new IconButton(IconName::trash, l10n.text(texts::settingsRemove), iconColor, buttons);
        setKey(bin, QStringLiteral("signatures.delete.") + id);
        connect(bin, &IconButton::clicked, this, [this, signature] {
            detach(remove(QPointer<SignaturesSection>(this), signature));
        });
        for (IconButton *button : {star, pencil, bin})
            buttonLine->addWidget(button, 0, Qt::AlignTop);
        line->addWidget(new SideBySide(textBox, buttons, 4, row));
        m_rows->addWidget(row);
    }
}

void SignaturesSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitAddButton();
}

void SignaturesSection::fitAddButton()
{
    // "Add a signature" breaks onto two lines in a card narrower than the button.
    m_add->setMinimumWidth(leastButtonWidth(m_add));
    if (width() > 0)
        fitButtonText(m_add, width());
}

void SignaturesSection::toggleDefault(const QString &id)
{
    // Clicking the default's star clears the default; any other star makes its signature the
    // default.
    if (m_settings.defaultSignatureId() == id)
        m_settings.setDefaultSignatureId(std::nullopt);
    else
        m_settings.setDefaultSignatureId(id);
}

QCoro::Task<void> SignaturesSection::edit(QPointer<SignaturesSection> section,
                                          std::optional<MailSignature> signature)
{
    // A section destroyed before the coroutine starts means nothing to do.
    if (!section)
        co_return;
    // Checked at open only when editing the signature that is the current default.
    const bool isDefault =
        signature && section->m_settings.defaultSignatureId() == signature->id();
    // It belongs to the window, as every dialog does, and goes away with the section.
    auto *dialog = new SignatureDialog(signature, isDefault, section->window());
    // Deleted on close; and if the section is destroyed while it is open, the dialog is deleted
    // too.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(section, &QObject::destroyed, dialog, &QObject::deleteLater);
    // Shared between the accepted handler and the coroutine. The form is read at accept, before
    // the dialog closes and deletes itself.
    auto form = std::make_shared<std::optional<SignatureForm>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, form] { *form = dialog->form(); });
    const int code = co_await openAndWait(dialog);
    // Nothing is written if the section went away, the dialog was cancelled or no form was taken.
    if (!section || code != QDialog::Accepted || !*form)
        co_return;
    AppSettings &settings = section->m_settings;
    const SignatureForm &result = **form;
    if (!signature) {
        // A new signature is added with its default flag in a single call.
        settings.addSignature(result.name, result.text, result.makeDefault);
        co_return;
    }
    const QString id = signature->id();
    // Name and text are updated by the id captured when the dialog opened.
    settings.updateSignature(id, result.name, result.text);
    // Checked makes it the default. Unchecked clears the default only if this signature held it;
    // another signature's default is kept.
    if (result.makeDefault)
        settings.setDefaultSignatureId(id);
    else if (settings.defaultSignatureId() == id)
        settings.setDefaultSignatureId(std::nullopt);
}

QCoro::Task<void> SignaturesSection::remove(QPointer<SignaturesSection> section,
                                            MailSignature signature)
{
    if (!section)
        co_return;
    const AppLocalizations &l10n = L10n::current();
    // The confirmation title names the signature through the "title" placeholder.
    const QString title = l10n.text(texts::settingsDeleteSignature,
                                    {{QStringLiteral("title"), signatureTitle(l10n, signature)}});
    const bool confirmed = co_await confirm(section, title,
                                            l10n.text(texts::settingsDeleteSignatureText),
                                            l10n.text(texts::settingsRemove),
                                            QStringLiteral("signatures.confirmDelete"), true);
    // The section may have gone while the confirmation was open.
    if (!confirmed || !section)
        co_return;
    // Removal is by the id captured when the bin was clicked.
    section->m_settings.removeSignature(signature.id());
}

void SignaturesSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    const AppLocalizations &l10n = L10n::current();
    m_empty->setText(l10n.text(texts::settingsSignaturesEmpty));
    m_add->setText(l10n.text(texts::settingsAddSignature));
    fitAddButton();
    // Rows are rebuilt because titles, chips and button tooltips take their text only at build
    // time.
    rebuild();
}

} // namespace pelnor
