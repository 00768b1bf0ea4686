/*
 * Walks a shown window's widget tree and collects layout problems, each keyed by a path of object
 * names. The problems are text that does not fit its widget, a child outside its parent,
 * overlapping siblings, scroll bars with nothing to scroll, content cut off, and English catalogue
 * texts shown under another language. layoutProblems runs one Checker over the window and then
 * over each visible dialog, popup or tooltip that belongs to it. Checker::walk applies the
 * per-widget checks and recurses into visible children. ForeignTexts is built once per language
 * from the catalogue and answers by exact line or by a pattern made from a text with placeholders;
 * an English or unknown language makes it report nothing.
 */
#include "screens/layout_check.h"

#include "l10n/app_language.h"
#include "l10n/catalogue.h"
#include "ui/common/elided_label.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <optional>

namespace pelnor::screens {

namespace {

// A pixel of rounding between a layout and the font metrics is no defect.
constexpr int kSlack = 1;
// Items of a long list are not all looked at: the first ones show what the list says.
constexpr int kItemsLooked = 200;

// Removes the single ampersands that mark shortcut letters and keeps a doubled one as a literal
// ampersand, so "Save && &Quit" becomes "Save & Quit". Each doubled pair is parked on a control
// character first so the removal of single ampersands cannot touch it.
QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool floats(const QWidget *widget)
{
    // A missing property reads as an invalid QVariant, which converts to false, so only widgets
    // that set it are exempt from the overlap rule.
    return widget->property("floats").toBool();
}

// The scrolled content of a scroll area's viewport may be larger than the viewport.
bool isViewport(const QWidget *widget)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    // Only the viewport itself counts, not the area's other children such as its scroll bars.
    return area && area->viewport() == widget;
}

// Takes direct children only, since walk recurses one level at a time. Hidden widgets, separate
// windows and children with an empty geometry are left out, so a collapsed widget neither overlaps
// nor reaches outside.
QList<QWidget *> visibleChildren(const QWidget *parent)
{
    QList<QWidget *> shown;
    for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow() && !child->geometry().isEmpty())
            shown.append(child);
    }
    return shown;
}

// A tool button that shows only its icon keeps its text for the accessible name.
bool iconOnly(const QAbstractButton *button)
{
    auto *tool = qobject_cast<const QToolButton *>(button);
    // A tool button with a null icon draws its text even in this style, so it is checked like any
    // other button.
    return tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull();
}

QString sizeText(QSize size)
{
    // Formats a size as width×height, for example 120×20.
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

// The room of a label's text and the size its text needs there.
std::optional<QString> labelOverflow(const QLabel *label)
{
    // With no text, or with a pixmap or movie shown in place of text, there is nothing to measure.
    if (label->text().isEmpty() || !label->pixmap().isNull() || label->movie())
        return std::nullopt;
    // The text's room is the contents rectangle shrunk by the margin on all four sides.
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                -label->margin());
    const QFontMetrics metrics = label->fontMetrics();
    int indent = label->indent();
    // A negative indent on a framed label means an automatic indent of half an 'x' width less the
    // margin. Without a frame a negative indent stays negative and is ignored below.
    if (indent < 0 && label->frameWidth() > 0)
        indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
    const Qt::Alignment align = label->alignment();
    // The indent is taken only along the axis the alignment points to; a left-aligned label with
    // 120 pixels of room and an indent of 6 keeps 114.
    if (indent > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            room.setWidth(room.width() - indent);
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            room.setHeight(room.height() - indent);
    }
    QSize needed;
    // Markdown and HTML are measured through a QTextDocument; AutoText counts as rich only when Qt
    // guesses that it holds markup.
    const bool rich = label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        // As the label lays it out: a word wider than the line runs over it rather than breaking
        // anywhere, and the overflow is what the check measures.
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        document.setDefaultTextOption(option);
        if (label->textFormat() == Qt::MarkdownText)
            document.setMarkdown(label->text());
        else
            document.setHtml(label->text());
        // With word wrap the document is laid out at the room's width and grows downward. Without
        // it, a width of -1 lets each line keep its natural length, so idealWidth is the widest
        // line.
        document.setTextWidth(label->wordWrap() ? room.width() : -1);
        // Rounding up makes a fractional overflow still count.
        needed = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
    } else {
        const int flags = int(align) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        // A width and height of 1 << 20 act as unbounded, so boundingRect reports the text's full
        // size instead of clipping it to the label.
        const QRect bounds(0, 0, label->wordWrap() ? room.width() : 1 << 20, 1 << 20);
        needed = metrics.boundingRect(bounds, flags, label->text()).size();
    }
    // Up to kSlack pixels over on either axis passes: needing 121 in 120 of room is fine, 122 is
    // reported.
    if (needed.width() <= room.width() + kSlack && needed.height() <= room.height() + kSlack)
        return std::nullopt;
    return QStringLiteral("text needs %1 but has %2").arg(sizeText(needed), sizeText(room.size()));
}

std::optional<QString> pushButtonOverflow(const QPushButton *button)
{
    // Mnemonic ampersands are not drawn, so they are stripped for measuring, while the style
    // option below gets the raw text as the button would pass it.
    const QString text = withoutMnemonic(button->text());
    if (text.isEmpty())
        return std::nullopt;
    // The option is filled the way the button fills it for painting, so the style's contents
    // rectangle matches what is drawn; the features change the frame margins.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    option.features = QStyleOptionButton::None;
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    if (button->menu())
        room.setWidth(room.width() - button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button));
    const QFontMetrics metrics = button->fontMetrics();
    // The styles put 4 pixels between an icon and the text; a text may hold line breaks.
    const QSize textSize = metrics.size(0, text);
    int width = textSize.width();
    int height = textSize.height();
    if (!button->icon().isNull()) {
        // The icon sits beside the text, adding its width and the gap; the height is the taller of
        // text and icon.
        width += button->iconSize().width() + 4;
        height = qMax(height, button->iconSize().height());
    }
    // The height is compared with the whole button and not with the contents rectangle.
    if (width <= room.width() + kSlack && height <= button->height())
        return std::nullopt;
    return QStringLiteral("text needs %1 but has %2")
        .arg(sizeText({width, height}), sizeText({room.width(), button->height()}));
}

// Buttons whose hint is exactly their content: less than the hint cuts the text.
std::optional<QString> hintedButtonOverflow(const QAbstractButton *button)
{
    // A button with no shown text, or an icon-only tool button, has no text that could be cut.
    if (withoutMnemonic(button->text()).isEmpty())
        return std::nullopt;
    if (iconOnly(button))
        return std::nullopt;
    const QSize hint = button->sizeHint();
    // A check box whose hint is 90 wide passes at 89 and is reported at 88.
    if (button->width() + kSlack >= hint.width() && button->height() + kSlack >= hint.height())
        return std::nullopt;
    return QStringLiteral("text needs %1 but has %2").arg(sizeText(hint), sizeText(button->size()));
}

// Dispatches by class. A QPushButton gets its own measurement, while tool buttons, check boxes and
// radio buttons are judged by their size hint. Every other class has no overflow check.
std::optional<QString> textOverflow(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return labelOverflow(label);
    if (auto *button = qobject_cast<const QPushButton *>(widget))
        return pushButtonOverflow(button);
    if (qobject_cast<const QToolButton *>(widget) || qobject_cast<const QCheckBox *>(widget)
        || qobject_cast<const QRadioButton *>(widget))
        return hintedButtonOverflow(static_cast<const QAbstractButton *>(widget));
    return std::nullopt;
}

// The texts a user reads on the widget.
QStringList shownTexts(const QWidget *widget)
{
    QStringList texts;
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        // Rich label text is reduced to plain text so that markup never reaches the comparison.
        texts << (rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text);
    } else if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        // The text of an icon-only tool button is not read on screen, so it is not compared.
        if (!iconOnly(button))
            texts << withoutMnemonic(button->text());
    } else if (auto *elided = qobject_cast<const ElidedLabel *>(widget)) {
        texts << elided->text();
    } else if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        // Typed content belongs to the user; only the placeholder shown in an empty edit is
        // program text.
        if (edit->text().isEmpty())
            texts << edit->placeholderText();
    } else if (auto *edit = qobject_cast<const QTextEdit *>(widget)) {
        if (edit->document()->isEmpty())
            texts << edit->placeholderText();
    } else if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget)) {
        if (edit->document()->isEmpty())
            texts << edit->placeholderText();
    } else if (auto *tabs = qobject_cast<const QTabBar *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << withoutMnemonic(tabs->tabText(i));
    } else if (auto *box = qobject_cast<const QComboBox *>(widget)) {
        // Only the current item of a combo box is on screen.
        texts << box->currentText();
    } else if (auto *group = qobject_cast<const QGroupBox *>(widget)) {
        texts << withoutMnemonic(group->title());
    } else if (auto *view = qobject_cast<const QAbstractItemView *>(widget); view && view->model()) {
        const QAbstractItemModel *model = view->model();
        // Reads column 0 breadth first from the view's root. The counter is shared across all
        // levels, so a large tree stops after kItemsLooked rows in total.
        QList<QModelIndex> pending{view->rootIndex()};
        int looked = 0;
        while (!pending.isEmpty() && looked < kItemsLooked) {
            const QModelIndex parent = pending.takeFirst();
            for (int row = 0; row < model->rowCount(parent) && looked < kItemsLooked; ++row, ++looked) {
                const QModelIndex index = model->index(row, 0, parent);
                texts << index.data(Qt::DisplayRole).toString();
                if (model->hasChildren(index))
                    pending.append(index);
            }
        }
    }
    // Each text is split into lines with the white space collapsed, the same form ForeignTexts
    // stores, so "A\n  b  c" gives "A" and "b c".
    QStringList lines;
    for (const QString &text : std::as_const(texts)) {
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString simple = line.simplified();
            if (!simple.isEmpty())
                lines << simple;
        }
    }
    return lines;
}

// Collects problems over one or more widget trees against one ForeignTexts. look can be called
// repeatedly, and problems accumulate in the order they are found.
class Checker
{
public:
    // Holds a reference, so foreign must outlive the checker.
    Checker(const ForeignTexts &foreign) : m_foreign(foreign) {}

    void look(QWidget *top)
    {
        walk(top);
    }

    void add(const QWidget *widget, const QString &what)
    {
        // The key is computed when the problem is found, from the widget's current name and place.
        m_problems.append({layoutKey(widget), what});
    }

    QList<LayoutProblem> problems() const { return m_problems; }

private:
    // Checks the widget itself, then its scroll bars, then each visible child against the widget's
    // rect and against later siblings, and recurses last. A parent's problems therefore come
    // before its children's.
    void walk(QWidget *widget)
    {
        if (auto overflow = textOverflow(widget))
            add(widget, *overflow);
        for (const QString &text : shownTexts(widget)) {
            if (m_foreign.isForeign(text))
                add(widget, QStringLiteral("English text “%1”").arg(text));
        }
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            lookAtScrollBars(area);
        const QList<QWidget *> children = visibleChildren(widget);
        // The widget's own rect, in its children's coordinates, widened by kSlack on each side.
        const QRect room = widget->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
        // A viewport's child is scrolled content that may be larger or offset, so it is exempt
        // from the containment rule, though overlaps are still checked.
        const bool scrolled = isViewport(widget);
        for (int i = 0; i < children.size(); ++i) {
            QWidget *child = children[i];
            if (!scrolled && !room.contains(child->geometry()))
                add(child, QStringLiteral("reaches outside its parent (%1 at %2,%3 in %4)")
                               .arg(sizeText(child->size()))
                               .arg(child->x())
                               .arg(child->y())
                               .arg(sizeText(widget->size())));
            // A floating child is still checked for containment above, but it is skipped on either
            // side of an overlap.
            if (floats(child))
                continue;
            // Each pair is compared once, with j after i, and the problem is filed under the
            // earlier child.
            for (int j = i + 1; j < children.size(); ++j) {
                QWidget *other = children[j];
                if (floats(other))
                    continue;
                const QRect common = child->geometry().intersected(other->geometry());
                // Both sides of the intersection must exceed kSlack. Rectangles at 0,0 100×40 and
                // 90,30 100×40 share 10×10 and are reported; a shared edge or a 1-pixel strip is
                // not.
                if (common.width() > kSlack && common.height() > kSlack)
                    add(child, QStringLiteral("overlaps %1 by %2").arg(layoutKey(other), sizeText(common.size())));
            }
        }
        for (QWidget *child : children)
            walk(child);
    }

    void lookAtScrollBars(QAbstractScrollArea *area)
    {
        // Only a QScrollArea has a content widget to measure. For other areas, used stays invalid,
        // fits is false, and only the nothing-to-scroll check applies.
        auto *scroll = qobject_cast<QScrollArea *>(area);
        QWidget *content = scroll ? scroll->widget() : nullptr;
        // childrenRect is the union of the content's visible children, so margins around them do
        // not count. A bar can be made necessary by the content's size alone and still be reported
        // as scrolling only empty room.
        const QRect used = content && content->isVisible() ? content->childrenRect() : QRect();
        const QSize view = area->viewport()->size();
        struct Bar {
            QScrollBar *bar;
            const char *name;
            bool fits;
        };
        // bottom and right are the last pixel row and column, so children ending at row 139 fit a
        // view 140 high.
        const Bar bars[] = {
            {area->verticalScrollBar(), "vertical", used.isValid() && used.bottom() < view.height()},
            {area->horizontalScrollBar(), "horizontal", used.isValid() && used.right() < view.width()},
        };
        // With its bar switched off, content larger than the view is cut, not scrolled.
        if (content && content->isVisible()) {
            // For example, content 400 wide in a narrower view with the horizontal bar off.
            const bool cutAcross = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                   && content->width() > view.width() + kSlack;
            const bool cutDown = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                 && content->height() > view.height() + kSlack;
            if (cutAcross || cutDown)
                add(area, QStringLiteral("content cut: %1 in %2 with no scroll bar")
                              .arg(sizeText(content->size()), sizeText(view)));
        }
        for (const Bar &bar : bars) {
            // A hidden bar is skipped, so a bar that the policy keeps hidden is no problem.
            if (!bar.bar->isVisible())
                continue;
            // A bar whose maximum is not above its minimum cannot move. That case is reported in
            // place of the fits check.
            if (bar.bar->maximum() <= bar.bar->minimum())
                add(area, QStringLiteral("%1 scroll bar shown with nothing to scroll").arg(QLatin1String(bar.name)));
            else if (bar.fits)
                add(area, QStringLiteral("%1 scroll bar shown although the content fits (%2 in %3)")
                              .arg(QLatin1String(bar.name), sizeText(used.size()), sizeText(view)));
        }
    }

    const ForeignTexts &m_foreign;
    QList<LayoutProblem> m_problems;
};

// A pattern that matches the texts filled from a catalogue pattern; none for a pattern with too
// few letters of its own to tell it from other texts.
std::optional<QRegularExpression> patternOf(const QString &text)
{
    // Placeholders are braced names of ASCII letters and digits, such as {count}.
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9]+\\}"));
    QString expression;
    int letters = 0;
    qsizetype at = 0;
    for (auto match = placeholder.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString literal = text.mid(at, found.capturedStart() - at);
        for (QChar c : literal)
            letters += c.isLetter() ? 1 : 0;
        // Each stretch of literal text is escaped and each placeholder becomes .+, so one or more
        // characters stand in for the filled value.
        expression += QRegularExpression::escape(literal) + QStringLiteral(".+");
        at = found.capturedEnd();
    }
    const QString tail = text.mid(at);
    for (QChar c : tail)
        letters += c.isLetter() ? 1 : 0;
    expression += QRegularExpression::escape(tail);
    // Only letters of the literal text count: "{n}: {m}" has none and "Selected: {count}" has
    // eight. A pattern that would match almost anything is dropped.
    if (letters < 4)
        return std::nullopt;
    // Anchoring makes the whole shown line match; DotMatchesEverythingOption lets a filled value
    // hold any character.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

ForeignTexts::ForeignTexts(const QString &language)
{
    const std::optional<AppLanguage> own = appLanguageForCode(language);
    // An unknown language code is treated like English, so isForeign then always answers false.
    m_english = !own || *own == AppLanguage::English;
    if (m_english)
        return;
    QStringList english;
    QStringList owned;
    const Catalogue &catalogue = appCatalogue();
    // Every English text and the same row in the given language are taken from the plain tables.
    for (const auto &table : catalogue.texts) {
        for (const CatalogueText &row : table) {
            english << QString::fromUtf8(row.en);
            owned << QString::fromUtf8(row.in(*own));
        }
    }
    for (const auto &table : catalogue.counted) {
        for (const CountedCatalogueText &row : table) {
            // All four plural forms are taken, both in English and in the given language.
            for (const char *form : {row.en.one, row.en.few, row.en.many, row.en.other})
                english << QString::fromUtf8(form);
            const PluralForms &forms = row.in(*own);
            for (const char *form : {forms.one, forms.few, forms.many, forms.other})
                owned << QString::fromUtf8(form);
        }
    }
    // Texts are compared as they are shown: one line at a time, white space collapsed.
    auto add = [](const QStringList &texts, QSet<QString> &plain, QList<QRegularExpression> &patterns) {
        for (const QString &text : texts) {
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString simple = line.simplified();
                if (simple.isEmpty())
                    continue;
                // A line in which placeholdersOf finds nothing is kept for exact lookup. Any other
                // line becomes a pattern, or is dropped when patternOf finds too few letters.
                if (placeholdersOf(simple).isEmpty())
                    plain.insert(simple);
                else if (auto pattern = patternOf(simple))
                    patterns.append(*pattern);
            }
        }
    };
    add(english, m_foreign, m_foreignPatterns);
    // The given language's texts are gathered the same way, so a text that both languages share
    // counts as the language's own.
    add(owned, m_own, m_ownPatterns);
}

// The order decides. The language's own exact texts win, then exact English texts, then patterns.
// A text matching an English pattern is foreign only if no pattern of the language also matches
// it. A text found nowhere in the catalogue, such as sample content, is not foreign.
bool ForeignTexts::isForeign(const QString &text) const
{
    if (m_english || m_own.contains(text))
        return false;
    if (m_foreign.contains(text))
        return true;
    auto matches = [&text](const QList<QRegularExpression> &patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&text](const QRegularExpression &pattern) { return pattern.match(text).hasMatch(); });
    };
    return matches(m_foreignPatterns) && !matches(m_ownPatterns);
}

// Builds the path from the widget up to its window, prepending each name. Unnamed ancestors are
// skipped, and an unnamed window gives its class name. A widget named screens.window is left out
// entirely.
QString layoutKey(const QWidget *widget)
{
    QStringList path;
    // The loop stops after the first window it meets, so a dialog's key does not continue into its
    // parent.
    for (const QWidget *at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        if (at->objectName() == QLatin1String("screens.window"))
            continue;
        if (!at->objectName().isEmpty())
            path.prepend(at->objectName());
        else if (at->isWindow())
            path.prepend(QString::fromLatin1(at->metaObject()->className()));
    }
    // An unnamed widget that is not a window adds its class, with #place when place is above 0;
    // place 0 gets no suffix.
    if (widget->objectName().isEmpty() && !widget->isWindow()) {
        // Counted among the unnamed widgets of its class below the nearest named one.
        const QWidget *scope = widget->parentWidget();
        while (scope->objectName().isEmpty() && !scope->isWindow())
            scope = scope->parentWidget();
        const char *className = widget->metaObject()->className();
        int place = 0;
        // Counts unnamed widgets of exactly the same class that come before this one in
        // findChildren's order. That order descends into subtrees, so nested widgets count too.
        for (const QWidget *other : scope->findChildren<QWidget *>()) {
            if (other == widget)
                break;
            if (other->objectName().isEmpty() && qstrcmp(other->metaObject()->className(), className) == 0)
                ++place;
        }
        path.append(QString::fromLatin1(className) + (place ? QStringLiteral("#%1").arg(place) : QString()));
    }
    return path.join(QLatin1Char('/'));
}

// Checks the window first, then each other visible top-level widget that belongs to it: a dialog
// whose parent is the window, a popup whose parent lies in it, or a tooltip. Problems come back in
// that order.
QList<LayoutProblem> layoutProblems(QWidget &window, const ForeignTexts &foreign)
{
    Checker checker(foreign);
    checker.look(&window);
    // The window's geometry widened by kSlack, compared with each dialog's geometry.
    const QRect frame = window.geometry().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible())
            continue;
        const bool dialog = qobject_cast<QDialog *>(top) && top->parentWidget() == &window;
        const bool popup = top->windowType() == Qt::Popup && top->parentWidget()
                           && top->parentWidget()->window() == &window;
        // A tooltip is taken whatever its parent.
        const bool tip = top->windowType() == Qt::ToolTip;
        if (!dialog && !popup && !tip)
            continue;
        // Menus and tooltips may leave the window on a desktop; a dialog stays over it.
        if (dialog && !frame.contains(top->geometry()))
            checker.add(top, QStringLiteral("reaches outside the window (%1 in %2)")
                                 .arg(sizeText(top->size()), sizeText(window.size())));
        checker.look(top);
    }
    return checker.problems();
}

} // namespace pelnor::screens
