#include "ui/common/button_wrap.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QStringList>
#include <QVariant>

namespace pelnor {

namespace {

constexpr const char *kWhole = "wrapWholeText";
constexpr const char *kShown = "wrapShownText";

// The text as set from outside: a text other than the one shown here last was set anew.
QString wholeText(const QPushButton *button)
{
    const QString shown = button->property(kShown).toString();
    if (!shown.isEmpty() && button->text() == shown)
        return button->property(kWhole).toString();
    return button->text();
}

int textWidth(const QPushButton *button, const QString &text)
{
    return button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// What the button adds around its text: padding, icon and frame.
int chrome(const QPushButton *button)
{
    return button->sizeHint().width() - textWidth(button, button->text());
}

} // namespace

bool fitButtonText(QPushButton *button, int room)
{
    const QString whole = wholeText(button);
    const int textRoom = room - chrome(button);
    QString fitted = whole;
    if (textWidth(button, whole) > textRoom) {
        // Greedy: as many words on a line as fit, a word alone where it does not; a count in
        // brackets ("(2)") stays with the word before it.
        QStringList words;
        for (const QString &word : whole.split(u' ', Qt::SkipEmptyParts)) {
            if (!words.isEmpty() && word.startsWith(u'('))
                words.last() += u' ' + word;
            else
                words.append(word);
        }
        QStringList lines;
        for (const QString &word : std::as_const(words)) {
            if (!lines.isEmpty() && textWidth(button, lines.last() + u' ' + word) <= textRoom)
                lines.last() += u' ' + word;
            else
                lines.append(word);
        }
        fitted = lines.join(u'\n');
    }
    if (fitted == button->text())
        return false;
    button->setProperty(kWhole, whole);
    button->setProperty(kShown, fitted == whole ? QString() : fitted);
    button->setText(fitted);
    return true;
}

int leastButtonWidth(const QPushButton *button)
{
    QString broken = wholeText(button);
    broken.replace(u' ', u'\n');
    broken.replace(QStringLiteral("\n("), QStringLiteral(" ("));
    return chrome(button) + textWidth(button, broken);
}

int wholeButtonWidth(const QPushButton *button)
{
    return chrome(button) + textWidth(button, wholeText(button));
}

namespace {

class ButtonRowFit final : public QObject
{
public:
    explicit ButtonRowFit(QWidget *row) : QObject(row), m_row(row)
    {
        row->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Also when a button's text changes (a language switch) at an unchanged width.
        if (watched == m_row && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            fit();
        return false;
    }

private:
    void fit()
    {
        int least = 0;
        for (QPushButton *button : m_row->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            fitButtonText(button, m_row->width());
            least = qMax(least, leastButtonWidth(button));
        }
        if (m_row->minimumWidth() != least)
            m_row->setMinimumWidth(least);
    }

    QWidget *m_row;
};

} // namespace

void fitButtonsToRow(QWidget *row)
{
    new ButtonRowFit(row);
}

} // namespace pelnor
