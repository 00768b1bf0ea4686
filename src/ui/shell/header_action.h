#pragma once
// A control of the mail window's header in two forms: a round icon button with a tooltip in the
// one-pane layout, and the icon with its label beside it where there is room.

#include "ui/common/icon_button.h"

namespace pelnor {

class HeaderAction : public IconButton
{
    Q_OBJECT
public:
    // `labelled`: the wide form shows the label; otherwise the action is an icon in every form.
    HeaderAction(IconName icon, bool labelled, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    // The wide form (label beside the icon) or the narrow one (icon only).
    void setWide(bool wide);
    bool isWide() const { return m_wide; }

private:
    bool m_labelled;
    bool m_wide = false;
};

} // namespace pelnor
