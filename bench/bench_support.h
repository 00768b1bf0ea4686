#pragma once
// Small helpers shared by the benchmarks that talk to the loopback servers.

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelnor::bench {

// The KEY=VALUE lines of the servers.env that tests/servers/start wrote.
inline QHash<QString, QString> readServers()
{
    const QString path = qEnvironmentVariable("PELNOR_TEST_SERVERS");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("PELNOR_TEST_SERVERS does not name the servers.env of "
                                 "tests/servers/start");
    QHash<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

inline QString randomHex(int bytes)
{
    QString out;
    for (int i = 0; i < bytes; ++i)
        out += QString::asprintf("%02x", QRandomGenerator::system()->bounded(256));
    return out;
}

// Runs a task to its end on a local event loop and rethrows its failure here.
template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto body = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value.emplace(true);
            } else {
                value.emplace(co_await std::move(t));
            }
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto running = body(std::move(task));
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace pelnor::bench
