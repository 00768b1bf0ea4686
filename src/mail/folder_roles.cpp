/*
 * Guesses the role of a listed IMAP folder in three steps: a path equal to INBOX in any case, then
 * the first of its attributes found in a table of special-use flags, then its own name looked up
 * in a table of common folder names in several languages. The two tables are constant arrays
 * turned into hash maps on first use.
 */
#include "mail/folder_roles.h"

#include <QHash>

namespace pelnor {

namespace {

struct NamedRole {
    const char *name; // UTF-8, lower case
    FolderRole role;
};

constexpr NamedRole kAttributeRoles[] = {
    {"\\inbox", FolderRole::inbox},   {"\\sent", FolderRole::sent},
    {"\\drafts", FolderRole::drafts}, {"\\trash", FolderRole::trash},
    {"\\junk", FolderRole::junk},     {"\\spam", FolderRole::junk},
    {"\\archive", FolderRole::archive}, {"\\all", FolderRole::archive},
};

constexpr NamedRole kNameRoles[] = {
    {"inbox", FolderRole::inbox},
    {"входящие", FolderRole::inbox},
    {"sent", FolderRole::sent},
    {"sent items", FolderRole::sent},
    {"sent messages", FolderRole::sent},
    {"sent mail", FolderRole::sent},
    {"отправленные", FolderRole::sent},
    {"gesendet", FolderRole::sent},
    {"drafts", FolderRole::drafts},
    {"draft", FolderRole::drafts},
    {"черновики", FolderRole::drafts},
    {"entwürfe", FolderRole::drafts},
    {"trash", FolderRole::trash},
    {"deleted", FolderRole::trash},
    {"deleted items", FolderRole::trash},
    {"deleted messages", FolderRole::trash},
    {"bin", FolderRole::trash},
    {"корзина", FolderRole::trash},
    {"удаленные", FolderRole::trash},
    {"удалённые", FolderRole::trash},
    {"papierkorb", FolderRole::trash},
    {"gelöscht", FolderRole::trash},
    {"junk", FolderRole::junk},
    {"spam", FolderRole::junk},
    {"bulk mail", FolderRole::junk},
    {"спам", FolderRole::junk},
    {"archive", FolderRole::archive},
    {"archives", FolderRole::archive},
    {"архив", FolderRole::archive},
    {"archiv", FolderRole::archive},
};

template<size_t N>
QHash<QString, FolderRole> makeTable(const NamedRole (&entries)[N])
{
    QHash<QString, FolderRole> table;
    for (const NamedRole &entry : entries)
        table.insert(QString::fromUtf8(entry.name), entry.role);
    return table;
}

const QHash<QString, FolderRole> &attributeTable()
{
    // A function-local static, so the map is built on the first call only and every later call
    // returns the same object.
    static const QHash<QString, FolderRole> table = makeTable(kAttributeRoles);
    return table;
}

const QHash<QString, FolderRole> &nameTable()
{
    static const QHash<QString, FolderRole> table = makeTable(kNameRoles);
    return table;
}

} // namespace

FolderRole FolderRoles::detect(const RemoteFolder &folder)
{
    if (folder.path.toUpper() == QLatin1String("INBOX"))
        return FolderRole::inbox;

    const auto &attributes = attributeTable();
    for (const QString &attribute : folder.attributes) {
        // Attributes are lowered before lookup, so \Sent and \SENT both match; the first attribute
        // with a known role wins, in the folder's own order.
        const auto it = attributes.constFind(attribute.toLower());
        if (it != attributes.constEnd())
            return *it;
    }

    // Below any other parent than the inbox or Gmail's folder, names are not trusted.
    if (const auto parent = folder.parentPath()) {
        const QString lower = parent->toLower();
        // A parent path of inbox, [gmail] or [google mail], in any case, still lets the name
        // decide; a folder with no parent always reaches the name lookup.
        if (lower != QLatin1String("inbox") && lower != QLatin1String("[gmail]")
            && lower != QLatin1String("[google mail]"))
            return FolderRole::none;
    }

    // Trimmed and lowered, so " Sent Items" matches "sent items"; a name missing from the table
    // gives none.
    return nameTable().value(folder.name().toLower().trimmed(), FolderRole::none);
}

} // namespace pelnor
