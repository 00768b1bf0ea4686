// MIME types by name, and reading picked files.

#include "ui/compose/compose_platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelnor::test {

TEST(ComposePlatform, MimeTypesByTheLastExtension)
{
    // Each case pairs a file name with the type mimeTypeOf must return for it.
    const struct {
        const char *name;
        const char *type;
    } cases[] = {
        {"Report.PDF", "application/pdf"},
        {"a.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"ends.", "application/octet-stream"},
        {"cat.gif", "application/octet-stream"},
        {"old.doc", "application/msword"},
        {"old.xls", "application/vnd.ms-excel"},
        {"old.ppt", "application/vnd.ms-powerpoint"},
        {"new.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"song.mp3", "audio/mp3"},
        {"photo.JPeG", "image/jpeg"},
    };
    // The cases show the rules. Only the part after the last dot counts, so a.tar.gz is judged by
    // gz. Case is ignored, as in PDF and JPeG. A name with no extension or ending in a dot gets
    // application/octet-stream, and so does an extension outside the table, such as gif.
    for (const auto &c : cases)
        EXPECT_EQ(mimeTypeOf(QString::fromLatin1(c.name)), QString::fromLatin1(c.type)) << c.name;
}

TEST(ComposePlatform, OnlyRegularFilesWithinTheLimitAreRead)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    file.close();
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // mkfifo makes a named pipe with mode 0600: a file that exists but is not a regular file.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString sparse = dir.filePath(QStringLiteral("huge.bin"));
    QFile big(sparse);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing extends the file without the test writing its bytes, to one byte over
    // kMaxAttachmentBytes.
    ASSERT_TRUE(big.resize(kMaxAttachmentBytes + 1));
    big.close();

    // Only notes.txt is read, with its name, text/plain and its contents. The folder, the pipe and
    // the oversized file are refused by name, in the order they were given.
    const PickedFiles picked = SystemComposePlatform::readFiles({regular, folder, fifo, sparse});
    ASSERT_EQ(picked.files.size(), 1);
    EXPECT_EQ(picked.files.first(),
              (AttachmentFile{QStringLiteral("notes.txt"), QStringLiteral("text/plain"), QByteArray("notes")}));
    EXPECT_EQ(picked.refused, (QStringList{QStringLiteral("folder"), QStringLiteral("pipe"), QStringLiteral("huge.bin")}));
}

} // namespace pelnor::test
