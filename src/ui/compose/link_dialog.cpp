#include "ui/compose/link_dialog.h"

#include "l10n/format_texts.h"
#include "l10n/l10n.h"
#include "ui/common/dialogs.h"
#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

#include <memory>

namespace pelnor {

namespace {

// The width the dialog asks for; a narrower window gets a narrower dialog.
constexpr int kPreferredWidth = 360;
constexpr int kWindowMargin = 8;

QBoxLayout *layoutHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return qobject_cast<QBoxLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout *found = layoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

// "Remove link" stands first in the row of buttons while the three fit beside each other, and
// on a line of its own above them in a dialog too narrow for that, so no button is cut.
class RemoveButtonPlace final : public QObject
{
public:
    RemoveButtonPlace(QDialog *dialog, QPushButton *remove, QBoxLayout *row)
        : QObject(dialog), m_dialog(dialog), m_remove(remove), m_row(row), m_own(new QHBoxLayout)
    {
        auto *column = qobject_cast<QBoxLayout *>(dialog->layout());
        column->insertLayout(column->indexOf(row), m_own);
        m_own->setContentsMargins(0, 0, 0, 0);
        m_row->insertWidget(0, remove);
        const QMargins margins = column->contentsMargins();
        m_frame = margins.left() + margins.right();
        // Its narrow form is the dialog's least width; the layout alone would hold it at the wide one.
        dialog->setMinimumWidth(m_frame + std::max(rowWidth(false), remove->sizeHint().width()));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    // The buttons of the row beside each other, with or without "Remove link".
    int rowWidth(bool withRemove) const
    {
        int width = withRemove ? m_remove->sizeHint().width() : 0;
        int shown = withRemove ? 1 : 0;
        for (int i = 0; i < m_row->count(); ++i) {
            QWidget *button = m_row->itemAt(i)->widget();
            if (!button || button == m_remove)
                continue;
            width += button->sizeHint().width();
            ++shown;
        }
        return width + std::max(0, shown - 1) * m_row->spacing();
    }

    void place()
    {
        const bool fits = rowWidth(true) <= m_dialog->width() - m_frame;
        const bool inRow = m_row->indexOf(m_remove) >= 0;
        if (fits == inRow)
            return;
        if (fits) {
            m_own->removeWidget(m_remove);
            m_row->insertWidget(0, m_remove);
        } else {
            m_row->removeWidget(m_remove);
            m_own->addWidget(m_remove, 0, Qt::AlignLeft);
        }
    }

    QDialog *m_dialog;
    QPushButton *m_remove;
    QBoxLayout *m_row;
    QHBoxLayout *m_own;
    int m_frame = 0;
};

} // namespace

QCoro::Task<std::optional<QString>> showLinkDialog(QWidget *context, std::optional<QString> href)
{
    if (!context)
        co_return std::nullopt;
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    const DialogParts parts = makeDialog(context, QStringLiteral("compose.format.linkDialog"),
                                         l10n.text(texts::formatLink), l10n.text(texts::formatLinkInsert),
                                         QStringLiteral("filled"));
    QDialog *dialog = parts.dialog;
    parts.heading->setObjectName(QStringLiteral("compose.format.linkTitle"));
    setKey(parts.cancel, QStringLiteral("compose.format.linkCancel"));
    setKey(parts.accept, QStringLiteral("compose.format.linkApply"));

    auto *field = new QLineEdit(dialog);
    auto *label = new QLabel(l10n.text(texts::formatLinkAddress), dialog);
    label->setObjectName(QStringLiteral("compose.format.linkLabel"));
    theme.applyStyle(label, TextStyle::labelLarge);
    label->setBuddy(field);
    auto *labelled = new QVBoxLayout;
    labelled->setSpacing(8);
    labelled->addWidget(label);
    setKey(field, QStringLiteral("compose.format.linkUrl"));
    field->setText(href.value_or(QStringLiteral("https://")));
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    field->setAccessibleName(label->text());
    labelled->addWidget(field);
    // Asks for the preferred width without holding a narrow window's dialog at it.
    labelled->addItem(new QSpacerItem(kPreferredWidth - 48, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));
    parts.content->addLayout(labelled);

    // Taken as the dialog finishes: it is deleted on closing, maybe before the wait resumes.
    auto answer = std::make_shared<std::optional<QString>>();
    auto finishWith = [dialog, answer](QString text) {
        *answer = std::move(text);
        dialog->accept();
    };
    if (href) {
        auto *remove = new QPushButton(l10n.text(texts::formatLinkRemove), dialog);
        setKey(remove, QStringLiteral("compose.format.linkRemove"));
        remove->setFont(parts.cancel->font());
        AppTheme::setVariant(remove, QStringLiteral("text"));
        remove->setAutoDefault(false);
        QObject::connect(remove, &QPushButton::clicked, dialog, [finishWith] { finishWith(QString()); });
        if (QBoxLayout *row = layoutHolding(dialog->layout(), parts.cancel))
            new RemoveButtonPlace(dialog, remove, row);
    }
    QObject::connect(parts.accept, &QPushButton::clicked, dialog, [finishWith, field] { finishWith(field->text()); });
    // Enter in the field reaches the dialog, which clicks Insert, its default button.
    parts.cancel->setAutoDefault(false);
    parts.accept->setAutoDefault(false);
    parts.accept->setDefault(true);
    field->setFocus();
    field->selectAll();

    // Within a window narrower than the dialog would be, as far as its least width allows.
    const int room = context->window()->width() - 2 * kWindowMargin;
    if (dialog->sizeHint().width() > room)
        dialog->resize(std::max(room, dialog->minimumWidth()), dialog->sizeHint().height());
    const int code = co_await openAndWait(dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

} // namespace pelnor
