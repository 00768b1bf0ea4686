/*
 * Builds a field as a column holding a label, a line edit, a hint line and an error line; the hint
 * and error lines stay hidden until they have text. Typing clears a shown error and passes the
 * text on through textChanged. validate asks the optional validator and shows its sentence through
 * setError. setError also sets the edit's "invalid" property and repolishes the edit, so that
 * style sheets keyed on that property take effect. ValidationGroup holds fields by QPointer, skips
 * any that have been destroyed, and checks all of them before giving focus to the first failure.
 */
#include "ui/common/form_field.h"

#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace pelnor {

FormField::FormField(const QString &label, QWidget *parent) : QWidget(parent)
{
    const AppTheme &theme = AppTheme::light();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label = new QLabel(label, this);
    // A long label wraps in a narrow column rather than widening it.
    m_label->setWordWrap(true);
    theme.applyStyle(m_label, TextStyle::labelMedium);
    // An empty label hides its row, so no spacing gap stands above the edit.
    m_label->setVisible(!label.isEmpty());
    column->addWidget(m_label);
    m_edit = new QLineEdit(this);
    m_edit->setFont(theme.font(TextStyle::bodyLarge));
    // A crowded column must not squash the field below one line of text.
    m_edit->ensurePolished();
    m_edit->setMinimumHeight(m_edit->sizeHint().height());
    // The buddy lets the label's mnemonic move the focus to the edit.
    m_label->setBuddy(m_edit);
    column->addWidget(m_edit);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    theme.applyStyle(m_hint, TextStyle::bodySmall);
    m_hint->hide();
    column->addWidget(m_hint);
    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setFont(theme.font(TextStyle::bodySmall));
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(theme::kError));
    m_error->setPalette(p);
    m_error->hide();
    column->addWidget(m_error);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Only a shown error is cleared, so typing does not repolish the edit on every keystroke.
        if (!m_error->isHidden())
            setError(QString());
        Q_EMIT textChanged(text);
    });
}

QString FormField::text() const
{
    return m_edit->text();
}

void FormField::setText(const QString &text)
{
    m_edit->setText(text);
}

void FormField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    m_edit->setAccessibleName(label);
}

QString FormField::label() const
{
    return m_label->text();
}

void FormField::setHint(const QString &hint)
{
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
}

QString FormField::hint() const
{
    return m_hint->text();
}

void FormField::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // Style sheets read this property only when the widget is polished again, which is why the
    // unpolish and polish follow.
    m_edit->setProperty("invalid", !error.isEmpty());
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
}

QString FormField::error() const
{
    return m_error->text();
}

bool FormField::validate()
{
    // With no validator, every value is acceptable and any shown error is cleared.
    const std::optional<QString> problem = m_validator ? m_validator(text()) : std::nullopt;
    setError(problem.value_or(QString()));
    return !problem;
}

void FormField::setKey(const QString &key)
{
    m_edit->setObjectName(key);
}

bool ValidationGroup::validate()
{
    bool ok = true;
    FormField *first = nullptr;
    for (const QPointer<FormField> &field : std::as_const(m_fields)) {
        if (!field)
            continue;
        if (!field->validate()) {
            ok = false;
            if (!first)
                first = field;
        }
    }
    // The focus moves only after the loop, to the first failing field in the order the fields were
    // added.
    if (first)
        first->edit()->setFocus();
    return ok;
}

void ValidationGroup::clearErrors()
{
    for (const QPointer<FormField> &field : std::as_const(m_fields)) {
        if (field)
            field->setError(QString());
    }
}

} // namespace pelnor
