/*
 * Keeps one process-wide catalogue switch and picks the program's language. L10n's static
 * current() and use() forward to a single CatalogueSwitch, which is created on first access.
 * resolve matches preferred locales against supported ones by language alone, then falls back to
 * English, then to the first supported locale.
 */
#include "l10n/l10n.h"

#include <QCoreApplication>
#include <QEvent>

namespace pelnor {

namespace {

CatalogueSwitch &processSwitch()
{
    // As a function-local static, the switch is built on the first call, so it never depends on
    // the order in which other statics start.
    static CatalogueSwitch instance;
    return instance;
}

} // namespace

CatalogueSwitch::CatalogueSwitch() : m_current(&lookupAppLocalizations(AppLanguage::Russian)) {}

void CatalogueSwitch::use(const QLocale &language)
{
    const bool first = !m_used;
    m_used = true;
    const AppLocalizations &catalogue = lookupAppLocalizations(language);
    // m_used is already set at this point, so a first call that names Russian returns here yet
    // still counts: a later use(English) then posts the change.
    if (catalogue.localeName() == m_current->localeName())
        return;
    m_current = &catalogue;
    if (!first && QCoreApplication::instance() != nullptr)
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new QEvent(QEvent::LanguageChange));
}

QList<QLocale> L10n::supportedLocales()
{
    QList<QLocale> locales;
    for (AppLanguage language : kAppLanguages)
        locales.append(localeOf(language));
    return locales;
}

QLocale L10n::resolve(const QList<QLocale> &preferred, const QList<QLocale> &supported)
{
    for (const QLocale &wanted : preferred) {
        for (const QLocale &offered : supported) {
            // Only the language part is compared, and the supported locale is the one returned: a
            // preferred de_AT yields the German entry of supportedLocales.
            if (offered.language() == wanted.language())
                return offered;
        }
    }
    for (const QLocale &offered : supported) {
        if (offered.language() == QLocale::English)
            return offered;
    }
    if (!supported.isEmpty())
        return supported.first();
    return QLocale(QLocale::English);
}

std::optional<QLocale> L10n::fromSetting(const QString &stored)
{
    if (stored.isEmpty())
        return std::nullopt;
    const std::optional<AppLanguage> language = appLanguageForCode(stored);
    if (!language)
        return std::nullopt;
    return localeOf(*language);
}

QList<QLocale> L10n::systemPreferredLanguages()
{
    QList<QLocale> locales;
    for (const QString &name : QLocale::system().uiLanguages())
        locales.append(QLocale(name));
    return locales;
}

QLocale L10n::appLanguage(const std::optional<QLocale> &chosen,
                          const QList<QLocale> &systemPreferred)
{
    if (chosen)
        return resolve({*chosen}, supportedLocales());
    return resolve(systemPreferred, supportedLocales());
}

QLocale L10n::appLanguage(const std::optional<QLocale> &chosen)
{
    return appLanguage(chosen, systemPreferredLanguages());
}

const AppLocalizations &L10n::current()
{
    return processSwitch().current();
}

void L10n::use(const QLocale &language)
{
    processSwitch().use(language);
}

} // namespace pelnor
