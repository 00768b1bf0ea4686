/*
 * Builds the status box: a frame painted as a rounded box in a tone's background colour, with an
 * optional mascot at the left and a column holding an icon beside a wrapping message, above an
 * optional flowing row of action buttons. MessageLabel breaks an over-long word with zero-width
 * spaces, so that no single word can push the box's least width past twelve average letters. A
 * NarrowFit filter on the frame watches its resizes and layout requests, sets its minimum width
 * and switches between the full form and a compact form without the mascot. setMessage and
 * showEvent both go through announce. MailErrorAlert and OfflineAlert fill the box with localized
 * text and set it again on each language change.
 */
#include "ui/common/status_alert.h"

#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "ui/common/button_wrap.h"
#include "ui/common/flow_layout.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// The room between the mascot and the column; NarrowFit adds the same amount when it sums the full
// form's width.
constexpr int kGap = 12;
// Between the icon and the message; with kIconSize it makes the 30 px indent.
constexpr int kIconGap = 10;
// The buttons stand under the message, not under the icon.
constexpr int kIndent = StatusAlert::kIconSize + kIconGap;

// The transparent background lets the rounded box that paintEvent fills show through behind the
// label.
QString colorRule(QRgb rgb)
{
    return QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgb(rgb).name());
}

// The button is made without a parent and is reparented once StatusAlert puts it in its button
// row. The handler checks run before calling it, so an empty function gives a button that does
// nothing when clicked.
QPushButton *actionButton(const QString &key, const QString &variant, std::function<void()> run)
{
    auto *button = new QPushButton;
    setKey(button, key);
    AppTheme::setVariant(button, variant);
    button->setFont(AppTheme::light().font(TextStyle::labelLarge));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [run = std::move(run)] {
        if (run)
            run();
    });
    return button;
}

// Always one outlined retry button, and a second, text-variant instructions button only when
// onInstructions is set. MailErrorAlert::retranslate tells them apart by the retry key, and any
// other button gets the instructions text.
QList<QAbstractButton *> mailErrorButtons(std::function<void()> onRetry, std::function<void()> onInstructions)
{
    QList<QAbstractButton *> buttons{
        actionButton(QStringLiteral("mailError.retry"), QStringLiteral("outlined"), std::move(onRetry))};
    if (onInstructions) {
        buttons.append(actionButton(QStringLiteral("mailError.instructions"), QStringLiteral("text"),
                                    std::move(onInstructions)));
    }
    return buttons;
}

// The message breaks a word that is wider than its line (a server's "[AUTHENTICATIONFAILED]")
// at the line's end, after a bracket or a stop where one is near, so that no single word sets the
// box's least width. Words that fit keep whole; the breaks are zero-width spaces in the shown text.
class MessageLabel final : public QLabel
{
public:
    // The first fit uses whatever contents width the label has now; resizeEvent fits again once
    // the layout gives it its real width.
    MessageLabel(const QString &text, QWidget *parent) : QLabel(parent) { setSource(text); }

    // The text as given, without the inserted zero-width spaces; StatusAlert::message returns
    // this.
    QString source() const { return m_source; }
    void setSource(const QString &text)
    {
        m_source = text;
        // Only the shown text carries the breaks, and m_source stays unbroken so that every later
        // fit starts again from the whole words.
        QLabel::setText(fitted(contentsRect().width()));
    }

    // The least width is the widest word, each word counted at no more than kWordCap average
    // letters. For example, with an average letter 7 px wide the cap is 84 px, so a 150 px word
    // counts as 84 and fitted breaks it instead. Whitespace runs are skipped, so an empty message
    // gives only the margins. The height is QLabel's own.
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        const int cap = kWordCap * metrics.averageCharWidth();
        int widest = 0;
        for (const QString &word : m_source.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, std::min(cap, metrics.horizontalAdvance(word)));
        const QMargins margins = contentsMargins();
        return {widest + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
    }

    // When the text fitted to this width is the text already shown, QLabel's own answer holds.
    // Otherwise the refitted text is measured with word wrap in a rect 1 << 20 px tall, so its
    // height is never cut off, and the vertical margins are added.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int room = width - margins.left() - margins.right();
        const QString text = fitted(room);
        if (text == this->text())
            return QLabel::heightForWidth(width);
        return fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text).height()
               + margins.top() + margins.bottom();
    }

protected:
    // Refits after the base class has taken the new size, and sets the text only when the fit
    // differs.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString text = fitted(contentsRect().width());
        if (text != this->text())
            QLabel::setText(text);
    }

private:
    // Below this many average letters a long word breaks rather than widening the box.
    static constexpr int kWordCap = 12;

    // True for punctuation and symbols such as ']', '.', ':' or '/'.
    static bool breaksAfter(QChar c)
    {
        return c.isPunct() || c.isSymbol();
    }

    // Whitespace is copied as it stands. Each run of non-space characters is a word, and while it
    // is wider than room its head is cut off and followed by a zero-width space. The head is at
    // least one character, so each pass shortens the word and the loop ends. Example with room
    // 100: if a 10-character head fits and its sixth character is ']' with a 55 px head, 55 * 2 >=
    // 100 and the break goes after that ']'. If that head were 40 px, 80 < 100 and the break stays
    // after the tenth character.
    QString fitted(int room) const
    {
        // With no width yet there is nothing to fit to, so the source is shown unbroken.
        if (room <= 0)
            return m_source;
        const QFontMetrics metrics = fontMetrics();
        QString out;
        out.reserve(m_source.size());
        qsizetype at = 0;
        while (at < m_source.size()) {
            if (m_source.at(at).isSpace()) {
                out += m_source.at(at++);
                continue;
            }
            qsizetype end = at;
            while (end < m_source.size() && !m_source.at(end).isSpace())
                ++end;
            QString word = m_source.mid(at, end - at);
            at = end;
            while (metrics.horizontalAdvance(word) > room) {
                // The longest head that fits; a break after a stop when it keeps half the line.
                qsizetype fits = 1;
                // Starts from one, so even a single character wider than the room is cut off on
                // its own.
                while (fits < word.size() && metrics.horizontalAdvance(word.left(fits + 1)) <= room)
                    ++fits;
                // Scans back from the fitting head's end, so the stop nearest the line's end wins;
                // stop > 1 keeps every head at least two characters long.
                for (qsizetype stop = fits; stop > 1; --stop) {
                    if (breaksAfter(word.at(stop - 1)) && metrics.horizontalAdvance(word.left(stop)) * 2 >= room) {
                        fits = stop;
                        break;
                    }
                }
                // A head ending on a high surrogate takes its low surrogate too, so a character
                // outside the basic plane is never split in two.
                if (fits > 0 && word.at(fits - 1).isHighSurrogate() && fits + 1 <= word.size())
                    ++fits;
                // The zero-width space gives word wrap a place to break here while adding no
                // visible mark.
                out += word.left(fits) + QChar(0x200B);
                word = word.mid(fits);
            }
            out += word;
        }
        return out;
    }

    // The unbroken text; the label's own text is always derived from it by fitted.
    QString m_source;
};

// Narrow, an alert drops its mascot and the buttons' indent under the message, so that neither a
// word of the message nor a button is cut: it keeps a minimum width of its compact form and
// switches between the forms as its width crosses the full form's minimum.
class NarrowFit final : public QObject
{
public:
    // Parented to the alert, so it is deleted with it. It fits once at once, so the minimum width
    // is set before the first layout pass.
    NarrowFit(QFrame *alert, QWidget *mascot, QLabel *message, QWidget *buttonRow, QList<QAbstractButton *> buttons)
        : QObject(alert), m_alert(alert), m_mascot(mascot), m_message(message), m_buttonRow(buttonRow),
          m_buttons(std::move(buttons))
    {
        alert->installEventFilter(this);
        fit();
    }

protected:
    // Returns false so the alert still handles its own resize and layout events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_alert && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            fit();
        return false;
    }

private:
    // Example: margins 16 + 16, message least width 84, so line = 30 + 84 = 114. With a widest
    // button of 120 and a least button of 90, compact = 32 + max(114, 90) = 146. With the 56 px
    // mascot, full = 32 + 68 + max(114, 150) = 250, so at 200 px the alert is narrow and the
    // mascot is hidden.
    void fit()
    {
        const QMargins margins = m_alert->layout()->contentsMargins();
        const int line = kIndent + m_message->minimumSizeHint().width();
        int widestButton = 0;
        // Narrower still, a button's text goes onto further lines.
        int leastButton = 0;
        // Narrow, the buttons begin under the icon, or just so far in that a text button's
        // text still lines up with the button above it.
        int outdent = 0;
        for (const QAbstractButton *button : std::as_const(m_buttons)) {
            const auto *push = qobject_cast<const QPushButton *>(button);
            widestButton = std::max(widestButton, push ? wholeButtonWidth(push) : button->sizeHint().width());
            leastButton = std::max(leastButton, push ? leastButtonWidth(push) : button->sizeHint().width());
            outdent = std::max(outdent, button->property("flowOutdent").toInt());
        }
        const int compact = margins.left() + margins.right() + std::max(line, leastButton);
        const int full = margins.left() + margins.right() + (m_mascot ? StatusAlert::kMascotSize + kGap : 0)
                         + std::max(line, m_buttonRow ? kIndent + widestButton : 0);
        // Set only when it differs, so that the fits run by the alert's own resize and layout
        // events leave an unchanged minimum alone.
        if (m_alert->minimumWidth() != compact)
            m_alert->setMinimumWidth(compact);
        const bool narrow = m_alert->width() < full;
        if (m_mascot && m_mascot->isHidden() != narrow)
            m_mascot->setHidden(narrow);
        if (m_buttonRow) {
            // Narrow, the buttons take the outdent only when the inner width holds it beside the
            // widest button; otherwise they start at the left edge. The wide form always keeps
            // kIndent.
            const bool roomToLineUp = m_alert->width() - margins.left() - margins.right() >= outdent + widestButton;
            const int indent = narrow ? (roomToLineUp ? outdent : 0) : kIndent;
            if (m_buttonRow->layout()->contentsMargins().left() != indent)
                m_buttonRow->layout()->setContentsMargins(indent, 0, 0, 0);
            // The width left for a button's text: the inner width less the indent and, in the wide
            // form, less the mascot column.
            const int room = m_alert->width() - margins.left() - margins.right() - indent
                             - (narrow || !m_mascot ? 0 : StatusAlert::kMascotSize + kGap);
            for (QAbstractButton *button : std::as_const(m_buttons)) {
                if (auto *push = qobject_cast<QPushButton *>(button))
                    fitButtonText(push, room);
            }
        }
    }
    // Watched through the event filter and also this object's parent.
    QFrame *m_alert;
    // Null when the alert has no pose.
    QWidget *m_mascot;
    QLabel *m_message;
    // Null when the alert has no actions; fit then changes only the minimum width and the mascot.
    QWidget *m_buttonRow;
    QList<QAbstractButton *> m_buttons;
};

} // namespace

// The outer margins of 16 px each side are the ones NarrowFit reads back from this layout.
StatusAlert::StatusAlert(const PnStatusTone &tone, IconName icon, const QString &message,
                         const QList<QAbstractButton *> &actions, std::optional<MascotPose> pose,
                         QWidget *parent)
    : QFrame(parent), m_tone(tone), m_actions(actions)
{
    setKey(this, QStringLiteral("status.alert"));
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(kGap);
    // The mascot exists only with a pose; it sits at the top and takes no stretch.
    if (pose) {
        m_mascot = new Mascot(*pose, kMascotSize, tone.backgroundColor(), this);
        outer->addWidget(m_mascot, 0, Qt::AlignTop);
    }

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The stretch of 1 gives the column all the free width beside the mascot.
    outer->addLayout(column, 1);

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kIconGap);
    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("status.alert.icon"));
    iconLabel->setFixedSize(kIconSize, kIconSize);
    iconLabel->setPixmap(appIcon(icon, tone.accentColor())
                             .pixmap(QSize(kIconSize, kIconSize), qApp->devicePixelRatio()));
    // The icon gets an empty accessible name; the message reaches assistive technology through the
    // alert's own name.
    iconLabel->setAccessibleName(QString());
    // The icon's top meets the first line's text: body medium lines are a little taller.
    auto *iconBox = new QVBoxLayout;
    iconBox->setContentsMargins(0, 1, 0, 0);
    iconBox->addWidget(iconLabel);
    // The stretch keeps the icon at the top when the message wraps onto several lines.
    iconBox->addStretch(1);
    line->addLayout(iconBox);

    m_message = new MessageLabel(message, this);
    m_message->setObjectName(QStringLiteral("status.alert.message"));
    m_message->setWordWrap(true);
    // Plain text shows the message exactly as given, with no markup parsed.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(AppTheme::light().font(TextStyle::bodyMedium));
    m_message->setStyleSheet(colorRule(tone.foreground));
    // A wrapping label's height follows its width; a fresh size policy would drop that.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_message->setSizePolicy(policy);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(m_message, 1);
    column->addLayout(line);

    // The button row exists only when there are actions, so buttonRow stays null without them.
    if (!actions.isEmpty()) {
        m_buttonRow = new QWidget(this);
        m_buttonRow->setObjectName(QStringLiteral("status.alert.actions"));
        auto *flow = new FlowLayout(m_buttonRow, 8, 8);
        flow->setStackWhenWrapped(true);
        // Under the message, not under the icon.
        flow->setContentsMargins(kIconSize + kIconGap, 0, 0, 0);
        for (QAbstractButton *button : actions) {
            if (button->property("variant").toString() == QLatin1String("text"))
                outdentTextButton(button);
            flow->addWidget(button);
        }
        column->addWidget(m_buttonRow);
    }
    // Owned by the alert through its QObject parent. It is made last because fit reads the
    // finished layout's margins and the message's size hint.
    new NarrowFit(this, m_mascot, m_message, m_buttonRow, actions);
    setAccessibleName(message);
}

// The cast holds because the constructor always makes m_message a MessageLabel; this returns the
// text without the inserted breaks.
QString StatusAlert::message() const
{
    return static_cast<MessageLabel *>(m_message)->source();
}

// An unchanged text returns early, so it is not announced again. A hidden box updates its name and
// is announced when it is next shown.
void StatusAlert::setMessage(const QString &message)
{
    auto *label = static_cast<MessageLabel *>(m_message);
    if (message == label->source())
        return;
    label->setSource(message);
    setAccessibleName(message);
    if (isVisible())
        announce();
}

// Each call sends an Alert event for the box and emits announced.
void StatusAlert::announce()
{
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    Q_EMIT announced();
}

// Every show announces, the first one included.
void StatusAlert::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    announce();
}

// No frame is drawn: only the rounded box in the tone's background, which the children's
// transparent backgrounds leave visible.
void StatusAlert::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(box, m_tone.backgroundColor());
}

// The message and buttons are built before the base constructor runs. retranslate then gives the
// buttons their texts, which actionButton leaves empty, and its setMessage returns early because
// the text is unchanged, so construction does not announce.
MailErrorAlert::MailErrorAlert(MailErrorKind kind, bool appPassword, std::function<void()> onRetry,
                               std::function<void()> onInstructions, QWidget *parent)
    : StatusAlert(PnStatusTone::error(), IconName::errorOutline,
                  mailErrorText(L10n::current(), kind, appPassword),
                  mailErrorButtons(std::move(onRetry), std::move(onInstructions)), MascotPose::error,
                  parent),
      m_kind(kind), m_appPassword(appPassword)
{
    retranslate();
}

void MailErrorAlert::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    setMessage(mailErrorText(l10n, m_kind, m_appPassword));
    // The retry key selects the "Try again" text, and any other button gets "Open instructions".
    for (QAbstractButton *button : actions()) {
        if (button->objectName() == QLatin1String("mailError.retry"))
            button->setText(l10n.text(texts::tryAgain));
        else
            button->setText(l10n.text(texts::openInstructions));
    }
}

void MailErrorAlert::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    StatusAlert::changeEvent(event);
}

// No actions and no pose, so there is no button row or mascot, and NarrowFit works with both null.
OfflineAlert::OfflineAlert(QWidget *parent)
    : StatusAlert(PnStatusTone::neutral(), IconName::cloudOff, L10n::current().text(texts::offlineNotice),
                  {}, std::nullopt, parent)
{
}

// A language change resets the notice, which setMessage announces when the box is visible.
void OfflineAlert::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setMessage(L10n::current().text(texts::offlineNotice));
    StatusAlert::changeEvent(event);
}

} // namespace pelnor
