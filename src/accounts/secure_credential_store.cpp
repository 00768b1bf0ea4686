/*
 * Maps each store operation onto one QtKeychain job, keyed by the service name and a per-account
 * key. It awaits the job's finished signal and turns any job error into CredentialStoreError. A
 * read of a missing entry is the one error not thrown; it reads as absent.
 */
#include "accounts/secure_credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include <memory>

namespace pelnor {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // The unique_ptr owns the job and deletes it through deleteLater. Auto-delete would free the
    // job after finished, before the coroutine reads its error and data.
    job->setAutoDelete(false);
    // Never store a password in a plain settings file when no protected store answers.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> run(QKeychain::Job *job)
{
    // Listen before starting, in case a job finishes at once.
    auto finished = std::make_shared<bool>(false);
    const QMetaObject::Connection connection =
        QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    // Waits only when finished has not already fired during start(); awaiting a signal that has
    // already gone would not return.
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    // Leaves no handler on the job, which lives on until its deleteLater runs.
    QObject::disconnect(connection);
}

[[noreturn]] void fail(const QKeychain::Job &job)
{
    throw CredentialStoreError(static_cast<int>(job.error()), job.errorString());
}

} // namespace

SecureCredentialStore::SecureCredentialStore(QString service) : m_service(std::move(service)) {}

QString SecureCredentialStore::keyFor(const QString &accountId)
{
    return QStringLiteral("account-password:") + accountId;
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::read(QString accountId)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, keyFor(accountId));
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job);
    co_return job->textData();
}

QCoro::Task<void> SecureCredentialStore::save(QString accountId, QString password)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, keyFor(accountId));
    job->setTextData(password);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail(*job);
}

QCoro::Task<void> SecureCredentialStore::remove(QString accountId)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, keyFor(accountId));
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail(*job);
}

} // namespace pelnor
