#pragma once
// File names and files for attachments: names cleaned for every file system we run on, free
// names in a folder, the private folder that opened attachments go to, and the types that can run
// a program when opened.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace pelnor {

// Thrown when an attachment cannot be written (a link where the file or folder should be, a
// full disk, no rights).
class AttachmentFileError : public std::runtime_error
{
public:
    // The name of the file that could not be written, and why, in the system's words.
    AttachmentFileError(QString fileName, QString cause)
        : std::runtime_error(("cannot write " + fileName + ": " + cause).toStdString()),
          m_fileName(std::move(fileName)), m_cause(std::move(cause))
    {
    }
    const QString &fileName() const { return m_fileName; }
    const QString &cause() const { return m_cause; }

private:
    QString m_fileName;
    QString m_cause;
};

// Every \ / : * ? " < > | and control character becomes "_", bidirectional controls go, the
// result is trimmed and loses trailing dots and blanks (Windows drops them and would open
// another file), a name of dots only or nothing becomes "attachment", a Windows device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension) gets a "_" in front, and a
// name longer than 255 bytes in UTF-8 is shortened before its extension. The same rules on
// every system, so a name saved here is one Windows takes too.
QString safeFileName(const QString &name);

// An attachment's name as the screens show it: its script kept, bidirectional controls gone,
// so the extension shown is the one it has.
QString displayFileName(const QString &name);

// The first path in the folder where neither a file nor a folder exists: the cleaned name, then
// "base (2).ext", "base (3).ext" and so on.
QString freePath(const QString &folder, const QString &name);

// Whether opening a file of this name can run a program (executables, scripts, installers,
// shortcuts, disk images).
bool canRunProgram(const QString &fileName);

// Writes the bytes to the path through a temporary file renamed into place, so a failure leaves
// whatever was there before. Throws AttachmentFileError.
void writeFileReplacing(const QString &path, const QByteArray &bytes);

// Writes an attachment into `folder`, a folder only the user may enter (made when missing),
// under its cleaned name, replacing an earlier file of that name; returns the path. A symbolic
// link as the folder or the file is refused. The file gets no execute bit. Throws
// AttachmentFileError.
QString writePrivateAttachment(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace pelnor
