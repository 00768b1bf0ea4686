#pragma once
// The window's layout from its logical width: one pane at a time, list and message side by side,
// or folders, list and message side by side. Evaluated afresh whenever the width changes.

namespace pelnor {

class ShellLayout
{
public:
    enum Value { stack, twoPane, threePane };

    static constexpr double kThreePaneWidth = 840;
    static constexpr double kTwoPaneWidth = 600;

    constexpr ShellLayout(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr ShellLayout forWidth(double width)
    {
        if (width >= kThreePaneWidth)
            return threePane;
        if (width >= kTwoPaneWidth)
            return twoPane;
        return stack;
    }

private:
    Value m_value;
};

} // namespace pelnor
