// The payload of a notification, the account slots, the texts shown and the toast XML.

#include "l10n/l10n.h"
#include "notify/local_notifier.h"
#include "notify/toast_xml.h"
#include "support/sync_wait.h"

#include "notify_fakes.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::RecordingBackend;
using test::syncWait;

// A tap is read back only from a JSON object whose "a" is a string. "m" becomes the message id
// only when it is a whole number: "2", 2.5 and null keep the account and drop the message. Key
// order does not matter.
TEST(NotificationTap, PayloadReadsBackOnlyFromAnObjectWithATextAccount)
{
    struct Case {
        const char *payload;
        std::optional<NotificationTap> tap;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"x", std::nullopt},
        {"[]", std::nullopt},
        {"\"a\"", std::nullopt},
        {R"({"m":7})", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {R"({"a":"id","m":"2"})", NotificationTap(QStringLiteral("id"))},
        {R"({"a":"id","m":2.5})", NotificationTap(QStringLiteral("id"))},
        {R"({"a":"id","m":null})", NotificationTap(QStringLiteral("id"))},
        {R"({"a":"id","m":7})", NotificationTap(QStringLiteral("id"), 7)},
        {R"({"m":7,"a":"Пример"})", NotificationTap(QStringLiteral("Пример"), 7)},
    };
    for (const Case &c : cases) {
        // The payload is streamed with each failure so the failing case is named.
        EXPECT_EQ(NotificationTap::fromPayload(QString::fromUtf8(c.payload)), c.tap) << c.payload;
    }
}

TEST(NotificationTap, PayloadWritesTheAccountFirstAndTheMessageOnlyWhenThereIsOne)
{
    // toPayload writes "a" before "m" and leaves "m" out when there is no message.
    EXPECT_EQ(NotificationTap(QStringLiteral("acc-1"), 42).toPayload(),
              QStringLiteral(R"({"a":"acc-1","m":42})"));
    EXPECT_EQ(NotificationTap(QStringLiteral("acc-1")).toPayload(),
              QStringLiteral(R"({"a":"acc-1"})"));
    const NotificationTap quoted(QStringLiteral("a\"b\\c"), 3);
    // Quotes and backslashes in the account id are escaped so the payload reads back to the same
    // tap.
    EXPECT_EQ(NotificationTap::fromPayload(quoted.toPayload()), quoted);
    // toString prints the account id unescaped, and "null" when there is no message.
    EXPECT_EQ(toString(quoted), QStringLiteral("NotificationTap(a\"b\\c, 3)"));
    EXPECT_EQ(toString(NotificationTap(QStringLiteral("x"))), QStringLiteral("NotificationTap(x, null)"));
}

TEST(LocalNotifier, SlotIsFnv1aOverUtf16UnitsMaskedTo31Bits)
{
    // The non-ASCII id and the emoji, a surrogate pair of two UTF-16 units, pin that hashing runs
    // over UTF-16 units rather than bytes or code points.
    const std::pair<QString, quint32> cases[] = {
        {QString(), 2166136261u},
        {QStringLiteral("a"), 1678518572u},
        {QStringLiteral("abc"), 440920331u},
        {QStringLiteral("Пример"), 1941725859u},
        {QStringLiteral("😀"), 1261552824u},
    };
    for (const auto &[id, slot] : cases)
        EXPECT_EQ(LocalNotifier::idFor(id), slot) << id.toStdString();
}

// The locale is fixed to English so the generated titles and bodies can be compared as literal
// text.
class NotifierTexts : public ::testing::Test
{
protected:
    void SetUp() override { L10n::use(QLocale(QLocale::English)); }

    static MessageRow row(qint64 id, const QString &name, const QString &address,
                          const QString &subject)
    {
        MessageRow r;
        r.id = id;
        r.accountId = QStringLiteral("acc");
        r.from = Address{name, address};
        r.subject = subject;
        return r;
    }

    std::unique_ptr<LocalNotifier> notifier()
    {
        return syncWait(LocalNotifier::create(std::make_unique<RecordingBackend>(state)));
    }

    // The backend receives its own copy of this pointer, so the test can still inspect what it
    // recorded after the notifier takes ownership of the backend.
    std::shared_ptr<RecordingBackend::State> state = std::make_shared<RecordingBackend::State>();
    Account account{.id = QStringLiteral("acc"),
                    .email = QStringLiteral("anna@example.org"),
                    .displayName = QStringLiteral("Anna Berg")};
};

// create hands the backend the application identity. One message shows the sender as title and the
// trimmed subject plus "Name <address>" as body. The payload carries the account and message id 9,
// and the account's slot is used.
TEST_F(NotifierTexts, OneMessageShowsSenderSubjectAndLabelWithTheMessageInThePayload)
{
    auto n = notifier();
    ASSERT_TRUE(state->identity);
    EXPECT_EQ(state->identity->appName, QStringLiteral("PelnorMail"));
    EXPECT_EQ(state->identity->appUserModelId, QStringLiteral("Pelnor.Mail"));

    QList<MessageRow> rows{row(9, QStringLiteral("Lena Vogel"), QStringLiteral("lena@example.de"),
                               QStringLiteral("  Lunch?  "))};
    syncWait(n->showNewMail(account, rows));
    ASSERT_EQ(state->shown.size(), 1);
    const auto &shown = state->shown.first();
    EXPECT_EQ(shown.slot, LocalNotifier::idFor(QStringLiteral("acc")));
    EXPECT_EQ(shown.title, QStringLiteral("Lena Vogel"));
    EXPECT_EQ(shown.body, QStringLiteral("Lunch?\nAnna Berg <anna@example.org>"));
    EXPECT_EQ(shown.payload, QStringLiteral(R"({"a":"acc","m":9})"));

    // An empty list shows nothing; the count stays 1.
    syncWait(n->showNewMail(account, {}));
    EXPECT_EQ(state->shown.size(), 1);
}

// Five rows produce a count title and three "sender: subject" lines, followed by the account
// label. An empty sender name falls back to the address, and a blank subject becomes "(no
// subject)". The payload names only the account.
TEST_F(NotifierTexts, FiveMessagesShowTheCountAndThreeLines)
{
    auto n = notifier();
    QList<MessageRow> rows;
    for (int i = 1; i <= 5; ++i)
        rows.append(row(i, i == 2 ? QString() : QStringLiteral("Sender %1").arg(i),
                        QStringLiteral("s%1@example.org").arg(i),
                        i == 3 ? QStringLiteral("   ") : QStringLiteral("Subject %1").arg(i)));
    // With no display name, the label in the last line is the bare email.
    account.displayName.clear();
    syncWait(n->showNewMail(account, rows));
    ASSERT_EQ(state->shown.size(), 1);
    EXPECT_EQ(state->shown[0].title, QStringLiteral("5 new messages"));
    EXPECT_EQ(state->shown[0].body, QStringLiteral("Sender 1: Subject 1\n"
                                                   "s2@example.org: Subject 2\n"
                                                   "Sender 3: (no subject)\n"
                                                   "anna@example.org"));
    EXPECT_EQ(state->shown[0].payload, QStringLiteral(R"({"a":"acc"})"));
}

// The info notification uses fixed slot 1 and has no payload, so clicking it cannot become a tap.
TEST_F(NotifierTexts, InfoUsesSlotOneWithoutPayload)
{
    auto n = notifier();
    syncWait(n->showInfo(QStringLiteral("T"), QStringLiteral("B")));
    ASSERT_EQ(state->shown.size(), 1);
    EXPECT_EQ(state->shown[0].slot, 1);
    EXPECT_FALSE(state->shown[0].payload);
}

// The launch payload is read during create and exposed through launchTap. Of the later clicks, the
// unreadable one is dropped and the one without "m" gives an account-only tap.
TEST_F(NotifierTexts, ClicksWithReadablePayloadsBecomeTaps)
{
    state->launch = QStringLiteral(R"({"a":"acc","m":4})");
    auto n = notifier();
    EXPECT_EQ(n->launchTap(), NotificationTap(QStringLiteral("acc"), 4));
    QList<NotificationTap> taps;
    QObject::connect(n.get(), &Notifier::tapped, [&](const NotificationTap &t) { taps.append(t); });
    state->onClick(QStringLiteral("not json"));
    state->onClick(QStringLiteral(R"({"a":"acc"})"));
    EXPECT_EQ(taps, QList<NotificationTap>{NotificationTap(QStringLiteral("acc"))});
}

// A failed launch query only leaves launchTap empty. A failed initialize makes create throw
// runtime_error.
TEST_F(NotifierTexts, CreateFailsWithTheServiceAndIgnoresAFailedLaunchQuery)
{
    state->failLaunchQuery = true;
    EXPECT_FALSE(notifier()->launchTap());
    state->failInitialize = true;
    EXPECT_THROW(notifier(), std::runtime_error);
}

// 1 and 21 take the singular form, 2 the few form and 5 the many form.
TEST(NotifyTitles, RussianCountsTakeTheirPluralForms)
{
    const AppLocalizationsRu ru;
    EXPECT_EQ(ru.notifyManyTitle(1), QStringLiteral("1 новое письмо"));
    EXPECT_EQ(ru.notifyManyTitle(2), QStringLiteral("2 новых письма"));
    EXPECT_EQ(ru.notifyManyTitle(5), QStringLiteral("5 новых писем"));
    EXPECT_EQ(ru.notifyManyTitle(21), QStringLiteral("21 новое письмо"));
}

// The silent notifier accepts a message without emitting tapped and answers the permission request
// with false.
TEST(SilentNotifier, ShowsNothingAndRefuses)
{
    SilentNotifier silent;
    int taps = 0;
    QObject::connect(&silent, &Notifier::tapped, [&] { ++taps; });
    syncWait(silent.showNewMail(Account{}, {MessageRow{}}));
    EXPECT_FALSE(syncWait(silent.requestPermission()));
    EXPECT_EQ(taps, 0);
}

TEST(ToastXml, HostileTextsStayTexts)
{
    // The subject mixes markup-like text with U+0001, a lone high surrogate and U+FFFE. None of
    // these three characters is allowed in XML.
    const QString subject = QStringLiteral(
                                "</text></binding><actions><action content=\"x\" arguments=\"y\"/>"
                                "&amp; 'q'")
                            + QChar(0x1) + QStringLiteral(" end") + QChar(0xD800) + QChar(0xFFFE)
                            + QStringLiteral("😀");
    // The expected text is the subject without those three characters. The markup-like parts must
    // survive as plain text.
    const QString clean = QStringLiteral(
                              "</text></binding><actions><action content=\"x\" arguments=\"y\"/>"
                              "&amp; 'q' end😀");
    // The account id contains a quote that tries to close the launch attribute; it must read back
    // unchanged.
    const QString launch = QStringLiteral(R"({"a":"x\" activationType=\"protocol","m":1})");
    const QString title = QStringLiteral("Eve <eve@example.org>");
    const QString xml = toastXml(title, subject + QStringLiteral("\nanna@example.org"), launch);

    QXmlStreamReader reader(xml);
    QStringList elements;
    QStringList texts;
    QString launchRead;
    int attributes = 0;
    // The loop walks every start element, counting attributes and collecting the launch value and
    // the text contents.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            elements.append(reader.name().toString());
            attributes += static_cast<int>(reader.attributes().size());
            if (reader.name() == QLatin1String("toast"))
                launchRead = reader.attributes().value(QStringLiteral("launch")).toString();
            if (reader.name() == QLatin1String("text"))
                texts.append(reader.readElementText());
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // Only toast, visual, binding and two text elements are present: the subject injected no
    // elements.
    EXPECT_EQ(elements, (QStringList{QStringLiteral("toast"), QStringLiteral("visual"),
                                     QStringLiteral("binding"), QStringLiteral("text"),
                                     QStringLiteral("text")}));
    EXPECT_EQ(attributes, 2); // launch and template
    EXPECT_EQ(launchRead, launch);
    // The decoded texts equal the title and the cleaned body, label line included.
    EXPECT_EQ(texts, (QStringList{title, clean + QStringLiteral("\nanna@example.org")}));
}

} // namespace
} // namespace pelnor
