#pragma once
// A form field for a secret: hidden text, no prediction, and an eye action that shows or hides it.

#include "ui/common/form_field.h"

class QAction;

namespace pelnor {

class PasswordField : public FormField
{
    Q_OBJECT
public:
    explicit PasswordField(const QString &label = {}, QWidget *parent = nullptr);

    bool isShown() const;
    void setShown(bool shown);
    QAction *eyeAction() const { return m_eye; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QAction *m_eye;
};

} // namespace pelnor
