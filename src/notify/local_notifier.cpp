/*
 * Turns new-mail rows and info messages into desktop notifications through a NotificationBackend,
 * and turns clicks back into tapped signals. create builds the notifier, initializes its backend
 * with the product's identity and a click handler, and reads a launch payload if the backend has
 * one. The parameterless create picks the Windows toast backend or the freedesktop one at build
 * time. Each account gets its own slot from idFor, so that account's notifications share one slot,
 * while info messages use a fixed slot.
 */
#include "notify/local_notifier.h"

#include "common/product.h"
#include "l10n/frame_texts.h"
#include "l10n/l10n.h"
#include "notify/windows_toast_backend.h"
#ifndef Q_OS_WIN
#include "notify/freedesktop_backend.h"
#endif

#include <QCoreApplication>

#include <QPointer>
#include <QStringList>

#include <stdexcept>

namespace pelnor {

namespace {

QString accountLabel(const Account &account)
{
    if (account.displayName.isEmpty())
        return account.email;
    // Example: display name "Ann" with "a@x" gives "Ann <a@x>"; with no display name the result is
    // just "a@x".
    return QStringLiteral("%1 <%2>").arg(account.displayName, account.email);
}

QString subjectText(const MessageRow &row)
{
    const QString subject = row.subject.trimmed();
    // A subject made only of blanks counts as empty and shows the localized no-subject text.
    return subject.isEmpty() ? L10n::current().text(texts::noSubject) : subject;
}

} // namespace

NotificationIdentity pelnorNotificationIdentity()
{
    return {.appName = QString::fromLatin1(kProductName),
            .appUserModelId = QStringLiteral(PELNOR_APP_USER_MODEL_ID),
            .activatorGuid = QStringLiteral(PELNOR_TOAST_ACTIVATOR_CLSID)};
}

LocalNotifier::LocalNotifier(std::unique_ptr<NotificationBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<std::unique_ptr<LocalNotifier>> LocalNotifier::create(
    std::unique_ptr<NotificationBackend> backend)
{
    std::unique_ptr<LocalNotifier> notifier(new LocalNotifier(std::move(backend)));
    QPointer<LocalNotifier> target(notifier.get());
    // The handler holds a guarded pointer. A click after the notifier is destroyed, or with a
    // payload that does not parse, emits nothing.
    NotificationBackend::ClickHandler onClick = [target](const QString &payload) {
        std::optional<NotificationTap> tap = NotificationTap::fromPayload(payload);
        if (tap && target)
            Q_EMIT target->tapped(*tap);
    };
    // A failing initialize ends create with its error, whereas a failing launch-payload read below
    // only leaves no launch tap.
    co_await notifier->m_backend->initialize(pelnorNotificationIdentity(), std::move(onClick));
    try {
        std::optional<QString> launch = co_await notifier->m_backend->launchPayload();
        if (launch)
            notifier->m_launchTap = NotificationTap::fromPayload(*launch);
    } catch (...) {
        // No launch tap then.
    }
    co_return notifier;
}

QCoro::Task<std::unique_ptr<LocalNotifier>> LocalNotifier::create()
{
#ifdef Q_OS_WIN
    // The -ToastActivated argument tells the backend whether this process was started by a toast
    // click.
    const bool toastActivated =
        QCoreApplication::arguments().contains(QStringLiteral("-ToastActivated"));
    std::unique_ptr<NotificationBackend> backend = std::make_unique<WindowsToastBackend>(
        QCoreApplication::applicationFilePath(), toastActivated);
    std::unique_ptr<LocalNotifier> notifier = co_await create(std::move(backend));
    co_return notifier;
#else
    std::unique_ptr<NotificationBackend> backend = std::make_unique<FreedesktopBackend>();
    std::unique_ptr<LocalNotifier> notifier = co_await create(std::move(backend));
    co_return notifier;
#endif
}

quint32 LocalNotifier::idFor(const QString &accountId)
{
    quint32 h = 2166136261u;
    for (const QChar unit : accountId)
        h = ((h ^ unit.unicode()) * 16777619u) & 2147483647u;
    return h;
}

LocalNotifier::Texts LocalNotifier::newMailTexts(const Account &account,
                                                 const QList<MessageRow> &rows)
{
    Texts texts;
    // Example with five rows: the title is the localized count for five. The body lists "sender:
    // subject" for the first three rows, then the account label on its own line.
    if (rows.size() == 1) {
        texts.title = rows.first().from.display();
        texts.body = subjectText(rows.first());
    } else {
        texts.title = L10n::current().notifyManyTitle(rows.size());
        QStringList lines;
        for (qsizetype i = 0; i < rows.size() && i < 3; ++i)
            lines.append(rows[i].from.display() + QStringLiteral(": ") + subjectText(rows[i]));
        texts.body = lines.join(QLatin1Char('\n'));
    }
    texts.body += QLatin1Char('\n') + accountLabel(account);
    return texts;
}

QCoro::Task<void> LocalNotifier::showNewMail(Account account, QList<MessageRow> rows)
{
    if (rows.isEmpty())
        co_return;
    Texts texts = newMailTexts(account, rows);
    std::optional<qint64> messageId;
    // Only a single new message puts its id in the tap; with several, the tap names just the
    // account.
    if (rows.size() == 1)
        messageId = rows.first().id;
    const NotificationTap tap(account.id, messageId);
    std::optional<QString> payload = tap.toPayload();
    co_await m_backend->show(idFor(account.id), texts.title, texts.body, payload);
}

QCoro::Task<void> LocalNotifier::showInfo(QString title, QString body)
{
    std::optional<QString> payload;
    // An empty payload gives the info notification no click action, at least with the freedesktop
    // backend.
    co_await m_backend->show(kInfoSlot, title, body, payload);
}

} // namespace pelnor
