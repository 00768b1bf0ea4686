#pragma once
// The layout check of the capture program: looks over a shown window (with its dialogs and
// menus) as a demanding user would and names every widget whose text does not fit its room,
// that reaches outside its parent, that covers a sibling, whose scroll bar scrolls nothing, or
// whose text is English in a window of another language.
//
// A widget that floats over its siblings by design (a message bar, a popup, a drawer) says so
// with the dynamic property "floats" set to true; the overlap rule then leaves it alone.

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

class QWidget;

namespace pelnor::screens {

struct LayoutProblem {
    // The object names from the window down to the widget; a widget without a name is its class
    // and its place among the same class below the nearest named widget ("QLabel#2").
    QString key;
    QString what;
};

// The texts of the catalogue that are English only: equal to an English text, or filled from an
// English pattern, and not a text of the given language.
class ForeignTexts
{
public:
    explicit ForeignTexts(const QString &language);
    bool isForeign(const QString &text) const;

private:
    bool m_english = false;
    QSet<QString> m_foreign;
    QSet<QString> m_own;
    QList<QRegularExpression> m_foreignPatterns;
    QList<QRegularExpression> m_ownPatterns;
};

// Every problem of the window and of the dialogs, menus and tooltips that belong to it.
QList<LayoutProblem> layoutProblems(QWidget &window, const ForeignTexts &foreign);

// The key of a widget as layoutProblems gives it.
QString layoutKey(const QWidget *widget);

} // namespace pelnor::screens
