#include "ui/compose/link_dialog.h"

#include "l10n/format_texts.h"
#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/dialogs.h"
#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace pelnor {

LinkDialog::LinkDialog(std::optional<QString> href, QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit(this))
{
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    setKey(this, QStringLiteral("compose.format.linkDialog"));
    setWindowTitle(l10n.text(texts::formatLink));
    setWindowModality(Qt::WindowModal);
    applyDialogFrame(this);
    setMinimumWidth(360);
    setMaximumWidth(520);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(8);
    auto *title = new QLabel(l10n.text(texts::formatLink), this);
    title->setObjectName(QStringLiteral("compose.format.linkTitle"));
    theme.applyStyle(title, TextStyle::titleLarge);
    column->addWidget(title);
    column->addSpacing(8);
    auto *label = new QLabel(l10n.text(texts::formatLinkAddress), this);
    label->setObjectName(QStringLiteral("compose.format.linkLabel"));
    theme.applyStyle(label, TextStyle::labelLarge);
    label->setBuddy(m_field);
    column->addWidget(label);
    setKey(m_field, QStringLiteral("compose.format.linkUrl"));
    m_field->setText(href.value_or(QStringLiteral("https://")));
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_field->setAccessibleName(label->text());
    column->addWidget(m_field);
    column->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto button = [&](const QString &text, const QString &key, const QString &variant) {
        auto *b = new QPushButton(text, this);
        setKey(b, key);
        b->setFont(theme.font(TextStyle::labelLarge));
        AppTheme::setVariant(b, variant);
        b->setAutoDefault(false);
        return b;
    };
    if (href) {
        QPushButton *remove = button(l10n.text(texts::formatLinkRemove), QStringLiteral("compose.format.linkRemove"),
                                     QStringLiteral("text"));
        buttons->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this] { finishWith(QString()); });
    }
    buttons->addStretch(1);
    QPushButton *cancel = button(l10n.text(texts::cancel), QStringLiteral("compose.format.linkCancel"),
                                 QStringLiteral("text"));
    QPushButton *insert = button(l10n.text(texts::formatLinkInsert), QStringLiteral("compose.format.linkApply"),
                                 QStringLiteral("filled"));
    insert->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(insert);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(insert, &QPushButton::clicked, this, [this] { finishWith(m_field->text()); });
    // Enter in the field reaches the dialog, which clicks Insert, its default button.

    m_field->setFocus();
    m_field->selectAll();
}

void LinkDialog::finishWith(QString text)
{
    m_answer = std::move(text);
    accept();
}

QCoro::Task<std::optional<QString>> showLinkDialog(QWidget *context, std::optional<QString> href)
{
    if (!context)
        co_return std::nullopt;
    auto *dialog = new LinkDialog(std::move(href), context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Taken as the dialog finishes: it may be gone by the time the wait resumes.
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] { *answer = dialog->answer(); });
    const int code = co_await openAndWait(dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

} // namespace pelnor
