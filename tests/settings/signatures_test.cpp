/*
 * Tests the mail signatures that AppSettings keeps: adding, updating and removing them, the
 * default signature, the per-account choice and the signature that choice resolves to. They also
 * cover the JSON strings written to a fake settings store, how damaged stored values are read
 * back, and the title shown for a signature. Each settings test builds a Fixture, which preloads
 * the fake store with the given values and loads AppSettings from it. It then drives the settings
 * and checks both their getters and the store's values and log. Tests that inspect stored strings
 * call flush first.
 */
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "fake_settings_store.h"
#include "l10n/app_localizations.h"
#include "settings/app_settings.h"
#include "settings/signature_title.h"
#include "support/sync_wait.h"

namespace pelnor {
namespace {

using test::FakeSettingsStore;
using test::syncWait;

// Holds the fake store as a shared pointer because AppSettings::load is handed the same pointer
// while the test keeps reading the store's values and log afterwards.
struct Fixture {
    std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>();
    std::unique_ptr<AppSettings> settings;

    // The given map becomes the store's whole contents before loading, so a test can start from
    // hand-written or damaged stored strings.
    explicit Fixture(QMap<QString, QVariant> stored = {})
    {
        store->values = std::move(stored);
        settings = syncWait(AppSettings::load(store));
    }
    // A missing key reads as an empty string, because QMap::value returns a default QVariant.
    QString stored(const char *key) const { return store->values.value(QString::fromLatin1(key)).toString(); }
};

TEST(Signatures, AddTrimsAppendsAndGivesDistinctIds)
{
    Fixture f;
    // Surrounding spaces and newlines on both name and text are expected to be trimmed, so "  Work
    // \n" becomes "Work" and "\n Ada \n\n" becomes "Ada".
    const MailSignature first = f.settings->addSignature(QStringLiteral("  Work \n"),
                                                         QStringLiteral("\n Ada \n\n"));
    const MailSignature second = f.settings->addSignature(QStringLiteral("Home"), QStringLiteral("A."));
    EXPECT_EQ(first.name(), QStringLiteral("Work"));
    EXPECT_EQ(first.text(), QStringLiteral("Ada"));
    EXPECT_NE(first.id(), second.id());
    // Only the shape of the id is checked here: "sig-", digits, "-", digits. What the numbers mean
    // is not checked.
    const QRegularExpression form(QStringLiteral("^sig-\\d+-\\d+$"));
    EXPECT_TRUE(form.match(first.id()).hasMatch()) << first.id().toStdString();
    // New signatures are appended, so the list keeps the order in which they were added.
    EXPECT_EQ(f.settings->signatures(), (QList<MailSignature>{first, second}));
    EXPECT_FALSE(f.settings->defaultSignatureId().has_value());

    // Passing true as the third argument makes the new signature the default; the two earlier adds
    // left no default.
    const MailSignature third = f.settings->addSignature(QStringLiteral("X"), QStringLiteral("Y"), true);
    EXPECT_EQ(f.settings->defaultSignatureId(), third.id());
}

TEST(Signatures, StoredFormIsTheWholeListMapAndDefault)
{
    Fixture f;
    const MailSignature s = f.settings->addSignature(QStringLiteral("Work"), QStringLiteral("Ада\n“x”"), true);
    f.settings->setAccountSignature(QStringLiteral("acc"), s.id());
    syncWait(f.settings->flush());
    // The whole list is one JSON array under "signatures", with keys in the order id, name, text.
    // Non-ASCII letters and typographic quotes are written as they are, and only the newline is
    // escaped.
    EXPECT_EQ(f.stored("signatures"),
              QStringLiteral("[{\"id\":\"%1\",\"name\":\"Work\",\"text\":\"Ада\\n“x”\"}]").arg(s.id()));
    EXPECT_EQ(f.stored("signature_by_account"), QStringLiteral("{\"acc\":\"%1\"}").arg(s.id()));
    // The default is stored as the bare id string, not as JSON.
    EXPECT_EQ(f.stored("signature_default"), s.id());

    // Clearing the default removes the key, as the log's last entry shows, instead of writing an
    // empty value.
    f.settings->setDefaultSignatureId(std::nullopt);
    syncWait(f.settings->flush());
    EXPECT_FALSE(f.store->values.contains(QStringLiteral("signature_default")));
    EXPECT_EQ(f.store->log.last(), QStringLiteral("remove signature_default"));
}

TEST(Signatures, UpdateReplacesInPlaceAndUnknownIdsChangeNothing)
{
    Fixture f;
    const MailSignature a = f.settings->addSignature(QStringLiteral("A"), QStringLiteral("1"));
    const MailSignature b = f.settings->addSignature(QStringLiteral("B"), QStringLiteral("2"));
    // The spy starts after the two adds, so it counts only the calls below.
    QSignalSpy changed(f.settings.get(), &AppSettings::changed);

    // Update trims like add and replaces the entry at its old position under the same id, emitting
    // changed once.
    f.settings->updateSignature(a.id(), QStringLiteral(" A2 "), QStringLiteral(" one "));
    EXPECT_EQ(f.settings->signatures(),
              (QList<MailSignature>{MailSignature(a.id(), QStringLiteral("A2"), QStringLiteral("one")), b}));
    EXPECT_EQ(changed.count(), 1);

    // An unknown id given to update, remove or setDefaultSignatureId leaves the list and the
    // default unchanged and emits nothing, as the unchanged count shows.
    f.settings->updateSignature(QStringLiteral("sig-none"), QStringLiteral("x"), QStringLiteral("y"));
    f.settings->removeSignature(QStringLiteral("sig-none"));
    f.settings->setDefaultSignatureId(QStringLiteral("sig-none")); // names nothing: stays none
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(f.settings->defaultSignatureId().has_value());
}

TEST(Signatures, RemovingClearsTheDefaultAndEveryChoiceOfIt)
{
    Fixture f;
    const MailSignature a = f.settings->addSignature(QStringLiteral("A"), QStringLiteral("1"), true);
    const MailSignature b = f.settings->addSignature(QStringLiteral("B"), QStringLiteral("2"));
    f.settings->setAccountSignature(QStringLiteral("one"), a.id());
    f.settings->setAccountSignature(QStringLiteral("two"), a.id());
    f.settings->setAccountSignature(QStringLiteral("three"), b.id());

    // Removing the default signature clears the default and every account choice that named it,
    // while account "three" keeps its choice of b.
    f.settings->removeSignature(a.id());
    EXPECT_EQ(f.settings->signatures(), QList<MailSignature>{b});
    EXPECT_FALSE(f.settings->defaultSignatureId().has_value());
    EXPECT_EQ(f.settings->accountSignatureChoice(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(f.settings->accountSignatureChoice(QStringLiteral("two")), std::nullopt);
    EXPECT_EQ(f.settings->signatureByAccount(), (QMap<QString, QString>{{QStringLiteral("three"), b.id()}}));
    // With both the account's choice and the default gone, nothing resolves for account "one".
    EXPECT_EQ(f.settings->signatureFor(QStringLiteral("one")), std::nullopt);
}

TEST(Signatures, AccountChoiceAndTheSignatureItGives)
{
    Fixture f;
    const MailSignature def = f.settings->addSignature(QStringLiteral("D"), QStringLiteral("default"), true);
    const MailSignature own = f.settings->addSignature(QStringLiteral("O"), QStringLiteral("own"));
    // A choice has three forms: std::nullopt follows the default, an empty QString means no
    // signature, and an id names a signature. An id naming no signature is kept as given here but
    // reads as following the default.
    f.settings->setAccountSignature(QStringLiteral("follows"), std::nullopt);
    f.settings->setAccountSignature(QStringLiteral("none"), QString());
    f.settings->setAccountSignature(QStringLiteral("own"), own.id());
    f.settings->setAccountSignature(QStringLiteral("dangling"), QStringLiteral("sig-gone"));

    struct Case {
        const char *account;
        std::optional<QString> choice;
        std::optional<MailSignature> signature;
    };
    // An account never set behaves like one set to follow the default.
    const Case cases[] = {
        {"follows", std::nullopt, def},
        {"unknown", std::nullopt, def},
        {"none", QString(), std::nullopt},
        {"own", own.id(), own},
        {"dangling", std::nullopt, def}, // names no signature: counts as follow the default
    };
    // Each case checks both the choice read back and what signatureFor resolves it to; the account
    // name is streamed to label a failure.
    for (const Case &c : cases) {
        const QString account = QString::fromLatin1(c.account);
        EXPECT_EQ(f.settings->accountSignatureChoice(account), c.choice) << c.account;
        EXPECT_EQ(f.settings->signatureFor(account), c.signature) << c.account;
    }

    // Setting the choice an account already has writes nothing.
    syncWait(f.settings->flush());
    // The log size after a flush is the baseline. "own" is set to the id it already has, and
    // "dangling", which already reads as following the default, is set to follow it; neither adds
    // a log entry.
    const qsizetype writes = f.store->log.size();
    f.settings->setAccountSignature(QStringLiteral("own"), own.id());
    f.settings->setAccountSignature(QStringLiteral("dangling"), std::nullopt);
    EXPECT_EQ(f.store->log.size(), writes);
}

// One bad element or member is skipped alone; the rest still reads.
TEST(Signatures, ABadStoredElementIsSkippedAlone)
{
    // Stored elements: one good entry, one without an id, a bare number, one whose name is a
    // number, and one whose name is null. The map holds a numeric value and an empty string.
    Fixture f({{QStringLiteral("signatures"),
                QStringLiteral("[{\"id\":\"sig-1\",\"name\":\"A\",\"text\":\"a\"},"
                               "{\"name\":\"no id\"}, 7, {\"id\":\"sig-2\",\"name\":3},"
                               "{\"id\":\"sig-3\",\"name\":null}]")},
               {QStringLiteral("signature_by_account"),
                QStringLiteral("{\"acc-1\":\"sig-1\",\"acc-2\":5,\"acc-3\":\"\"}")},
               {QStringLiteral("signature_default"), QStringLiteral("sig-3")}});
    // Only sig-1 and sig-3 survive. A null name and a missing text both read as empty strings,
    // while a numeric name drops the whole element.
    EXPECT_EQ(f.settings->signatures(),
              (QList<MailSignature>{MailSignature(QStringLiteral("sig-1"), QStringLiteral("A"), QStringLiteral("a")),
                                    MailSignature(QStringLiteral("sig-3"), QString(), QString())}));
    // acc-2's numeric value is dropped, and acc-3's empty string is kept as the "no signature"
    // choice.
    EXPECT_EQ(f.settings->signatureByAccount(),
              (QMap<QString, QString>{{QStringLiteral("acc-1"), QStringLiteral("sig-1")},
                                      {QStringLiteral("acc-3"), QString()}}));
    // The default is kept because sig-3 survived the read.
    EXPECT_EQ(f.settings->defaultSignatureId(), QStringLiteral("sig-3"));
}

TEST(Signatures, AnUnreadableListLeavesTheAccountMapAndViceVersa)
{
    // The list text breaks off mid-element, so it cannot be parsed at all.
    Fixture broken({{QStringLiteral("signatures"), QStringLiteral("[{\"id\": ")},
                    {QStringLiteral("signature_by_account"), QStringLiteral("{\"acc\":\"\"}")},
                    {QStringLiteral("signature_default"), QStringLiteral("sig-1")}});
    EXPECT_TRUE(broken.settings->signatures().isEmpty());
    // The account map is read on its own even though the list failed, so acc keeps its "no
    // signature" choice.
    EXPECT_EQ(broken.settings->accountSignatureChoice(QStringLiteral("acc")), QString());
    EXPECT_FALSE(broken.settings->defaultSignatureId().has_value()); // names no signature

    Fixture wrongShape({{QStringLiteral("signatures"), QStringLiteral("[{\"id\":\"sig-1\"}]")},
                        {QStringLiteral("signature_by_account"), QStringLiteral("[\"acc\"]")}});
    // A list element with only an id is kept, while a map stored as an array is read as empty.
    EXPECT_EQ(wrongShape.settings->signatures().size(), 1);
    EXPECT_TRUE(wrongShape.settings->signatureByAccount().isEmpty());
}

TEST(MailSignature, JsonFormAndDebugText)
{
    const MailSignature s(QStringLiteral("sig-1-0"), QStringLiteral("Work"), QStringLiteral("secret text"));
    // The JSON keys come out in the order id, name, text.
    EXPECT_EQ(s.toJson().dump(), "{\"id\":\"sig-1-0\",\"name\":\"Work\",\"text\":\"secret text\"}");
    EXPECT_EQ(MailSignature::fromJson(s.toJson()), s);
    // A null text and a missing name both read as empty strings.
    EXPECT_EQ(MailSignature::fromJson(nlohmann::ordered_json::parse("{\"id\":\"x\",\"text\":null}")),
              MailSignature(QStringLiteral("x"), QString(), QString()));
    // A non-string id or a value that is not an object makes fromJson throw std::invalid_argument.
    EXPECT_THROW(MailSignature::fromJson(nlohmann::ordered_json::parse("{\"id\":1}")), std::invalid_argument);
    EXPECT_THROW(MailSignature::fromJson(nlohmann::ordered_json::parse("[]")), std::invalid_argument);

    QString debug;
    QDebug(&debug) << s;
    // The debug form shows only id and name, so signature text does not reach logs.
    EXPECT_EQ(debug.trimmed(), QStringLiteral("MailSignature(sig-1-0, Work)"));
}

TEST(SignatureTitle, NameElseFirstNonBlankLineElseUntitled)
{
    const AppLocalizations &en = lookupAppLocalizations(AppLanguage::English);
    const AppLocalizations &de = lookupAppLocalizations(AppLanguage::German);
    auto title = [&](const char *name, const char *text, const AppLocalizations &l10n) {
        return signatureTitle(l10n, MailSignature(QStringLiteral("id"), QString::fromUtf8(name),
                                                  QString::fromUtf8(text)));
    };
    EXPECT_EQ(title("Work", "Ada", en), QStringLiteral("Work"));
    // A name of spaces counts as blank. The title becomes the first line holding non-space
    // characters, with its own spaces kept but its line breaks dropped. The leading line of spaces
    // ending in "\r\n" is skipped as blank.
    EXPECT_EQ(title("  ", "\n  \r\n  Ada Lovelace \nsecond", en), QStringLiteral("  Ada Lovelace "));
    // With both name and text blank, the title is the localized word for untitled, in English or
    // German depending on the localization passed.
    EXPECT_EQ(title("", " \n\t", en), QStringLiteral("Untitled"));
    EXPECT_EQ(title("", "", de), QStringLiteral("Ohne Titel"));
}

} // namespace
} // namespace pelnor
