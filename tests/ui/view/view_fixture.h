#pragma once
// The reading pane over the sample mailbox, with the message platform and the file dialogs
// answered by the test, and messages whose bodies (and attachment parts) are stored as a sync
// would leave them.

#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"

#include "store/mail_store.h"
#include "ui/view/file_dialogs.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/message_body.h"
#include "ui/view/message_platform.h"
#include "ui/view/message_view.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace pelnor::test {

class FakeMessagePlatform : public MessagePlatform
{
public:
    QCoro::Task<void> openLink(QUrl uri) override
    {
        links.append(uri);
        co_return;
    }
    QCoro::Task<void> openFile(QString fileName, QByteArray bytes) override
    {
        files.append({fileName, bytes});
        co_return;
    }

    QList<QUrl> links;
    QList<std::pair<QString, QByteArray>> files;
};

class FakeFileDialogs : public FileDialogs
{
public:
    QCoro::Task<QString> saveFile(QWidget *, QString suggestedName) override
    {
        suggested.append(suggestedName);
        const QString path = savePath; // co_return of a member would move it out
        co_return path;
    }
    QCoro::Task<QString> folder(QWidget *, QString title) override
    {
        folderTitles.append(title);
        const QString path = folderPath;
        co_return path;
    }

    QString savePath;   // empty: cancelled
    QString folderPath; // empty: cancelled
    QStringList suggested;
    QStringList folderTitles;
};

class ViewFixture : public ::testing::Test
{
protected:
    ViewFixture()
    {
        data.services.provide<MessagePlatform>(platform);
        window.resize(900, 700);
        data.services.provideTo(&window);
    }

    ~ViewFixture() override
    {
        view = nullptr;
        window.hide();
    }

    // A seen message in anna's inbox with this body, known to the in-memory server with its parts
    // (part id -> bytes), so attachments and inline pictures can be fetched once online.
    MessageRow message(const QString &subject, std::optional<QString> html, std::optional<QString> text,
                       QList<AttachmentMeta> attachments = {}, QMap<QString, QByteArray> parts = {},
                       Address from = {QStringLiteral("Nora Quist"), QStringLiteral("nora@example.com")},
                       QList<AttachmentMeta> inlineParts = {})
    {
        MessageRow row = data.addMessage(data.anna, QStringLiteral("INBOX"), from, subject,
                                         data.now() - 3600 * 1000, MailFlags{MailFlag::seen},
                                         !attachments.isEmpty());
        MessageContent content{text, html, attachments, inlineParts};
        syncWait(data.temp->saveBody(row.id, content));
        FakeFolder &folder = data.server->folder(QStringLiteral("INBOX"))
                                 ? *data.server->folder(QStringLiteral("INBOX"))
                                 : data.server->addFolder(QStringLiteral("INBOX"), FolderRole::inbox);
        folder.uidNext = row.uid;
        MessageHeader header;
        header.subject = subject;
        header.from = from;
        header.flags = MailFlags{MailFlag::seen};
        const qint64 uid = data.server->addMessage(QStringLiteral("INBOX"), header, content);
        folder.messages[uid].parts = parts;
        return row;
    }

    MessageView &makeView()
    {
        view = new MessageView(&window);
        view->setFileDialogs(&dialogs);
        view->resize(window.size());
        window.show();
        view->show();
        return *view;
    }

    // Opens the row and waits until its body shows its HTML view.
    MailHtmlView &open(const MessageRow &row)
    {
        if (!view)
            makeView();
        syncWait(data.mailbox.open(row));
        EXPECT_TRUE(waitUntil([&] { return view->body() && view->body()->htmlView(); }));
        settle();
        return *view->body()->htmlView();
    }

    SampleData data;
    FakeMessagePlatform platform;
    FakeFileDialogs dialogs;
    QWidget window;
    MessageView *view = nullptr;
};

} // namespace pelnor::test
