#pragma once
// The gear button of the mail window's header and the first-run screen: opens the settings page.

#include "ui/common/icon_button.h"

namespace pelnor {

class SettingsButton : public IconButton
{
    Q_OBJECT
public:
    // White on the header bar by default.
    explicit SettingsButton(const QColor &color = Qt::white, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void open();
};

} // namespace pelnor
