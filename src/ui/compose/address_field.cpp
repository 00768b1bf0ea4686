/*
 * A one-line address field whose suggestions come from the compose service and appear in a
 * floating list that several fields share. On each edit, the text after the last comma or
 * semicolon is sent as a query. Any answer that arrives after a newer query, or after a hide, is
 * dropped, so only the latest request can open the list. The list's "field" property records which
 * field filled it, so arrow keys, Escape and hiding act only when this field owns it. Choosing a
 * row writes back the full value stored in that row, and when the field has no focus, painting
 * ends a text that is too long with an ellipsis.
 */
#include "ui/compose/address_field.h"

#include "drafting/compose_service.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace pelnor {

namespace {

constexpr int kSuggestionWidth = 480;
constexpr int kSuggestionHeight = 220;

// The part of the field already finished and the address being typed.
struct SuggestionQuery {
    QString prefix;
    QString query;
};

SuggestionQuery suggestionQuery(const QString &text)
{
    // Yields -1 when neither separator appears. For "a@x, b@y; c" it is 8 (the ';'), giving query
    // "c" and prefix "a@x, b@y;". With no separator, the whole text is the query and the prefix
    // stays empty.
    const qsizetype separator = std::max(text.lastIndexOf(u','), text.lastIndexOf(u';'));
    SuggestionQuery result;
    result.query = text.mid(separator + 1).trimmed();
    // The prefix keeps its separator, so a chosen address is appended after it.
    result.prefix = separator < 0 ? QString() : text.left(separator + 1).trimmed();
    return result;
}

} // namespace

AddressField::AddressField(const QString &key, QListWidget *suggestions, QWidget *column,
                           QPointer<ComposeService> service, QWidget *parent)
    : QLineEdit(parent), m_suggestions(suggestions), m_column(column), m_service(std::move(service))
{
    setKey(this, key);
    setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // textEdited fires only on user edits, not on setText, so choose() does not start a new query.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { ask(text); });
}

void AddressField::choose(int row)
{
    QListWidget *list = m_suggestions;
    // A row of -1 (nothing current) or past the end changes nothing.
    if (row < 0 || row >= list->count())
        return;
    // The UserRole value is the whole new field text, not the shown answer.
    const QString value = list->item(row)->data(Qt::UserRole).toString();
    // This also bumps m_asked, so answers still in flight cannot reopen the list over the chosen
    // text.
    hidePopup();
    setText(value);
    // The caret goes after the trailing ", ", ready for the next address.
    setCursorPosition(int(value.size()));
    setFocus();
}

void AddressField::hidePopup()
{
    // Bumped even when another field owns the list, so this field's pending answers become stale.
    ++m_asked;
    if (m_suggestions->property("field").value<QObject *>() == this)
        m_suggestions->hide();
}

void AddressField::keyPressEvent(QKeyEvent *event)
{
    QListWidget *list = m_suggestions;
    // The list counts as open for this field only while it is visible and was last filled by this
    // field.
    const bool open = list->isVisible() && list->property("field").value<QObject *>() == this;
    if (open) {
        switch (event->key()) {
        case Qt::Key_Down:
            // Down from no current row (-1) selects row 0 and stops at the last row.
            list->setCurrentRow(std::min(list->currentRow() + 1, list->count() - 1));
            return;
        case Qt::Key_Up:
            // Up stops at row 0, and also selects row 0 when no row is current.
            list->setCurrentRow(std::max(list->currentRow() - 1, 0));
            return;
        case Qt::Key_Escape:
            hidePopup();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with a current row takes it. Ctrl+Enter, or Enter with no current row, falls
            // through to the handling below.
            if (!(event->modifiers() & Qt::ControlModifier) && list->currentRow() >= 0) {
                choose(list->currentRow());
                return;
            }
            break;
        default:
            break;
        }
    }
    // A plain Enter moves on to the next field. With Ctrl held, the key goes to QLineEdit.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ControlModifier)) {
        hidePopup();
        focusNextChild();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressField::focusOutEvent(QFocusEvent *event)
{
    // A click on a suggestion takes the focus to the list first.
    if (!m_suggestions->hasFocus())
        hidePopup();
    QLineEdit::focusOutEvent(event);
}

void AddressField::ask(const QString &text)
{
    const SuggestionQuery query = suggestionQuery(text);
    // Taken before the service is called; the coroutine compares it with m_asked after its await.
    const int asked = ++m_asked;
    // Text ending in a separator, such as "a@x, ", asks nothing and closes the list.
    if (query.query.isEmpty()) {
        hidePopup();
        return;
    }
    QPointer<AddressField> self(this);
    QPointer<ComposeService> service = m_service;
    if (!service)
        return;
    // The coroutine holds QPointers, so a field or service destroyed during the await is noticed
    // afterwards.
    launchOwned(this, [self, service, query, asked]() -> QCoro::Task<void> {
        const QStringList answers = co_await service->suggest(query.query);
        // Dropped if the field is gone or another query or hide came after this one.
        if (!self || self->m_asked != asked)
            co_return;
        self->offer(answers, query.prefix);
    });
}

void AddressField::offer(const QStringList &answers, const QString &prefix)
{
    QListWidget *list = m_suggestions;
    QWidget *page = list->parentWidget();
    // Cleared first, so old rows never linger even when the list stays hidden.
    list->clear();
    // Not when the user has left the field meanwhile.
    if (answers.isEmpty() || window()->focusWidget() != this) {
        list->hide();
        return;
    }
    for (int i = 0; i < answers.size(); ++i) {
        auto *item = new QListWidgetItem(answers[i], list);
        item->setData(kKeyRole, QStringLiteral("compose.suggestion.") + QString::number(i));
        // The stored value is prefix, a space, the answer and ", ". Prefix "a@x," with answer
        // "b@y" gives "a@x, b@y, ".
        item->setData(Qt::UserRole, (prefix.isEmpty() ? QString() : prefix + u' ') + answers[i]
                                        + QStringLiteral(", "));
    }
    list->setProperty("field", QVariant::fromValue<QObject *>(this));
    // Two pixels below the field, in the coordinates of the list's parent page.
    const QPoint below = mapTo(page, QPoint(0, height() + 2));
    // Within the compose column (the card from its width on), not over its edge.
    const QRect column(m_column->mapTo(page, QPoint()), m_column->size());
    const int width = std::min(kSuggestionWidth, column.right() - 8 - below.x());
    const int rows = list->sizeHintForRow(0) * list->count() + 2 * list->frameWidth();
    list->setGeometry(below.x(), below.y(), std::max(width, 120), std::min(kSuggestionHeight, rows));
    // No row is preselected, so a plain Enter moves focus on unless an arrow key picked a row.
    list->setCurrentRow(-1);
    list->raise();
    list->show();
}

QRect AddressField::textRoom() const
{
    // As QLineEdit lays out its line: the contents, less the text margins and its own 2 pixels.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    return contents.adjusted(2, 0, -2, 0);
}

QString AddressField::shownText() const
{
    // With focus, or with a non-normal echo mode, nothing is elided and QLineEdit scrolls its own
    // text.
    if (hasFocus() || echoMode() != QLineEdit::Normal)
        return text();
    const int room = textRoom().width();
    if (fontMetrics().horizontalAdvance(text()) <= room)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void AddressField::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // When nothing was elided, the default painting (caret, selection) is kept.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Only the frame panel comes from the style; the elided text is drawn by hand below.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect room = textRoom();
    const QFontMetrics metrics = fontMetrics();
    // Centres a line one font height tall. For a room 20 px high and a font 15 px high, it starts
    // 3 px down: (20 − 15 + 1) / 2.
    const QRect line(room.x(), room.y() + (room.height() - metrics.height() + 1) / 2, room.width(), metrics.height());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace pelnor
