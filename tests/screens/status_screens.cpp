// Screen states of the status boxes: the four tones with and without buttons and mascot, every
// mail error sentence, the offline notice, the empty place cramped and roomy, and the header's
// round mascot on the header colour.

#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "screens/screen_registry.h"
#include "ui/common/empty_state.h"
#include "ui/common/header_mascot.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/status_alert.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// Sets the widget's Window palette colour to the given background. Then installs a column with
// 16-pixel margins and 12-pixel spacing as the widget's layout and returns it for the caller to
// fill.
QVBoxLayout *page(QWidget &window, QRgb background)
{
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor::fromRgba(background));
    window.setPalette(p);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    return column;
}

// Makes a button with no parent, in the named theme variant (such as "outlined" or "text"), using
// the light theme's labelLarge font.
QPushButton *button(const QString &text, const char *variant)
{
    auto *b = new QPushButton(text);
    AppTheme::setVariant(b, QString::fromLatin1(variant));
    b->setFont(AppTheme::light().font(TextStyle::labelLarge));
    return b;
}

const bool registered = [] {
    // Each tone twice: plain, then with two buttons and its mascot.
    ScreenRegistry::add({
        .name = QStringLiteral("status.tones"),
        .height = 1560,
        .widths = {720, 320},
        .build =
            [](ScreenContext &context) {
                // The error sentence, the offline notice and the button labels come from the
                // current localisation. sampleText is given the same sentence in four languages.
                const AppLocalizations &l10n = L10n::current();
                QVBoxLayout *column = page(context.window, theme::kSurface);
                // One entry per tone: the tone, its icon, its message and the mascot pose used
                // only in the fuller second box.
                const struct {
                    PnStatusTone tone;
                    IconName icon;
                    QString message;
                    MascotPose pose;
                } boxes[] = {
                    {PnStatusTone::error(), IconName::errorOutline, mailErrorText(l10n, MailErrorKind::timeout),
                     MascotPose::error},
                    {PnStatusTone::neutral(), IconName::info, l10n.text(texts::offlineNotice), MascotPose::empty},
                    {PnStatusTone::success(), IconName::check,
                     sampleText(context, "Gespeichert.", "Saved.", "Сохранено.", "已保存。"), MascotPose::soon},
                    {PnStatusTone::warning(), IconName::warning,
                     sampleText(context,
                            "Die Einstellungen wurden über eine ungeschützte Verbindung gefunden. Prüfen Sie sie.",
                            "The settings were found over an unprotected channel. Check them before you go on.",
                            "Настройки найдены по незащищённому каналу. Проверьте их, прежде чем продолжить.",
                            "设置是通过不受保护的通道找到的。继续之前请检查它们。"),
                     MascotPose::soon},
                };
                // Four tones with two alerts each make eight boxes; the plain alert sits directly
                // above the one with two buttons and a mascot.
                for (const auto &box : boxes) {
                    column->addWidget(new StatusAlert(box.tone, box.icon, box.message));
                    column->addWidget(new StatusAlert(
                        box.tone, box.icon, box.message,
                        {button(l10n.text(texts::tryAgain), "outlined"), button(l10n.text(texts::openInstructions), "text")},
                        box.pose));
                }
                // The stretch takes the spare height, so the boxes stay packed at the top.
                column->addStretch(1);
            },
    });

    // Every sentence, each in its box with both buttons (the app-password one too).
    ScreenRegistry::add({
        .name = QStringLiteral("status.mailErrors"),
        .height = 1900,
        .widths = {720, 320},
        .build =
            [](ScreenContext &context) {
                // The alerts sit in a scroll area; widgetResizable lets the content widget follow
                // the viewport's width.
                auto *scroll = new QScrollArea;
                scroll->setWidgetResizable(true);
                auto *content = new QWidget;
                QVBoxLayout *column = page(*content, theme::kBackground);
                // Each pair is an error kind and the app-password flag; authFailed appears twice,
                // once with the flag set, so seven kinds give eight alerts.
                const std::pair<MailErrorKind, bool> kinds[] = {
                    {MailErrorKind::authFailed, false}, {MailErrorKind::authFailed, true},
                    {MailErrorKind::imapDisabled, false}, {MailErrorKind::network, false},
                    {MailErrorKind::timeout, false},     {MailErrorKind::tls, false},
                    {MailErrorKind::server, false},      {MailErrorKind::notFound, false},
                };
                // Both callbacks do nothing; they are passed so each alert carries both its
                // buttons.
                for (const auto &[kind, appPassword] : kinds)
                    column->addWidget(new MailErrorAlert(kind, appPassword, [] {}, [] {}));
                column->addStretch(1);
                scroll->setWidget(content);
                // The scroll area fills the window through a margin-free column.
                auto *outer = new QVBoxLayout(&context.window);
                outer->setContentsMargins(0, 0, 0, 0);
                outer->addWidget(scroll);
            },
    });

    ScreenRegistry::add({
        .name = QStringLiteral("status.offline"),
        // Room for both alerts one above the other at 264 wide, where their texts wrap most.
        .height = 380,
        .widths = {720, 320},
        .build =
            [](ScreenContext &context) {
                // The offline notice sits above a network-error alert that gets only one callback,
                // so the two notices appear together.
                QVBoxLayout *column = page(context.window, theme::kBackground);
                column->addWidget(new OfflineAlert);
                column->addWidget(new MailErrorAlert(MailErrorKind::network, false, [] {}));
                column->addStretch(1);
            },
    });

    // Shared by the small and large registrations, which differ only in size. The window palette
    // and the empty state are given the same background colour, so no seam shows around the
    // widget.
    const auto emptyState = [](ScreenContext &context) {
        QPalette p = context.window.palette();
        p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
        context.window.setPalette(p);
        auto *outer = new QVBoxLayout(&context.window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new EmptyState(
            sampleText(context, "In diesem Ordner sind keine Nachrichten", "No messages in this folder",
                   "В этой папке нет писем", "此文件夹中没有邮件"),
            button(L10n::current().text(texts::tryAgain), "outlined"), 200, QColor::fromRgba(theme::kBackground)));
    };
    // The cramped case is 300 by 300; the roomy one below is 1000 wide and 700 high.
    ScreenRegistry::add({.name = QStringLiteral("status.empty.small"), .height = 300, .widths = {300},
                         .build = emptyState});
    ScreenRegistry::add({.name = QStringLiteral("status.empty.large"), .height = 700, .widths = {1000},
                         .build = emptyState});

    ScreenRegistry::add({
        .name = QStringLiteral("status.headerMascot"),
        .height = 120,
        .widths = {320},
        .build =
            [](ScreenContext &context) {
                // The header colour fills the window behind the row, so the round mascots are seen
                // on the colour they sit on.
                QPalette p = context.window.palette();
                p.setColor(QPalette::Window, QColor::fromRgba(theme::kHeader));
                context.window.setPalette(p);
                auto *row = new QHBoxLayout(&context.window);
                row->setContentsMargins(16, 16, 16, 16);
                row->setSpacing(16);
                // Three sizes, each centred vertically; the stretch after them keeps the row at
                // the left edge.
                for (int size : {36, 44, 88})
                    row->addWidget(new HeaderMascot(size), 0, Qt::AlignVCenter);
                row->addStretch(1);
            },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
