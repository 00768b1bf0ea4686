#pragma once
// The floating message bar of a window: one at a time, the next replacing it, with an optional
// action, closing by itself after its time.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace pelnor {

// A text that is built again in the new language when the language is switched while it shows.
using BarText = std::function<QString()>;

struct TransientAction {
    // A label that carries no translation.
    TransientAction(QString fixed, std::function<void()> run);
    TransientAction(BarText label, std::function<void()> run);

    BarText label;
    std::function<void()> run;
};

class TransientBar : public QFrame
{
    Q_OBJECT
public:
    // The standard display time; only the undo bar sets its own.
    static constexpr int kStandardMs = 4000;
    static constexpr int kUndoMs = 5000;

    // Shows the bar in the window of `context`, replacing the one showing there. Null when the
    // context is gone.
    // A translated text is given as a builder, so that it follows a language switch; the fixed
    // form is for texts that carry no translation.
    static TransientBar *show(QWidget *context, BarText text,
                              std::optional<TransientAction> action = std::nullopt,
                              int ms = kStandardMs);
    static TransientBar *show(QWidget *context, const QString &fixed,
                              std::optional<TransientAction> action = std::nullopt,
                              int ms = kStandardMs);
    // Closes the bar of the context's window, when one shows.
    static void hideIn(QWidget *context);
    // The bar showing in the context's window, or null.
    static TransientBar *current(QWidget *context);

    QString text() const;
    int durationMs() const { return m_ms; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TransientBar(QWidget *window, BarText text, std::optional<TransientAction> action, int ms);
    void retranslate();
    void place();
    void dismiss();

    BarText m_text;
    BarText m_actionLabel;

    QLabel *m_label;
    QPushButton *m_action = nullptr;
    QTimer *m_timer;
    int m_ms;
};

} // namespace pelnor
