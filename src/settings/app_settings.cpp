/*
 * Keeps the application's settings in memory over a SettingsStore. load reads every key once,
 * leniently, since a store may give values back as text or lists. Each setter does nothing when
 * the value is unchanged; otherwise it updates memory, emits changed and queues a write on the
 * write chain, which hands the writes to the store in order. Signatures live in three keys: a JSON
 * array, a JSON object from account to signature id, and the default id. Every signature change
 * rewrites all three from a snapshot taken at that moment.
 */
#include "settings/app_settings.h"

#include <QCoroSignal>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <limits>

namespace pelnor {

namespace {

const QString kIntervalMinutes = QStringLiteral("interval_minutes");
const QString kNotificationsOn = QStringLiteral("notifications_on");
const QString kLocale = QStringLiteral("locale");
const QString kCloseToTray = QStringLiteral("close_to_tray");
const QString kAutostart = QStringLiteral("autostart");
const QString kTrayHintShown = QStringLiteral("tray_hint_shown");
const QString kLoadRemoteImages = QStringLiteral("load_remote_images");
const QString kCollapsedAccounts = QStringLiteral("collapsed_accounts");
const QString kSignatures = QStringLiteral("signatures");
const QString kSignatureByAccount = QStringLiteral("signature_by_account");
const QString kSignatureDefault = QStringLiteral("signature_default");

// Int, UInt, LongLong and ULongLong only; doubles and short types do not count.
bool isIntegerType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Stores that keep only text give every value back as text; a value that does not read as its
// type counts as absent.
std::optional<qint64> readInteger(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (isIntegerType(value))
        return value.toLongLong();
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    // " 15 " gives 15, while "15min" and any non-text, non-integer type count as absent.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<bool> readBool(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isIntegerType(value))
        return value.toLongLong() != 0;
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    // "TRUE " gives true and integer 2 gives true, but "yes" counts as absent.
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

QString readText(const QVariant &value)
{
    if (!value.isValid())
        return {};
    // An INI file edited by hand may hold a text with unquoted commas, which reads as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    // Other types go through toString; an invalid value gives "".
    return value.toString();
}

QStringList readTextList(const QVariant &value)
{
    if (!value.isValid())
        return {};
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    // An INI file gives a list of one back as a plain text.
    const QString text = value.toString();
    // An empty text gives no entries, not a list of one empty id.
    return text.isEmpty() ? QStringList() : QStringList{text};
}

QString canonicalLanguageCode(const QLocale &locale)
{
    // Only the language counts, so pt_BR and pt_PT both give "pt".
    return QLocale::languageToCode(locale.language());
}

std::optional<nlohmann::ordered_json> parseJson(const QString &text)
{
    try {
        // toStdString hands UTF-8 to the parser; any nlohmann parse exception gives nullopt.
        return nlohmann::ordered_json::parse(text.toStdString());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// Each key is awaited before the next. A missing default removes the key, so no earlier id stays
// behind.
QCoro::Task<void> writeSignatureKeys(std::shared_ptr<SettingsStore> store, QString list,
                                     QString byAccount, std::optional<QString> defaultId)
{
    co_await store->setValue(kSignatures, list);
    co_await store->setValue(kSignatureByAccount, byAccount);
    if (defaultId)
        co_await store->setValue(kSignatureDefault, *defaultId);
    else
        co_await store->remove(kSignatureDefault);
}

} // namespace

QCoro::Task<std::unique_ptr<AppSettings>> AppSettings::load(std::shared_ptr<SettingsStore> store)
{
    std::unique_ptr<AppSettings> settings(new AppSettings(store));

    // An absent or unreadable value keeps the member's default interval.
    if (const std::optional<qint64> minutes = readInteger(store->value(kIntervalMinutes))) {
        // Positive minutes are clamped to int, so 5000000000 becomes 2147483647. Zero or less
        // means manual, which matches the -1 that setInterval writes.
        if (*minutes > 0)
            settings->m_interval = CheckInterval::custom(
                static_cast<int>(std::min<qint64>(*minutes, std::numeric_limits<int>::max())));
        else
            settings->m_interval = CheckInterval::manual();
    }
    // Fallbacks when absent or unreadable: notifications and close to tray on; autostart, tray
    // hint and remote images off.
    settings->m_notificationsOn = readBool(store->value(kNotificationsOn)).value_or(true);
    const QString locale = readText(store->value(kLocale));
    // "de_AT" is kept as German; an empty text leaves no locale chosen.
    if (!locale.isEmpty())
        settings->m_locale = QLocale(QLocale(locale).language());
    settings->m_closeToTray = readBool(store->value(kCloseToTray)).value_or(true);
    settings->m_autostart = readBool(store->value(kAutostart)).value_or(false);
    settings->m_trayHintShown = readBool(store->value(kTrayHintShown)).value_or(false);
    settings->m_loadRemoteImages = readBool(store->value(kLoadRemoteImages)).value_or(false);
    // Repeated ids fold into one entry of the set.
    for (const QString &id : readTextList(store->value(kCollapsedAccounts)))
        settings->m_collapsedAccounts.insert(id);
    settings->readSignatures();
    co_return settings;
}

AppSettings::AppSettings(std::shared_ptr<SettingsStore> store)
    : m_store(std::move(store)), m_chain(new SettingsWriteChain(this))
{
}

AppSettings::~AppSettings() = default;

// The list and the account map are read independently, and a bad element or member is skipped
// alone: one damaged entry must not make every signature read as empty (the next save would then
// overwrite them all).
void AppSettings::readSignatures()
{
    const QString list = readText(m_store->value(kSignatures));
    if (!list.isEmpty()) {
        const std::optional<nlohmann::ordered_json> json = parseJson(list);
        if (json && json->is_array()) {
            for (const auto &item : *json) {
                try {
                    // Only std::invalid_argument from fromJson is skipped; other exceptions
                    // propagate out of load.
                    m_signatures.append(MailSignature::fromJson(item));
                } catch (const std::invalid_argument &) {
                }
            }
        }
    }

    const QString byAccount = readText(m_store->value(kSignatureByAccount));
    if (!byAccount.isEmpty()) {
        const std::optional<nlohmann::ordered_json> json = parseJson(byAccount);
        if (json && json->is_object()) {
            for (const auto &[account, choice] : json->items()) {
                // Non-string members are skipped. An empty string is kept and means "no signature"
                // for that account.
                if (choice.is_string())
                    m_signatureByAccount.insert(QString::fromStdString(account),
                                                QString::fromStdString(choice.get<std::string>()));
            }
        }
    }

    const QString defaultId = readText(m_store->value(kSignatureDefault));
    // The default is kept only when it names a loaded signature.
    if (signatureById(defaultId))
        m_defaultSignatureId = defaultId;
}

void AppSettings::set(SettingsWriteChain::Write write)
{
    // changed comes before the write is queued, so listeners see the new value in memory right
    // away.
    Q_EMIT changed();
    m_chain->enqueue(std::move(write));
}

void AppSettings::writeValue(const QString &key, const QVariant &value)
{
    set([store = m_store, key, value]() { return store->setValue(key, value); });
}

void AppSettings::setInterval(CheckInterval interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    // A manual interval has no minutes and is stored as -1.
    writeValue(kIntervalMinutes, interval.minutes().value_or(-1));
}

void AppSettings::setNotificationsOn(bool on)
{
    if (on == m_notificationsOn)
        return;
    m_notificationsOn = on;
    writeValue(kNotificationsOn, on);
}

void AppSettings::setLocale(const std::optional<QLocale> &locale)
{
    const auto code = [](const std::optional<QLocale> &value) {
        return value ? std::optional<QString>(canonicalLanguageCode(*value)) : std::nullopt;
    };
    const std::optional<QString> wanted = code(locale);
    // Locales are compared by language code, so switching from en_US to en_GB changes nothing. No
    // locale is written as "", which load reads as no choice.
    if (wanted == code(m_locale))
        return;
    m_locale = locale ? std::optional<QLocale>(QLocale(locale->language())) : std::nullopt;
    writeValue(kLocale, wanted.value_or(QString()));
}

void AppSettings::setCloseToTray(bool on)
{
    if (on == m_closeToTray)
        return;
    m_closeToTray = on;
    writeValue(kCloseToTray, on);
}

void AppSettings::setAutostart(bool on)
{
    if (on == m_autostart)
        return;
    m_autostart = on;
    writeValue(kAutostart, on);
}

void AppSettings::setTrayHintShown(bool shown)
{
    if (shown == m_trayHintShown)
        return;
    m_trayHintShown = shown;
    writeValue(kTrayHintShown, shown);
}

void AppSettings::setLoadRemoteImages(bool on)
{
    if (on == m_loadRemoteImages)
        return;
    m_loadRemoteImages = on;
    writeValue(kLoadRemoteImages, on);
}

bool AppSettings::isAccountCollapsed(const QString &accountId) const
{
    return m_collapsedAccounts.contains(accountId);
}

void AppSettings::toggleAccountCollapsed(const QString &accountId)
{
    // A toggle always writes; remove returns false when the id was absent, and then the id is
    // added.
    if (!m_collapsedAccounts.remove(accountId))
        m_collapsedAccounts.insert(accountId);
    QStringList sorted(m_collapsedAccounts.begin(), m_collapsedAccounts.end());
    // Sorting keeps the stored list independent of set order: {"b", "a", "B"} is written as "B",
    // "a", "b".
    sorted.sort(Qt::CaseSensitive); // by UTF-16 code units
    writeValue(kCollapsedAccounts, sorted);
}

void AppSettings::setDefaultSignatureId(const std::optional<QString> &id)
{
    // An unknown id counts as none, so it clears the default.
    const std::optional<MailSignature> signature = signatureById(id);
    const std::optional<QString> kept =
        signature ? std::optional<QString>(signature->id()) : std::nullopt;
    if (kept == m_defaultSignatureId)
        return;
    m_defaultSignatureId = kept;
    saveSignatures();
}

std::optional<MailSignature> AppSettings::signatureById(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    // A linear search that returns the first signature with that id.
    for (const MailSignature &signature : m_signatures) {
        if (signature.id() == *id)
            return signature;
    }
    return std::nullopt;
}

std::optional<QString> AppSettings::accountSignatureChoice(const QString &accountId) const
{
    const auto it = m_signatureByAccount.constFind(accountId);
    if (it == m_signatureByAccount.constEnd())
        return std::nullopt;
    // The result is the explicit "none" (""), a live id, or nullopt when there is no entry or its
    // signature is gone.
    if (it->isEmpty() || signatureById(*it))
        return *it;
    return std::nullopt;
}

std::optional<MailSignature> AppSettings::signatureFor(const QString &accountId) const
{
    const std::optional<QString> choice = accountSignatureChoice(accountId);
    // No choice falls back to the default signature, and an explicit "" means no signature at all.
    if (!choice)
        return signatureById(m_defaultSignatureId);
    if (choice->isEmpty())
        return std::nullopt;
    return signatureById(choice);
}

void AppSettings::setAccountSignature(const QString &accountId,
                                      const std::optional<QString> &choice)
{
    // The comparison is against the effective choice, so an entry naming a deleted signature
    // counts as no choice.
    if (choice == accountSignatureChoice(accountId))
        return;
    // The id is stored as given, without checking it names a signature.
    if (choice)
        m_signatureByAccount.insert(accountId, *choice);
    else
        m_signatureByAccount.remove(accountId);
    saveSignatures();
}

MailSignature AppSettings::addSignature(const QString &name, const QString &text, bool makeDefault)
{
    // A fresh id; name and text are trimmed.
    MailSignature signature(newSignatureId(), name.trimmed(), text.trimmed());
    m_signatures.append(signature);
    if (makeDefault)
        m_defaultSignatureId = signature.id();
    saveSignatures();
    return signature;
}

void AppSettings::updateSignature(const QString &id, const QString &name, const QString &text)
{
    // An unknown id writes nothing and emits nothing.
    for (MailSignature &signature : m_signatures) {
        if (signature.id() == id) {
            signature = MailSignature(id, name.trimmed(), text.trimmed());
            saveSignatures();
            return;
        }
    }
}

void AppSettings::removeSignature(const QString &id)
{
    const qsizetype removed =
        m_signatures.removeIf([&](const MailSignature &signature) { return signature.id() == id; });
    if (removed == 0)
        return;
    // The default and every account pointing at the removed id are cleared, so those accounts fall
    // back to the default or to none.
    if (m_defaultSignatureId == id)
        m_defaultSignatureId.reset();
    for (auto it = m_signatureByAccount.begin(); it != m_signatureByAccount.end();) {
        if (it.value() == id)
            it = m_signatureByAccount.erase(it);
        else
            ++it;
    }
    saveSignatures();
}

void AppSettings::saveSignatures()
{
    Q_EMIT changed();
    enqueueSignatureWrite();
}

// The values are encoded now, so the store receives the changes in the order they were made.
void AppSettings::enqueueSignatureWrite(std::shared_ptr<SettingsWaiter> outcome)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MailSignature &signature : m_signatures)
        list.push_back(signature.toJson());
    nlohmann::ordered_json byAccount = nlohmann::ordered_json::object();
    for (auto it = m_signatureByAccount.constBegin(); it != m_signatureByAccount.constEnd(); ++it)
        byAccount[it.key().toStdString()] = it.value().toStdString();

    // The JSON texts and default id are copied now, so a later change cannot alter what this write
    // stores.
    m_chain->enqueue(
        [store = m_store, listText = QString::fromStdString(list.dump()),
         mapText = QString::fromStdString(byAccount.dump()), defaultId = m_defaultSignatureId]() {
            return writeSignatureKeys(store, listText, mapText, defaultId);
        },
        std::move(outcome));
}

QCoro::Task<bool> AppSettings::confirmSignaturesStored()
{
    auto outcome = std::make_shared<SettingsWaiter>();
    enqueueSignatureWrite(outcome); // nothing changed, so nothing to notify
    // Checked first because the waiter may have settled before the await could connect to settled.
    if (!outcome->isSettled())
        co_await qCoro(outcome.get(), &SettingsWaiter::settled);
    // True only when this rewrite of the current signatures reached the store.
    co_return outcome->succeeded();
}

QCoro::Task<void> AppSettings::flush()
{
    return m_chain->flush();
}

QString AppSettings::newSignatureId()
{
    static quint64 counter = 0;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The counter keeps ids made in the same microsecond apart: "sig-<micros>-0", then
    // "sig-<micros>-1".
    return QStringLiteral("sig-%1-%2").arg(micros).arg(counter++);
}

} // namespace pelnor
