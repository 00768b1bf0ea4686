/*
 * Builds the program's themed dialogs and lets coroutines await them without a nested event loop.
 * makeDialog assembles a frameless see-through QDialog with a heading, a content layout and a
 * button row from makeDialogButtonRow, and applyDialogFrame has RoundedSurface paint its rounded
 * surface. openAndWait turns the dialog's finished or destroyed signal into one done signal from
 * DialogWaiter and awaits it. confirm puts these together: it fills the content with a wrapped
 * text, wires the accept button and awaits the result.
 */
#include "ui/common/dialogs.h"

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/flow_layout.h"
#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QCoroSignal>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace pelnor {

namespace {

// Reports a dialog's end once: finished passes its code, destruction passes Rejected, and
// whichever fires first wins.
class DialogWaiter final : public QObject
{
    Q_OBJECT
public:
    explicit DialogWaiter(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, [this](int code) { end(code); });
        connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
    }
    void end(int code)
    {
        // A dialog closed with WA_DeleteOnClose emits finished and is destroyed afterwards; the
        // flag keeps the second from emitting done again.
        if (m_ended)
            return;
        m_ended = true;
        Q_EMIT done(code);
    }
Q_SIGNALS:
    void done(int code);

private:
    bool m_ended = false;
};

// Paints a see-through dialog's surface: the theme's card corners and a thin outline.
class RoundedSurface final : public QObject
{
public:
    explicit RoundedSurface(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
            painter.setBrush(QColor::fromRgba(theme::kSurface));
            // Inset by half a pixel so the 1-px outline lies on whole pixels inside the widget
            // instead of being cut in half at its edges.
            painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kCardRadius,
                                    theme::kCardRadius);
        }
        // Returning false passes the paint event on to the dialog after the surface is drawn.
        return false;
    }
};

// A dialog's wrapped text: 280 wide where the window has room, narrower in a narrow one.
class DialogText final : public QLabel
{
public:
    DialogText(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override
    {
        QSize hint = QLabel::sizeHint();
        // A hint narrower than 280 is widened to 280 with the height the text needs there; a wider
        // hint stays, and the Preferred policy still lets the layout shrink it.
        if (hint.width() < kPreferredWidth)
            hint = {kPreferredWidth, heightForWidth(kPreferredWidth)};
        return hint;
    }

private:
    static constexpr int kPreferredWidth = 280;
};

} // namespace

void applyDialogFrame(QDialog *dialog)
{
    // A system frame has its own corners (square, or 8 px on Windows 11); the theme's 24-px
    // corners need a frameless, see-through window that paints its own rounded surface.
    dialog->setWindowFlag(Qt::FramelessWindowHint, true);
    dialog->setAttribute(Qt::WA_TranslucentBackground, true);
    // The filter is a child of the dialog, so it is deleted with it.
    dialog->installEventFilter(new RoundedSurface(dialog));
}

DialogParts makeDialog(QWidget *context, const QString &objectName, const QString &title,
                       const QString &acceptLabel, const QString &acceptVariant)
{
    const AppTheme &theme = AppTheme::light();
    // A child of the context's top-level window, so window modality applies to that window.
    auto *dialog = new QDialog(context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    applyDialogFrame(dialog);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    heading->setWordWrap(true);
    theme.applyStyle(heading, TextStyle::titleLarge);
    column->addWidget(heading);
    auto *content = new QVBoxLayout;
    content->setSpacing(16);
    column->addLayout(content);
    auto *cancel = new QPushButton(L10n::current().text(texts::cancel));
    cancel->setFont(theme.font(TextStyle::labelLarge));
    AppTheme::setVariant(cancel, QStringLiteral("text"));
    auto *accept = new QPushButton(acceptLabel);
    accept->setFont(theme.font(TextStyle::labelLarge));
    AppTheme::setVariant(accept, acceptVariant);
    // The buttons are made without a parent; the row takes them as children.
    QWidget *buttonRow = makeDialogButtonRow(dialog, {cancel, accept});
    column->addWidget(buttonRow);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->setMaximumWidth(520);
    return {dialog, heading, content, cancel, accept};
}

QWidget *makeDialogButtonRow(QWidget *parent, const QList<QPushButton *> &buttons)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("dialog.buttons"));
    auto *line = new FlowLayout(row, 8, 8);
    line->setContentsMargins(0, 0, 0, 0);
    line->setStackWhenWrapped(true);
    line->setAlignment(Qt::AlignRight);
    for (QPushButton *button : buttons) {
        button->setParent(row);
        line->addWidget(button);
    }
    return row;
}

QCoro::Task<int> openAndWait(QDialog *dialog)
{
    // The waiter belongs to the coroutine frame, not the dialog, so it survives the dialog's
    // deletion and can still report Rejected; it is connected before open() so no end is missed.
    auto waiter = std::make_unique<DialogWaiter>(dialog);
    dialog->open();
    const int code = co_await qCoro(waiter.get(), &DialogWaiter::done);
    co_return code;
}

QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString confirmLabel,
                          QString key, bool destructive)
{
    // Without a context there is no window to host the dialog, so it counts as not confirmed.
    if (!context)
        co_return false;
    const DialogParts parts =
        makeDialog(context, QStringLiteral("confirm.dialog"), title, confirmLabel,
                   destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
    parts.heading->setObjectName(QStringLiteral("confirm.title"));
    auto *body = new DialogText(text, parts.dialog);
    body->setObjectName(QStringLiteral("confirm.text"));
    AppTheme::light().applyStyle(body, TextStyle::bodyMedium);
    parts.content->addWidget(body);
    setKey(parts.cancel, QStringLiteral("confirm.cancel"));
    setKey(parts.accept, key);
    QObject::connect(parts.accept, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    // Enter confirms; a button reached with Tab takes Enter for itself.
    parts.accept->setDefault(true);
    parts.accept->setFocus();
    const int code = co_await openAndWait(parts.dialog);
    co_return code == QDialog::Accepted;
}

} // namespace pelnor

#include "dialogs.moc"
