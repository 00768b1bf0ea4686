#pragma once
// The account pages over the sample mailbox with an account service of their own: a discovery
// that answers what the test says, the in-memory mail server, fake sender and credential store,
// and a faked browser.

#include "accounts/account_service.h"
#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/accounts/provider_instructions.h"
#include "ui/common/form_field.h"
#include "ui/common/full_page.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pelnor::test {

class TestDiscovery final : public ConfigDiscovery
{
public:
    QCoro::Task<std::optional<DiscoveredSettings>> find(QString email) const override
    {
        asked->append(email);
        const std::optional<DiscoveredSettings> answer = *result;
        co_return answer;
    }

    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    std::shared_ptr<std::optional<DiscoveredSettings>> result =
        std::make_shared<std::optional<DiscoveredSettings>>();
};

struct PageResult {
    std::optional<QVariant> value;
};

inline QCoro::Task<void> awaitPage(PageStack &stack, QWidget *page, std::shared_ptr<PageResult> into)
{
    QVariant result = co_await stack.push(page);
    into->value = result;
}

class AccountPagesTest : public ::testing::Test
{
protected:
    AccountPagesTest()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        m_previousOpener = setUrlOpener([this](const QUrl &url) {
            opened.append(url.toString());
            return true;
        });
        services.provideTo(&window);
        window.resize(900, 800);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(&window);
        stack->setRoot(new QLabel(QStringLiteral("mail")));
        column->addWidget(stack);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~AccountPagesTest() override
    {
        setUrlOpener(m_previousOpener);
        // Checks still on their way end before the services go.
        settle(data.temp.store());
    }

    std::shared_ptr<PageResult> open(QWidget *page)
    {
        auto result = std::make_shared<PageResult>();
        m_pushes.push_back(awaitPage(*stack, page, result));
        return result;
    }

    template<typename T = QWidget>
    T *find(const QString &key)
    {
        return byKey<T>(&window, key);
    }

    void click(const QString &key)
    {
        auto *button = find<QAbstractButton>(key);
        ASSERT_TRUE(button->isVisible()) << key.toStdString();
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void type(const QString &key, const QString &text)
    {
        auto *edit = find<QLineEdit>(key);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Whether a control with the key shows (pages rebuilt just now may still hold hidden ones).
    bool showsKey(const QString &key)
    {
        for (QWidget *widget : window.findChildren<QWidget *>(key)) {
            if (widget->isVisible())
                return true;
        }
        return false;
    }

    QString textOf(const QString &key) { return find<QLineEdit>(key)->text(); }

    // The sentence under a field (its error line), empty when there is none.
    QString errorUnder(const QString &key)
    {
        QWidget *edit = find<QLineEdit>(key);
        for (QWidget *at = edit->parentWidget(); at; at = at->parentWidget()) {
            if (auto *field = qobject_cast<FormField *>(at))
                return field->error();
        }
        return QString();
    }

    // Every shown label's text under the widget, for checks of what the user reads.
    QStringList shownTexts(const QWidget *root)
    {
        QStringList texts;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    }
    bool shows(const QString &text) { return shownTexts(&window).join(u'\n').contains(text); }

    // Nothing shown on the page reaches past the right edge of its view, which does not scroll
    // across.
    void expectFitsAcross(FullPage *page)
    {
        settle();
        QWidget *view = page->scrollArea()->viewport();
        EXPECT_LE(page->scrollArea()->widget()->width(), view->width());
        for (QWidget *widget : page->columnWidget()->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            const int right = widget->mapTo(view, QPoint(widget->width(), 0)).x();
            EXPECT_LE(right, view->width()) << widget->metaObject()->className() << " "
                                            << widget->objectName().toStdString();
        }
    }

    SampleData data;
    std::shared_ptr<TestDiscovery> discovery = std::make_shared<TestDiscovery>();
    AccountService accounts{data.temp.store(), data.credentials, data.sender,
                            {data.server->factory(), {}, discovery, {}}};
    UiServices services{*data.settings, data.temp.store(), accounts,     data.authenticator,
                        data.engine,    data.actions,      data.selection, data.mailbox};
    QWidget window;
    PageStack *stack = nullptr;
    QStringList opened;

private:
    UrlOpener m_previousOpener;
    std::vector<QCoro::Task<void>> m_pushes;
};

} // namespace pelnor::test
