// Attachment file names and files: cleaned names, free names in a folder, the private folder of
// opened attachments, and the types that ask before they open.
#include "ui/view/attachment_files.h"
#include "ui/view/message_platform.h"

#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AttachmentNames, SafeFileNameCleansForEveryFileSystem)
{
    const struct {
        const char *name;
        const char *safe;
    } cases[] = {
        {"CON:tract?.pdf", "CON_tract_.pdf"},
        {" / ", "_"},
        {"", "attachment"},
        {"    ", "attachment"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"x.exe. ", "x.exe"},
        {"report...", "report"},
        {"..", "attachment"},
        {".", "attachment"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1.tar.gz", "_Com1.tar.gz"},
        {"lpt9", "_lpt9"},
        {"COM0.txt", "COM0.txt"},
        {"console.txt", "console.txt"},
        {"Отчёт 2026.pdf", "Отчёт 2026.pdf"},
        {".profile", ".profile"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;
}

TEST(AttachmentNames, FreePathNumbersPastFilesAndFolders)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    touch(d + QStringLiteral("/report.pdf"));
    touch(d + QStringLiteral("/report (2).pdf"));
    touch(d + QStringLiteral("/a.tar.gz"));
    ASSERT_TRUE(QDir(d).mkdir(QStringLiteral("notes")));
    ASSERT_TRUE(QDir(d).mkdir(QStringLiteral("photo.jpg")));
    const struct {
        const char *name;
        const char *free;
    } cases[] = {
        {"report.pdf", "report (3).pdf"}, {"a.tar.gz", "a.tar (2).gz"}, {"notes", "notes (2)"},
        {"photo.jpg", "photo (2).jpg"},   {"new.txt", "new.txt"},       {"re:port?.pdf", "re_port_.pdf"},
        {"", "attachment"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(freePath(d, QString::fromUtf8(c.name)), d + u'/' + QString::fromUtf8(c.free)) << c.name;
}

TEST(AttachmentNames, ProgramsScriptsAndDiskImagesAskBeforeOpening)
{
    for (const char *name : {"report.exe", "x.pdf.js", "SETUP.MSI", "run.bat", "link.lnk", "disk.iso", "tool.sh",
                             "app.desktop", "App.AppImage", "x.exe. ", "script.ps1"})
        EXPECT_TRUE(canRunProgram(QString::fromLatin1(name))) << name;
    for (const char *name : {"report.pdf", "photo.jpg", "notes", "archive.zip", "js", "x.jsx"})
        EXPECT_FALSE(canRunProgram(QString::fromLatin1(name))) << name;
}

TEST(AttachmentFiles, OpenedAttachmentsGoToAnOwnerOnlyFolderAndReplaceEarlierCopies)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/cache/attachments");
    const QString first = writePrivateAttachment(folder, QStringLiteral("re:port.pdf"), "one");
    EXPECT_EQ(first, folder + QStringLiteral("/re_port.pdf"));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileDevice::Permissions perms = QFileInfo(first).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    EXPECT_FALSE(perms & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup));
    // Opening the same attachment again overwrites the file.
    EXPECT_EQ(writePrivateAttachment(folder, QStringLiteral("re:port.pdf"), "two"), first);
    EXPECT_EQ(readAll(first), QByteArray("two"));
}

TEST(AttachmentFiles, PlantedLinksAreRefusedAndTheirTargetsStayUntouched)
{
    QTemporaryDir dir;
    const QString victim = dir.path() + QStringLiteral("/victim.txt");
    touch(victim, "precious");
    // A link planted as the folder...
    const QString linkedFolder = dir.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(dir.path(), linkedFolder));
    EXPECT_THROW(writePrivateAttachment(linkedFolder, QStringLiteral("victim.txt"), "evil"), AttachmentFileError);
    // ...and as the file.
    const QString folder = dir.path() + QStringLiteral("/attachments");
    writePrivateAttachment(folder, QStringLiteral("first.txt"), "x");
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/report.pdf")));
    SystemMessagePlatform platform(folder);
    EXPECT_THROW(syncWait(platform.openFile(QStringLiteral("report.pdf"), "evil")), AttachmentFileError);
    EXPECT_EQ(readAll(victim), QByteArray("precious"));
}

TEST(MessagePlatformLinks, OnlyWebAndMailAddressesLeaveTheProgram)
{
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://example.org/a", true}, {"HTTP://example.org", true}, {"MAILTO:ann@example.org", true},
        {"javascript:alert(1)", false},  {"file:///etc/passwd", false}, {"#anchor", false},
        {"relative/page.html", false},   {"ftp://example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemMessagePlatform::opensExternally(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
}
