/*
 * Runs FolderRoles::detect over a table of folders and checks the role it derives from the path,
 * the hierarchy delimiter and the server's attributes, covering letter case, nesting, provider
 * prefixes, trailing spaces and Russian and German names.
 */
#include "mail/folder_roles.h"

#include <gtest/gtest.h>

using namespace pelnor;

TEST(FolderRoles, Detect)
{
    // In the table an inbox name outranks a \Trash attribute and \All outranks \Trash, while
    // Work/Drafts and Archive/Trash get no role from their names though INBOX/Drafts and
    // INBOX.Junk do.
    const struct {
        const char *path;
        const char *delimiter;
        QStringList attributes;
        FolderRole role;
    } cases[] = {
        {"inbox", "/", {QStringLiteral("\\Trash")}, FolderRole::inbox},
        {"Inbox", ".", {}, FolderRole::inbox},
        {"Sent", "/", {QStringLiteral("\\Sent")}, FolderRole::sent},
        {"Mail/Sent", "/", {QStringLiteral("\\HasNoChildren"), QStringLiteral("\\Sent")},
         FolderRole::sent},
        {"Stuff", "/", {QStringLiteral("\\All"), QStringLiteral("\\Trash")}, FolderRole::archive},
        {"Stuff", "/", {QStringLiteral("\\SPAM")}, FolderRole::junk},
        {"INBOX/Drafts", "/", {}, FolderRole::drafts},
        {"Work/Drafts", "/", {}, FolderRole::none},
        {"[Gmail]/Sent Mail", "/", {QStringLiteral("\\HasNoChildren")}, FolderRole::sent},
        {"[Google Mail]/Spam", "/", {}, FolderRole::junk},
        {"Папка", "/", {}, FolderRole::none},
        {"Корзина", "/", {}, FolderRole::trash},
        {"УДАЛЁННЫЕ", "/", {}, FolderRole::trash},
        {"Entwürfe", "/", {}, FolderRole::drafts},
        {"Gelöscht", "/", {}, FolderRole::trash},
        {"Sent Items ", "/", {}, FolderRole::sent},
        {"Sent-Items", "/", {}, FolderRole::none},
        {"Archive/Trash", "/", {}, FolderRole::none},
        {"Archive/Trash", "/", {QStringLiteral("\\Trash")}, FolderRole::trash},
        {"INBOX.Junk", ".", {}, FolderRole::junk},
        {"Junk", "", {}, FolderRole::junk},
    };
    for (const auto &c : cases) {
        // Every folder starts with the role sent, so the rows expecting none or another role show
        // that detect does not return the role it is given.
        const RemoteFolder folder{QString::fromUtf8(c.path), QString::fromUtf8(c.delimiter),
                                  FolderRole::sent, c.attributes};
        EXPECT_EQ(FolderRoles::detect(folder), c.role) << c.path;
    }
}
