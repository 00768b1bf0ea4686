/*
 * Converts between Qt values and SQLite parameters and columns. Readers for required columns throw
 * StoreFormatError naming the column when it is NULL, while the optional readers return nullopt.
 * The JSON shape checks throw BadShape, which decodeJsonColumn turns into a format error.
 */
#include "store/sqlite_store_internal.h"

namespace pelnor::store_sql {

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Built from the explicit byte count, so embedded NUL characters survive.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void bindText(Statement &statement, int index, const QString &text)
{
    statement.bind(index, utf8(text));
}

void bindText(Statement &statement, int index, const std::optional<QString> &text)
{
    // nullopt binds SQL NULL.
    if (text)
        statement.bind(index, utf8(*text));
    else
        statement.bind(index);
}

void bindInt(Statement &statement, int index, qint64 value)
{
    statement.bind(index, static_cast<int64_t>(value));
}

void bindInts(Statement &statement, int first, const QList<qint64> &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        bindInt(statement, first + static_cast<int>(i), values[i]);
}

void rewind(Statement &statement)
{
    statement.reset();
    // reset alone keeps the old bindings. Clearing them means a parameter left unbound on the next
    // run is NULL rather than the previous row's value.
    statement.clearBindings();
}

void nullColumn(const Statement &statement, int index)
{
    throw StoreFormatError(std::string("Missing value in column ")
                           + statement.getColumnName(index));
}

std::string rawText(const Statement &statement, int index)
{
    const SQLite::Column column = statement.getColumn(index);
    const char *text = column.getText();
    const int size = column.getBytes();
    // Copies the exact byte count without decoding UTF-8. Invalid bytes reach the caller
    // unchanged, so the JSON parser in pending() can reject them.
    return std::string(text, static_cast<size_t>(size));
}

QString textColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        nullColumn(statement, index);
    const SQLite::Column column = statement.getColumn(index);
    const char *text = column.getText();
    const int size = column.getBytes();
    return QString::fromUtf8(text, size);
}

std::optional<QString> optionalTextColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return textColumn(statement, index);
}

qint64 intColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        nullColumn(statement, index);
    return statement.getColumn(index).getInt64();
}

std::optional<qint64> optionalIntColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return statement.getColumn(index).getInt64();
}

void requireArray(const Json &json)
{
    if (!json.is_array())
        throw BadShape();
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        throw BadShape();
}

std::string parameterList(qsizetype count)
{
    std::string list;
    // Each "?" plus its comma takes at most two bytes. For example, 3 gives "?,?,?", which is 5
    // bytes, within the 6 reserved.
    list.reserve(static_cast<size_t>(count) * 2);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            list += ',';
        list += '?';
    }
    return list;
}

QString normalisedAddress(const QString &address)
{
    return address.trimmed().toLower();
}

} // namespace pelnor::store_sql
