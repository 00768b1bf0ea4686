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
        QWidget *buttonRow = parts.cancel->parentWidget();
        auto *remove = new QPushButton(l10n.text(texts::formatLinkRemove), buttonRow);
        setKey(remove, QStringLiteral("compose.format.linkRemove"));
        remove->setFont(parts.cancel->font());
        AppTheme::setVariant(remove, QStringLiteral("text"));
        remove->setAutoDefault(false);
        QObject::connect(remove, &QPushButton::clicked, dialog, [finishWith] { finishWith(QString()); });
        // First in the row; the row puts each button on a line of its own when they do not fit.
        QLayout *buttons = buttonRow->layout();
        buttons->removeWidget(parts.cancel);
        buttons->removeWidget(parts.accept);
        for (QWidget *button : {static_cast<QWidget *>(remove), static_cast<QWidget *>(parts.cancel),
                                static_cast<QWidget *>(parts.accept)})
            buttons->addWidget(button);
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
