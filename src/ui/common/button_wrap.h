#pragma once
// A push button's text does not wrap by itself: these break its text onto further lines at the
// spaces when the button would be wider than its room, and join it again when it fits.

class QPushButton;
class QWidget;

namespace pelnor {

// Breaks the button's text so that the button is at most `room` wide where its words allow;
// the text as set from outside is kept and given back whole once it fits. Returns whether the
// text changed.
bool fitButtonText(QPushButton *button, int room);

// The button's width with its text broken at every space: less cuts a word.
int leastButtonWidth(const QPushButton *button);

// The button's width with its text on one line.
int wholeButtonWidth(const QPushButton *button);

// Breaks the texts of the row's buttons wherever the row grows narrower than one of them, and
// lets the row be as narrow as their longest words.
void fitButtonsToRow(QWidget *row);

} // namespace pelnor
