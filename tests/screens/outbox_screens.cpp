// Screen states of the outbox bar above a stand-in list: one waiting message, four with a
// failure, a message without subject, an unreadable one, and the long login sentence. Each window
// is as tall as the bar needs at 264 wide, where its buttons stand one under the other.

#include "screens/screen_registry.h"
#include "ui/compose/outbox_bar.h"
#include "ui/theme/app_theme.h"

#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// An outbox that always returns the items it was built with. Resend and discard finish at once and
// change nothing, so the bar keeps showing the same list whatever is pressed.
class FixedOutbox final : public OutboxSource
{
public:
    explicit FixedOutbox(QList<OutboxItem> items, QObject *parent) : OutboxSource(parent), m_items(std::move(items)) {}
    QCoro::Task<QList<OutboxItem>> outbox() override { co_return m_items; }
    QCoro::Task<void> resend(qint64) override { co_return; }
    QCoro::Task<void> discard(qint64) override { co_return; }

private:
    QList<OutboxItem> m_items;
};

// Every item gets the same two recipients, one with a name and one with only an address. With no
// kind and no `failed`, the item is a plain waiting message.
OutboxItem item(qint64 id, const QString &subject, std::optional<MailErrorKind> kind = {}, bool failed = false)
{
    OutboxItem out;
    out.id = id;
    out.subject = subject;
    out.recipients = {Address{QStringLiteral("Boris Orlov"), QStringLiteral("boris@example.ru")},
                      Address{QString(), QStringLiteral("team@example.org")}};
    out.errorKind = kind;
    out.failed = failed;
    return out;
}

// The 8 px top margin and the stretch below keep the bar at the top at its own height, with the
// rest of the window empty. The source is parented to the window, so it goes when the window does.
void barOver(ScreenContext &context, QList<OutboxItem> items)
{
    auto *column = new QVBoxLayout(&context.window);
    column->setContentsMargins(0, 8, 0, 0);
    auto *bar = new OutboxBar(new FixedOutbox(std::move(items), &context.window), &context.window);
    column->addWidget(bar);
    column->addStretch(1);
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("outbox.waiting"),
        .height = 200,
        .build = [](ScreenContext &context) { barOver(context, {item(1, QStringLiteral("Quarterly report, final draft"))}); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("outbox.four"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                // The four cover a network error that has not failed, an empty subject, an item
                // with no error, and a server error marked failed.
                barOver(context, {item(1, QStringLiteral("Встреча в пятницу"), MailErrorKind::network),
                                  item(2, QString()), item(3, QStringLiteral("会议纪要")),
                                  item(4, QStringLiteral("Fourth"), MailErrorKind::server, true)});
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("outbox.unreadable"),
        .height = 200,
        .build =
            [](ScreenContext &context) {
                // Only the id and the unreadable flag are set; every other field keeps its
                // default.
                OutboxItem broken;
                broken.id = 5;
                broken.unreadable = true;
                barOver(context, {broken});
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("outbox.authFailed"),
        .height = 320,
        .build =
            [](ScreenContext &context) {
                barOver(context, {item(6, QStringLiteral("Invoice 2026-118"), MailErrorKind::authFailed, true)});
            },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
