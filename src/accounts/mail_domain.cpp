/*
 * Normalizes domain names to lower-case ASCII form, finds a host's registrable domain with the
 * public suffix list through libpsl, and tests whether a host lies under a domain. The suffix list
 * is loaded once from a path fixed at build time, with libpsl's own lists as fallbacks.
 */
#include "accounts/mail_domain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <libpsl.h>

#include <memory>

namespace pelnor {

namespace {

QByteArray publicSuffixFile()
{
    const QString file = QString::fromUtf8(PELNOR_PSL_FILE);
    // A relative path names the list shipped beside the program (Windows has no system copy).
    if (QDir::isRelativePath(file))
        return QFile::encodeName(QDir(QCoreApplication::applicationDirPath()).filePath(file));
    return QFile::encodeName(file);
}

const psl_ctx_t *publicSuffixes()
{
    // Loaded on first use and kept for the program's life. When the file cannot be read,
    // psl_latest(nullptr) is tried, and when both fail the built-in table is returned below.
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t *)> context = [] {
        psl_ctx_t *loaded = psl_load_file(publicSuffixFile().constData());
        if (!loaded)
            loaded = psl_latest(nullptr);
        return std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t *)>(loaded, psl_free);
    }();
    // psl_builtin() is a static table that must not be freed.
    return context ? context.get() : psl_builtin();
}

QString withoutTrailingDot(QString name)
{
    while (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

} // namespace

std::optional<QString> normalizedDomain(const QString &domain)
{
    const QString trimmed = withoutTrailingDot(domain.trimmed());
    if (trimmed.isEmpty())
        return std::nullopt;
    // toAce turns an internationalised name into its ASCII form, so both spellings normalize
    // alike. The pattern then requires at least two dot-separated labels of 1 to 63 characters,
    // none starting or ending with a hyphen.
    const QString ace = QString::fromLatin1(QUrl::toAce(trimmed)).toLower();
    static const QRegularExpression hostName(QStringLiteral(
        "^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"));
    if (ace.size() > 253 || !hostName.match(ace).hasMatch())
        return std::nullopt;
    return ace;
}

QString registrableDomain(const QString &host)
{
    const auto normalized = normalizedDomain(host);
    const psl_ctx_t *psl = publicSuffixes();
    if (!normalized || !psl)
        return QString();
    const QByteArray name = normalized->toLatin1();
    const char *registrable = psl_registrable_domain(psl, name.constData());
    // A name that is itself a public suffix, or that libpsl cannot place, gives an empty string,
    // which find treats as no MX domain.
    return registrable ? QString::fromLatin1(registrable) : QString();
}

bool isHostUnderDomain(const QString &host, const QString &domain)
{
    const auto normalize = [](const QString &name) {
        // Names that fail normalization are still compared, after trimming, dropping trailing dots
        // and lower-casing, so such a name can still match.
        return normalizedDomain(name).value_or(withoutTrailingDot(name.trimmed()).toLower());
    };
    const QString h = normalize(host);
    const QString d = normalize(domain);
    if (h.isEmpty() || d.isEmpty())
        return false;
    // Matching is on label boundaries: mail.example.org is under example.org, but badexample.org
    // is not.
    return h == d || h.endsWith(u'.' + d);
}

} // namespace pelnor
