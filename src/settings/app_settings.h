#pragma once

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include "settings/check_interval.h"
#include "settings/mail_signature.h"
#include "settings/settings_store.h"
#include "settings/settings_write_chain.h"

namespace pelnor {

// The settings of the process. Answers from memory; every change notifies at once (changed(),
// emitted inside the setter) and queues its write to the store after the previous one. A change
// to the value already held does nothing.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    // Reads every key once.
    static QCoro::Task<std::unique_ptr<AppSettings>> load(std::shared_ptr<SettingsStore> store);

    ~AppSettings() override;

    CheckInterval interval() const { return m_interval; }
    void setInterval(CheckInterval interval);

    bool notificationsOn() const { return m_notificationsOn; }
    void setNotificationsOn(bool on);

    // The language the user chose (language code only), or none to follow the system.
    const std::optional<QLocale> &locale() const { return m_locale; }
    void setLocale(const std::optional<QLocale> &locale);

    bool closeToTray() const { return m_closeToTray; }
    void setCloseToTray(bool on);

    bool autostart() const { return m_autostart; }
    void setAutostart(bool on);

    bool trayHintShown() const { return m_trayHintShown; }
    void setTrayHintShown(bool shown);

    bool loadRemoteImages() const { return m_loadRemoteImages; }
    void setLoadRemoteImages(bool on);

    bool isAccountCollapsed(const QString &accountId) const;
    void toggleAccountCollapsed(const QString &accountId);

    // Signatures, in creation order.
    QList<MailSignature> signatures() const { return m_signatures; }
    // When set, the id of a stored signature.
    const std::optional<QString> &defaultSignatureId() const { return m_defaultSignatureId; }
    // An id that names no signature sets none.
    void setDefaultSignatureId(const std::optional<QString> &id);
    // Account id -> signature id, or the empty text for no signature; an account without an entry
    // follows the default.
    const QMap<QString, QString> &signatureByAccount() const { return m_signatureByAccount; }

    std::optional<MailSignature> signatureById(const std::optional<QString> &id) const;
    // None (follow the default), the empty text (no signature) or the id of a stored signature;
    // an entry naming no signature counts as none.
    std::optional<QString> accountSignatureChoice(const QString &accountId) const;
    // The signature the composer inserts for the account, if any.
    std::optional<MailSignature> signatureFor(const QString &accountId) const;
    // None: follow the default; the empty text: no signature; else a signature id (not checked).
    void setAccountSignature(const QString &accountId, const std::optional<QString> &choice);

    // Name and text are trimmed.
    MailSignature addSignature(const QString &name, const QString &text, bool makeDefault = false);
    void updateSignature(const QString &id, const QString &name, const QString &text);
    // Also clears the default and every account choice that named it.
    void removeSignature(const QString &id);

    // Queues a write of the signature keys as they are now and waits for it: true when the store
    // took it. For callers that delete something else on the strength of those keys.
    QCoro::Task<bool> confirmSignaturesStored();

    // Completes when every write queued so far has finished (successfully or not). The shutdown
    // paths await it so that no change is lost.
    QCoro::Task<void> flush();
    bool hasPendingWrites() const { return !m_chain->isIdle(); }

Q_SIGNALS:
    void changed();

private:
    explicit AppSettings(std::shared_ptr<SettingsStore> store);

    void readSignatures();
    void set(SettingsWriteChain::Write write);
    void writeValue(const QString &key, const QVariant &value);
    void saveSignatures();
    void enqueueSignatureWrite(std::shared_ptr<SettingsWaiter> outcome = {});
    QString newSignatureId();

    std::shared_ptr<SettingsStore> m_store;
    SettingsWriteChain *m_chain;
    CheckInterval m_interval;
    bool m_notificationsOn = true;
    std::optional<QLocale> m_locale;
    bool m_closeToTray = true;
    bool m_autostart = false;
    bool m_trayHintShown = false;
    QList<MailSignature> m_signatures;
    std::optional<QString> m_defaultSignatureId;
    QMap<QString, QString> m_signatureByAccount;
    QSet<QString> m_collapsedAccounts;
    bool m_loadRemoteImages = false;
};

} // namespace pelnor
