#pragma once
// A labelled text field with a hint line and an error line; fields join ValidationGroups, which
// check them only when asked.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace pelnor {

class FormField : public QWidget
{
    Q_OBJECT
public:
    // Gives the error sentence for a value, or none when it is acceptable.
    using Validator = std::function<std::optional<QString>(const QString &value)>;

    explicit FormField(const QString &label = {}, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setLabel(const QString &label);
    QString label() const;
    void setHint(const QString &hint);
    QString hint() const;
    // Shown until the next check or the next edit; empty hides it.
    void setError(const QString &error);
    QString error() const;

    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Runs the validator and shows its sentence; true when the value is acceptable.
    bool validate();

    // Sets the key of the field's text edit ("accountEmail").
    void setKey(const QString &key);

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    QLineEdit *m_edit;

private:
    QLabel *m_label;
    QLabel *m_hint;
    QLabel *m_error;
    Validator m_validator;
};

class ValidationGroup : public QObject
{
    Q_OBJECT
public:
    explicit ValidationGroup(QObject *parent = nullptr) : QObject(parent) {}

    void add(FormField *field) { m_fields.append(field); }
    // Checks every field (each shows its own sentence); true when all are acceptable. The first
    // field in error takes the focus.
    bool validate();
    void clearErrors();

private:
    QList<QPointer<FormField>> m_fields;
};

} // namespace pelnor
