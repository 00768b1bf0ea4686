/*
 * Checks that the product-name constant names the application, its writable data folder and the
 * secure credential service. It also checks that every catalogue text, plain or counted in all
 * four plural forms, in every language, spells the product exactly as the constant does.
 */
#include "accounts/secure_credential_store.h"
#include "app/app_entry.h"
#include "common/product.h"
#include "l10n/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace pelnor;

namespace {

const QString kName = QString::fromLatin1(kProductName);

} // namespace

TEST(ProductName, NamesTheDataFolderAndTheCredentialService)
{
    EXPECT_EQ(kName, QStringLiteral("PelnorMail"));

    // Sets the application name that QStandardPaths uses for AppDataLocation, so it must come
    // before that location is read.
    nameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), kName);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_EQ(QDir(data).dirName(), kName) << data.toStdString();

    EXPECT_EQ(SecureCredentialStore().service(), kName);
}

// A text that names the program names it exactly, in every language.
TEST(ProductName, CatalogueTextsNameTheProductAsTheConstantDoes)
{
    QStringList wrong;
    const auto check = [&](const char *key, const char *text) {
        const QString s = QString::fromUtf8(text);
        // A text is flagged when it mentions "Pelnor" but lacks the full constant, or when it
        // contains '[' anywhere.
        if (s.contains(QLatin1String("Pelnor")) && (!s.contains(kName) || s.contains(u'[')))
            wrong << QStringLiteral("%1: %2").arg(QLatin1String(key), s);
    };
    const Catalogue &catalogue = appCatalogue();
    for (AppLanguage language : kAppLanguages) {
        for (const auto &table : catalogue.texts)
            for (const CatalogueText &row : table)
                check(row.key, row.in(language));
        for (const auto &table : catalogue.counted)
            for (const CountedCatalogueText &row : table)
                for (PluralCategory category : {PluralCategory::One, PluralCategory::Few,
                                                PluralCategory::Many, PluralCategory::Other})
                    check(row.key, row.in(language).form(category));
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}
