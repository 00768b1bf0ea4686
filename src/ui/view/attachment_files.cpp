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
    const char16_t u = c.unicode();
    return u < 0x20 || u == '\\' || u == '/' || u == ':' || u == '*' || u == '?' || u == '"'
           || u == '<' || u == '>' || u == '|';
}

bool isDeviceName(QStringView base)
{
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
    QString cleaned = name;
    for (QChar &c : cleaned) {
        if (isForbidden(c))
            c = u'_';
    }
    cleaned = cleaned.trimmed();
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace()))
        cleaned.chop(1);
    if (cleaned.isEmpty())
        return QStringLiteral("attachment");
    const qsizetype dot = cleaned.indexOf(u'.');
    if (isDeviceName(dot < 0 ? QStringView(cleaned) : QStringView(cleaned).left(dot)))
        cleaned.prepend(u'_');
    return cleaned;
}

QString freePath(const QString &folder, const QString &name)
{
    const QString cleaned = safeFileName(name);
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    // A name whose only dot leads (".profile") has no extension.
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? cleaned.left(dot) : cleaned;
    const QString extension = hasExtension ? cleaned.mid(dot) : QString();
    const QDir dir(folder);
    QString candidate = dir.filePath(cleaned);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(base + QStringLiteral(" (%1)").arg(n) + extension);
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
    const QString cleaned = safeFileName(fileName);
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    return dot >= 0 && extensions.contains(cleaned.mid(dot + 1).toLower());
}

void writeFileReplacing(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AttachmentFileError("cannot write " + path.toStdString() + ": "
                                  + file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AttachmentFileError("cannot write " + path.toStdString() + ": "
                                  + file.errorString().toStdString());
}

QString writePrivateAttachment(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFileInfo folderInfo(folder);
    if (folderInfo.isSymLink())
        throw AttachmentFileError("the attachments folder is a link");
    if (!folderInfo.exists() && !QDir().mkpath(folder))
        throw AttachmentFileError("cannot make the attachments folder");
    folderInfo.refresh();
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        throw AttachmentFileError("the attachments folder is not a folder");
    if (!QFile::setPermissions(folder, ownerOnly))
        throw AttachmentFileError("cannot protect the attachments folder");

    const QString path = QDir(folder).filePath(safeFileName(name));
    const QFileInfo fileInfo(path);
    if (fileInfo.isSymLink() || fileInfo.isDir())
        throw AttachmentFileError("the attachment's place is taken by a link or a folder");
    writeFileReplacing(path, bytes);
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
