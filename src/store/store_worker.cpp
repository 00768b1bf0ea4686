#include "store/store_worker.h"

namespace pelnor {

StoreWorker::StoreWorker(QObject *replyContext)
    : m_threadContext(new QObject), m_replyContext(replyContext)
{
    m_thread.setObjectName(QStringLiteral("MailStore"));
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
}

StoreWorker::~StoreWorker()
{
    // Posted after every job started so far, so those run first.
    post([this]() {
        m_connection.reset();
        QThread::currentThread()->quit();
    });
    m_thread.wait();
    delete m_threadContext;
}

void StoreWorker::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_threadContext, std::move(fn), Qt::QueuedConnection);
}

} // namespace pelnor
