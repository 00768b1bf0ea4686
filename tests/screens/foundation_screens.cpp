// Screen states of the shared pieces: the header, the action bar per folder, the move dialog,
// the confirmations, the undo bar and a specimen of the theme.

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "screens/screen_registry.h"
#include "ui/actions/message_action_bar.h"
#include "ui/actions/message_actions_ui.h"
#include "ui/common/app_header.h"
#include "ui/common/chip.h"
#include "ui/common/display_formats.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/form_field.h"
#include "ui/common/icon_button.h"
#include "ui/common/keys.h"
#include "ui/common/password_field.h"
#include "ui/common/progress.h"
#include "ui/common/shell_layout.h"
#include "ui/common/switch_row.h"
#include "ui/common/transient_bar.h"
#include "ui/theme/app_theme.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

QVBoxLayout *pageLayout(QWidget &window)
{
    // The window's background comes from the theme's background colour.
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
    window.setPalette(p);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // With no margins or spacing, the header and the area below meet edge to edge.
    column->setSpacing(0);
    return column;
}

AppHeader *header(ScreenContext &context, bool compact, bool withLeading)
{
    auto *bar = new AppHeader;
    bar->setCompact(compact);
    // A leading button is added only when asked for: Back on compact headers, Menu otherwise. Its
    // text is the localized "back" text either way.
    if (withLeading)
        bar->setLeading(new IconButton(compact ? IconName::back : IconName::menu,
                                       L10n::current().text(texts::back), Qt::white));
    auto *settings = new IconButton(IconName::settings, QStringLiteral("Settings"), Qt::white);
    // The settings button gets the key openSettings so it can be found by that key.
    setKey(settings, QStringLiteral("openSettings"));
    auto *refresh = new IconButton(IconName::refresh, QStringLiteral("Refresh"), Qt::white);
    // The actions are set in the order refresh, then settings.
    bar->setActions({refresh, settings});
    // The context is not used by the header.
    Q_UNUSED(context);
    return bar;
}

// The header of a page, compact exactly when the window's width gives the stacked layout, as
// the real pages do when their window is resized.
AppHeader *pageHeader(ScreenContext &context)
{
    // The header is compact exactly when ShellLayout picks the stacked layout for the window's
    // current width.
    AppHeader *bar = header(context, ShellLayout::forWidth(context.width) == ShellLayout::stack, false);
    // Follow keeps the header's compact state in step with the window's width after resizes.
    class Follow : public QObject
    {
    public:
        // The filter object is a child of the header, so it is deleted with the header. It watches
        // the window's events.
        Follow(AppHeader *bar, QWidget *window) : QObject(bar), m_bar(bar) { window->installEventFilter(this); }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // On each resize of the window, compactness is recomputed from the new width.
            if (event->type() == QEvent::Resize)
                m_bar->setCompact(ShellLayout::forWidth(static_cast<QWidget *>(watched)->width()) == ShellLayout::stack);
            // Returning false lets every event, resizes included, reach the window as usual.
            return false;
        }

    private:
        AppHeader *m_bar;
    };
    // Ownership passes to the header through the QObject parent, so no pointer needs to be kept.
    new Follow(bar, &context.window);
    return bar;
}

// A white card holding the folder's title, a few message lines and the action bar for them, one
// row as in the list's selection bar.
QWidget *actionCard(ScreenContext &context, const Account &account, const QString &path,
                    QList<MessageRow> rows)
{
    // The card is always styled with the light theme, whatever theme is current.
    const AppTheme &theme = AppTheme::light();
    const AppLocalizations &l10n = L10n::current();
    auto *card = new QFrame;
    card->setProperty("card", true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(6);
    // The title is the localized folder title and the account's address, joined by " · ". It
    // elides when too wide.
    auto *title = new ElidedLabel(folderTitle(l10n, context.data.folder(account, path)) + QStringLiteral(" · ")
                             + account.email);
    theme.applyStyle(title, TextStyle::titleMedium);
    column->addWidget(title);
    for (const MessageRow &row : rows) {
        auto *line = new ElidedLabel(senderName(row.from) + QStringLiteral(" — ") + row.subject
                                + QStringLiteral("  ·  ")
                                + formatListDate(row.date, l10n.localeName()));
        // Read rows use bodyMedium and unread rows use titleSmall, so unread mail looks different.
        theme.applyStyle(line, row.flags.contains(MailFlag::seen) ? TextStyle::bodyMedium
                                                                   : TextStyle::titleSmall);
        column->addWidget(line);
    }
    auto *bar = new MessageActionBar(card);
    // The bar is set to one row, then added to the card, then given the messages it acts on.
    bar->setOneRow(true);
    column->addWidget(bar);
    bar->setMessages(rows);
    return card;
}

QWidget *screenArea(QVBoxLayout *page)
{
    auto *area = new QWidget;
    // The area gets the key "screen".
    setKey(area, QStringLiteral("screen"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // The stretch factor of 1 lets the area take all the height left under the header.
    page->addWidget(area, 1);
    return area;
}

void actionBarState(const char *name, std::function<QList<std::pair<Account, QString>>(ScreenContext &)> pick,
                    test::SampleOptions sample = {})
{
    // Each call registers one action-bar state. The pick callback decides which folders feed the
    // card, and sample is passed through as the state's sample options.
    ScreenRegistry::add({
        .name = QString::fromLatin1(name),
        .height = 300,
        .sample = sample,
        .build =
            [pick](ScreenContext &context) {
                QVBoxLayout *page = pageLayout(context.window);
                page->addWidget(pageHeader(context));
                QWidget *area = screenArea(page);
                QList<MessageRow> rows;
                const QList<std::pair<Account, QString>> sources = pick(context);
                for (const auto &[account, path] : sources)
                    rows += context.data.rowsIn(account, path).mid(0, sources.size() > 1 ? 1 : 3);
                // The card's title comes from the first source, so pick must return at least one.
                // Each pick shown here does.
                const auto &[account, path] = sources.first();
                area->layout()->addWidget(actionCard(context, account, path, rows));
                // The trailing stretch keeps the card at the top of the area.
                static_cast<QVBoxLayout *>(area->layout())->addStretch(1);
            },
    });
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("header.full"),
        .height = 72,
        .build =
            [](ScreenContext &context) {
                pageLayout(context.window)->addWidget(header(context, false, false));
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("header.compact"),
        .height = 56,
        .build =
            [](ScreenContext &context) {
                pageLayout(context.window)->addWidget(header(context, true, true));
            },
    });

    actionBarState("actionbar.inbox", [](ScreenContext &c) {
        return QList<std::pair<Account, QString>>{{c.data.anna, QStringLiteral("INBOX")}};
    });
    actionBarState("actionbar.trash", [](ScreenContext &c) {
        return QList<std::pair<Account, QString>>{{c.data.anna, QStringLiteral("Trash")}};
    });
    actionBarState("actionbar.spam", [](ScreenContext &c) {
        return QList<std::pair<Account, QString>>{{c.data.anna, QStringLiteral("Junk")}};
    });
    actionBarState("actionbar.sent", [](ScreenContext &c) {
        return QList<std::pair<Account, QString>>{{c.data.anna, QStringLiteral("Sent")}};
    });
    actionBarState("actionbar.twoAccounts", [](ScreenContext &c) {
        return QList<std::pair<Account, QString>>{{c.data.anna, QStringLiteral("INBOX")},
                                                  {c.data.boris, QStringLiteral("INBOX")}};
    });

    // This builds the page with Anna's first three inbox rows. The rows are returned so the states
    // below can act on them.
    auto withInbox = [](ScreenContext &context) {
        QVBoxLayout *page = pageLayout(context.window);
        page->addWidget(pageHeader(context));
        QWidget *area = screenArea(page);
        const QList<MessageRow> rows = context.data.rowsIn(context.data.anna, QStringLiteral("INBOX")).mid(0, 3);
        area->layout()->addWidget(actionCard(context, context.data.anna, QStringLiteral("INBOX"), rows));
        static_cast<QVBoxLayout *>(area->layout())->addStretch(1);
        return rows;
    };
    // The dialog check passes once any QDialog under the window is visible.
    auto dialogOpen = [](ScreenContext &context) {
        for (QDialog *dialog : context.window.findChildren<QDialog *>()) {
            if (dialog->isVisible())
                return true;
        }
        return false;
    };

    ScreenRegistry::add({
        .name = QStringLiteral("movedialog"),
        .height = 640,
        .build =
            [withInbox](ScreenContext &context) {
                const QList<MessageRow> rows = withInbox(context);
                // Only the first row is moved. The task is not awaited, so the builder returns
                // while the dialog waits for a choice, and ready polls for it.
                auto task = MessageActionsUi::pickAndMove(findScreen(context), rows.mid(0, 1));
                Q_UNUSED(task);
            },
        .ready = dialogOpen,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("confirm.deleteForever"),
        .height = 420,
        .build =
            [](ScreenContext &context) {
                QVBoxLayout *page = pageLayout(context.window);
                page->addWidget(pageHeader(context));
                QWidget *area = screenArea(page);
                // Every Trash row is shown and passed to the deletion, with no cap on the count.
                const QList<MessageRow> rows = context.data.rowsIn(context.data.anna, QStringLiteral("Trash"));
                area->layout()->addWidget(actionCard(context, context.data.anna, QStringLiteral("Trash"), rows));
                auto task = MessageActionsUi::deleteForever(findScreen(context), rows);
                Q_UNUSED(task);
            },
        .ready = dialogOpen,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("confirm.emptyFolder"),
        .height = 420,
        .build =
            [](ScreenContext &context) {
                QVBoxLayout *page = pageLayout(context.window);
                page->addWidget(pageHeader(context));
                QWidget *area = screenArea(page);
                // No card here: the area holds only a stretch, and the confirmation concerns
                // Anna's Junk folder as a whole.
                static_cast<QVBoxLayout *>(area->layout())->addStretch(1);
                auto task = MessageActionsUi::emptyFolder(
                    findScreen(context), context.data.folder(context.data.anna, QStringLiteral("Junk")));
                Q_UNUSED(task);
            },
        .ready = dialogOpen,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("undobar"),
        .height = 360,
        .build =
            [withInbox](ScreenContext &context) {
                const QList<MessageRow> rows = withInbox(context);
                // All three rows are archived. The state is ready once the window has a current
                // transient bar.
                auto task = MessageActionsUi::archive(findScreen(context), rows);
                Q_UNUSED(task);
            },
        .ready = [](ScreenContext &context) { return TransientBar::current(&context.window) != nullptr; },
    });

    ScreenRegistry::add({
        .name = QStringLiteral("specimen"),
        .height = 1320,
        .build =
            [](ScreenContext &context) {
                const AppTheme &theme = AppTheme::light();
                QVBoxLayout *page = pageLayout(context.window);
                page->addWidget(pageHeader(context));
                // Scrolled where the narrow window wraps it beyond its height, as a page would.
                auto *scroll = new QScrollArea;
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setWidgetResizable(true);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                page->addWidget(scroll, 1);
                auto *area = new QWidget;
                // The scrolled area takes the key "screen", as screenArea gives it on the other
                // pages.
                setKey(area, QStringLiteral("screen"));
                auto *column = new QVBoxLayout(area);
                column->setContentsMargins(16, 16, 16, 16);
                column->setSpacing(6);
                scroll->setWidget(area);
                // Each text style is paired with its name. The name begins the line rendered in
                // that style.
                const struct {
                    TextStyle style;
                    const char *name;
                } styles[] = {
                    {TextStyle::displaySmall, "Display small"}, {TextStyle::headlineMedium, "Headline medium"},
                    {TextStyle::headlineSmall, "Headline small"}, {TextStyle::titleLarge, "Title large"},
                    {TextStyle::titleMedium, "Title medium"},   {TextStyle::titleSmall, "Title small"},
                    {TextStyle::bodyLarge, "Body large"},       {TextStyle::bodyMedium, "Body medium"},
                    {TextStyle::bodySmall, "Body small"},       {TextStyle::labelLarge, "Label large"},
                    {TextStyle::labelMedium, "Label medium"},   {TextStyle::labelSmall, "Label small"},
                };
                for (const auto &s : styles) {
                    // Each sample line mixes Latin, Cyrillic and Chinese text and wraps when it
                    // does not fit.
                    auto *line = new QLabel(QString::fromLatin1(s.name)
                                            + QStringLiteral(" · Почта без рекламы · 没有广告的邮件"));
                    line->setWordWrap(true);
                    theme.applyStyle(line, s.style);
                    column->addWidget(line);
                }
                auto *buttons = new QWidget;
                auto *flow = new FlowLayout(buttons);
                // One button per variant. Each button's own variant name is its label.
                for (const char *variant : {"filled", "outlined", "text", "danger"}) {
                    auto *button = new QPushButton(QString::fromLatin1(variant));
                    button->setFont(theme.font(TextStyle::labelLarge));
                    AppTheme::setVariant(button, QString::fromLatin1(variant));
                    flow->addWidget(button);
                }
                const QStringList chips{sampleText(context, "Posteingang", "Inbox", "Входящие", "收件箱"),
                                        sampleText(context, "Arbeit", "Work", "Работа", "工作"),
                                        sampleText(context, "Familie", "Family", "Семья", "家庭")};
                for (const QString &label : chips) {
                    auto *chip = new Chip(label);
                    chip->setCheckable(true);
                    // Only the second chip is checked, so the checked and unchecked looks appear
                    // side by side.
                    chip->setChecked(label == chips[1]);
                    flow->addWidget(chip);
                }
                column->addWidget(buttons);
                auto *card = new QFrame;
                card->setProperty("card", true);
                auto *cardColumn = new QVBoxLayout(card);
                cardColumn->setContentsMargins(20, 16, 20, 16);
                // The fields cover several states: one with a value and a hint, a password field,
                // and one with an error message.
                auto *focused = new FormField(QStringLiteral("Email"));
                focused->setText(QStringLiteral("anna@example.org"));
                focused->setHint(QStringLiteral("The address you sign in with"));
                auto *plain = new PasswordField(QStringLiteral("Password"));
                plain->setText(QStringLiteral("secret"));
                auto *wrong = new FormField(sampleText(context, "Server", "Server", "Сервер", "服务器"));
                wrong->setText(QStringLiteral("imap example org"));
                wrong->setError(QStringLiteral("Type a server name such as imap.example.org."));
                cardColumn->addWidget(focused);
                cardColumn->addWidget(plain);
                cardColumn->addWidget(wrong);
                auto *row = new SwitchRow(QStringLiteral("Notifications"), QStringLiteral("When new mail arrives"));
                row->setChecked(true);
                cardColumn->addWidget(row);
                auto *busy = new QWidget;
                auto *busyRow = new QHBoxLayout(busy);
                busyRow->addWidget(new Spinner(24));
                auto *line = new ProgressLine;
                // The progress line is set to 0.6.
                line->setValue(0.6);
                busyRow->addWidget(line, 1);
                cardColumn->addWidget(busy);
                column->addWidget(card);
                column->addStretch(1);
                // Focus is set last, after every widget is in place, so the Email field appears
                // focused.
                focused->edit()->setFocus();
            },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
