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

// The ASSERT ends only this helper, not the calling test.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns an empty array when the file can't be opened.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Reserved characters and control characters become underscores. Trailing dots and spaces go. A
// name left empty, or made only of dots, becomes "attachment". Windows device names (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9) get a leading underscore when they form the whole part
// before the first dot, ignoring case and trailing spaces. COM0 and console are not device names
// and stay. Slashes become underscores, so a name cannot reach another folder.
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
        // Windows' rules hold everywhere, so a name saved here is one Windows takes too.
        {"CON .txt", "_CON .txt"},
        {"aux.tar.gz", "_aux.tar.gz"},
        {"PRN", "_PRN"},
        {"COM9.log", "_COM9.log"},
        {"LPT1", "_LPT1"},
        {"notes . . ", "notes"},
        {"q<a>b:c\"d|e?f*g.doc", "q_a_b_c_d_e_f_g.doc"},
        // Bidirectional controls go: the name shows the extension it has.
        {"invoice\u202efdp.exe", "invoicefdp.exe"},
        {"a\u202ab\u202bc\u202cd\u202de\u2066f\u2067g\u2068h\u2069i\u200ej\u200fk\u061cl.pdf",
         "abcdefghijkl.pdf"},
        {"\u202e", "attachment"},
        {"Отчёт\u200f.pdf", "Отчёт.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;
}

TEST(AttachmentNames, LongNamesAreShortenedBeforeTheirExtension)
{
    // The limit is 255 UTF-8 bytes with the extension kept: 251 "a" and ".pdf" is 255. The emoji
    // take four bytes each, so 70 + 45 × 4 + 4 = 254, while one more would make 258.
    const struct {
        QString name;
        QString safe;
    } cases[] = {
        {QString(300, u'a') + QStringLiteral(".pdf"), QString(251, u'a') + QStringLiteral(".pdf")},
        // Two bytes a letter: 125 letters and the extension take 254 bytes, one more 256.
        {QString(200, u'я') + QStringLiteral(".pdf"), QString(125, u'я') + QStringLiteral(".pdf")},
        // A letter outside the basic plane is never cut in half.
        {QString(70, u'x') + QString::fromUtf8("😀").repeated(60) + QStringLiteral(".txt"),
         QString(70, u'x') + QString::fromUtf8("😀").repeated(45) + QStringLiteral(".txt")},
        // Without a short extension the name is just cut.
        {QString(300, u'b'), QString(255, u'b')},
        {QStringLiteral("c.") + QString(300, u'd'), QStringLiteral("c.") + QString(253, u'd')},
        {QString(255, u'e'), QString(255, u'e')},
    };
    for (const auto &c : cases) {
        const QString safe = safeFileName(c.name);
        EXPECT_EQ(safe, c.safe) << c.name.left(20).toStdString();
        EXPECT_LE(safe.toUtf8().size(), 255);
    }
    // Numbered names stay within the limit too, their extension kept.
    QTemporaryDir dir;
    const QString name = QString(300, u'r') + QStringLiteral(".pdf");
    // The first copy takes the shortened name, so freePath must number the second. " (2).pdf" is 8
    // characters, leaving 247 "r" to stay within 255.
    touch(dir.filePath(safeFileName(name)));
    const QString second = QFileInfo(freePath(dir.path(), name)).fileName();
    EXPECT_EQ(second, QString(247, u'r') + QStringLiteral(" (2).pdf"));
    // The name shown keeps its script and loses only the controls.
    EXPECT_EQ(displayFileName(QStringLiteral("invoice\u202efdp.exe")), QStringLiteral("invoicefdp.exe"));
    EXPECT_EQ(displayFileName(QStringLiteral("a:b?.pdf")), QStringLiteral("a:b?.pdf"));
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
    // The last extension decides, ignoring case and after trailing dots and spaces are dropped:
    // "x.pdf.js" and "x.exe. " ask. A bare "js" with no dot and ".jsx" do not.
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
    // Missing folders on the way are created. The name is cleaned as by safeFileName, so ":"
    // becomes "_".
    const QString first = writePrivateAttachment(folder, QStringLiteral("re:port.pdf"), "one");
    EXPECT_EQ(first, folder + QStringLiteral("/re_port.pdf"));
    // The mask keeps Qt's owner, group and other bits and drops its separate user bits, so the
    // folder must be owner-only read, write and execute.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileDevice::Permissions perms = QFileInfo(first).permissions();
    // The file must not be executable and must be unreadable and unwritable for group and others.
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
    // A symbolic link placed where the folder would be makes the write throw AttachmentFileError.
    ASSERT_TRUE(QFile::link(dir.path(), linkedFolder));
    EXPECT_THROW(writePrivateAttachment(linkedFolder, QStringLiteral("victim.txt"), "evil"), AttachmentFileError);
    // ...and as the file.
    const QString folder = dir.path() + QStringLiteral("/attachments");
    writePrivateAttachment(folder, QStringLiteral("first.txt"), "x");
    // A link placed under the name of the file to open: openFile throws and the linked file keeps
    // "precious".
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/report.pdf")));
    SystemMessagePlatform platform(folder);
    EXPECT_THROW(syncWait(platform.openFile(QStringLiteral("report.pdf"), "evil")), AttachmentFileError);
    EXPECT_EQ(readAll(victim), QByteArray("precious"));
}

TEST(MessagePlatformLinks, OnlyWebAndMailAddressesLeaveTheProgram)
{
    // Schemes match ignoring case; only http, https and mailto open outside the program. Script,
    // file, FTP, anchor and relative links do not.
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
