/*
 * Turns attachment names from mail into names a file system accepts and a reader sees truthfully,
 * and writes attachment bytes to disk. safeFileName removes bidirectional controls, replaces
 * forbidden characters, guards device names and caps the length at 255 UTF-8 bytes while keeping a
 * short extension. freePath and canRunProgram both start from that cleaned name: the first numbers
 * copies until a path is free, the second checks the last extension against a set. Writes go
 * through QSaveFile in writeFileReplacing, and every failure is thrown as AttachmentFileError with
 * the name and a cause.
 */
#include "ui/view/attachment_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace pelnor {

namespace {

bool isForbidden(QChar c)
{
    // Control characters below U+0020 and the characters Windows rejects in names are forbidden;
    // safeFileName replaces each with "_".
    const char16_t u = c.unicode();
    return u < 0x20 || u == '\\' || u == '/' || u == ':' || u == '*' || u == '?' || u == '"'
           || u == '<' || u == '>' || u == '|';
}

// Bidirectional controls let "invoice\u202Efdp.exe" read as "invoice…exe.pdf": a name must
// show the extension it has.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E
           || u == 0x200F || u == 0x061C;
}

// What file systems take as one name: 255 bytes of UTF-8 (ext4; NTFS counts 255 UTF-16 units,
// which never hold more).
constexpr qsizetype kMaxNameBytes = 255;
// A longer "extension" is part of the name, not a type.
constexpr qsizetype kMaxExtensionBytes = 32;

// The longest start of `text` that takes at most `bytes` bytes in UTF-8, never splitting a
// surrogate pair.
QString utf8Prefix(const QString &text, qsizetype bytes)
{
    // Counts UTF-8 bytes per code point without encoding. Example: "aé😀" costs 1, 2 and 4 bytes,
    // so a limit of 5 keeps "aé". A lone surrogate is counted as 3 bytes.
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size()
                          && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

// base + suffix + extension, the base shortened so the whole fits one name.
QString fittedName(const QString &base, const QString &suffix, const QString &extension)
{
    // Example: a 300-byte base with suffix " (2)" and extension ".pdf" gets 255 − 4 − 4 = 247
    // bytes, cut on a character boundary and trimmed.
    const qsizetype room = kMaxNameBytes - suffix.toUtf8().size() - extension.toUtf8().size();
    QString fitted = base;
    if (base.toUtf8().size() > room)
        fitted = utf8Prefix(base, room).trimmed();
    return fitted + suffix + extension;
}

// The extension of a cleaned name (from its last dot), or empty: a name whose only dot leads
// (".profile") has none, and neither has one whose last part is too long to be a type.
qsizetype extensionStart(const QString &cleaned)
{
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    // A dot at index 0 or no dot gives -1, as does a tail over 32 bytes:
    // "a.thisisnotatypebutapartofthename…" keeps its dot in the base.
    if (dot <= 0 || cleaned.mid(dot).toUtf8().size() > kMaxExtensionBytes)
        return -1;
    return dot;
}

bool isDeviceName(QStringView base)
{
    // Matched case-insensitively after trimming: "con", " Aux " and "lpt3" match, "COM10" and
    // "COM0" do not.
    const QString upper = base.trimmed().toString().toUpper();
    static const QSet<QString> plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                        QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(upper))
        return true;
    return upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT"))
           && upper[3] >= u'1' && upper[3] <= u'9';
}

} // namespace

QString safeFileName(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        if (isBidiControl(c))
            continue;
        cleaned += isForbidden(c) ? QChar(u'_') : c;
    }
    // Trailing dots and spaces are stripped after trimming: "report. . " becomes "report".
    cleaned = cleaned.trimmed();
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace()))
        cleaned.chop(1);
    // A name that cleans to nothing becomes "attachment".
    if (cleaned.isEmpty())
        return QStringLiteral("attachment");
    const qsizetype dot = cleaned.indexOf(u'.');
    // Only the part before the first dot counts, so "con.tar.gz" becomes "_con.tar.gz".
    if (isDeviceName(dot < 0 ? QStringView(cleaned) : QStringView(cleaned).left(dot)))
        cleaned.prepend(u'_');
    // Shortening keeps the extension whole and cuts the base instead.
    if (cleaned.toUtf8().size() > kMaxNameBytes) {
        const qsizetype ext = extensionStart(cleaned);
        cleaned = ext < 0 ? fittedName(cleaned, QString(), QString())
                          : fittedName(cleaned.left(ext), QString(), cleaned.mid(ext));
    }
    return cleaned;
}

QString displayFileName(const QString &name)
{
    QString shown = name;
    // Only bidirectional controls go; forbidden characters stay, since this name is only shown,
    // never used as a path.
    shown.removeIf(isBidiControl);
    return shown;
}

QString freePath(const QString &folder, const QString &name)
{
    const QString cleaned = safeFileName(name);
    const qsizetype dot = extensionStart(cleaned);
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? cleaned.left(dot) : cleaned;
    const QString extension = hasExtension ? cleaned.mid(dot) : QString();
    const QDir dir(folder);
    QString candidate = dir.filePath(cleaned);
    // A link counts as taken even when its target is gone, since QFileInfo::exists follows links.
    // Example: "a.pdf" and "a (2).pdf" present gives "a (3).pdf".
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(fittedName(base, QStringLiteral(" (%1)").arg(n), extension));
    return candidate;
}

bool canRunProgram(const QString &fileName)
{
    static const QSet<QString> extensions = {
        // Windows programs, scripts, installers, shortcuts and disk images.
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("pif"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"), QStringLiteral("psm1"),
        QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"),
        QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("hta"), QStringLiteral("cpl"),
        QStringLiteral("msc"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("msix"),
        QStringLiteral("appx"), QStringLiteral("appref-ms"), QStringLiteral("jar"),
        QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("scf"), QStringLiteral("reg"),
        QStringLiteral("iso"), QStringLiteral("img"), QStringLiteral("vhd"), QStringLiteral("vhdx"),
        QStringLiteral("chm"),
        // Linux.
        QStringLiteral("sh"), QStringLiteral("desktop"), QStringLiteral("appimage"),
        QStringLiteral("run")};
    // Checked after cleaning with the last dot, so "invoice.pdf.exe" or a name hiding ".exe"
    // behind bidirectional controls still counts; the match ignores case.
    const QString cleaned = safeFileName(fileName);
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    return dot >= 0 && extensions.contains(cleaned.mid(dot + 1).toLower());
}

void writeFileReplacing(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes into a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::WriteOnly))
        throw AttachmentFileError(name, file.errorString());
    // A short write counts as a failure just like a failed commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AttachmentFileError(name, file.errorString());
}

QString writePrivateAttachment(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString fileName = safeFileName(name);
    QFileInfo folderInfo(folder);
    // A link is refused before anything is made, and mkpath runs only when the folder is missing.
    if (folderInfo.isSymLink())
        throw AttachmentFileError(fileName, QStringLiteral("the attachments folder is a link"));
    if (!folderInfo.exists() && !QDir().mkpath(folder))
        throw AttachmentFileError(fileName, QStringLiteral("cannot make the attachments folder"));
    // Refreshed because the information was read before mkpath could create the folder.
    folderInfo.refresh();
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        throw AttachmentFileError(fileName, QStringLiteral("the attachments folder is not a folder"));
    // The folder is restricted to its owner before any file is written into it.
    if (!QFile::setPermissions(folder, ownerOnly))
        throw AttachmentFileError(fileName, QStringLiteral("cannot protect the attachments folder"));

    const QString path = QDir(folder).filePath(fileName);
    const QFileInfo fileInfo(path);
    // The file keeps the cleaned name with no numbering, so an earlier file of that name is
    // replaced; a link or folder in its place is refused rather than written through.
    if (fileInfo.isSymLink() || fileInfo.isDir())
        throw AttachmentFileError(fileName, QStringLiteral("the attachment's place is taken by a link or a folder"));
    writeFileReplacing(path, bytes);
    // After the write the file is readable and writable by its owner only; the result of this call
    // is not checked.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#ifdef Q_OS_WIN
    // Marks the file as downloaded from the internet, so the system warns before running it.
    QFile zone(path + QStringLiteral(":Zone.Identifier"));
    if (zone.open(QIODevice::WriteOnly | QIODevice::Truncate))
        zone.write("[ZoneTransfer]\r\nZoneId=3\r\n");
#endif
    return path;
}

} // namespace pelnor
