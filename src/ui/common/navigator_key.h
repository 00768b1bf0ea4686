#pragma once
// The root navigator as services reach it: the composition root owns the key and points it at the
// main window's page stack once that exists.

#include "ui/common/page_stack.h"

#include <QPointer>

namespace pelnor {

class NavigatorKey
{
public:
    void attach(PageStack *stack) { m_stack = stack; }
    // Null before the window exists and after it is gone.
    PageStack *current() const { return m_stack.data(); }

private:
    QPointer<PageStack> m_stack;
};

} // namespace pelnor
