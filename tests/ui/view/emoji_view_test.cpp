// Emoji in a shown message: drawn from the colour font under the mail's own font-family, whether
// the body was built on the window's thread or on a worker and laid out in slices.

#include "support/drawn_fonts.h"
#include "support/event_loop.h"
#include "support/sync_wait.h"
#include "ui/view/mail_html_view.h"
#include "ui/view/mail_widget_factory.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

TEST(MailHtmlViewEmoji, EmojiUnderTheMailsFontComeFromTheColourFont)
{
    // "Hi 😀 ✔️ ok": 😀 at 3, ✔️ at 6.
    const QString html = QStringLiteral("<div style=\"font-family:Arial,Helvetica,sans-serif\"><p>Hi ")
                         + QString::fromUtf16(u"\U0001F600 \u2714\uFE0F") + QStringLiteral(" ok</p></div>");
    for (const bool onWorker : {false, true}) {
        QWidget pane;
        pane.resize(600, 400);
        MailHtmlView *view;
        if (onWorker) {
            auto content = syncWait(buildMailViewContent(html, nullptr, false, {}, 600));
            view = new MailHtmlView(std::move(content), &pane);
        } else {
            view = new MailHtmlView(std::make_unique<MailWidgetFactory>(false, QMap<QString, QByteArray>{}), html,
                                    &pane);
        }
        pane.show();
        settle();
        QTextDocument *document = view->document();
        const int start = int(document->toPlainText().indexOf(QLatin1String("Hi")));
        ASSERT_GE(start, 0);
        EXPECT_TRUE(drawnAsEmoji(document, start + 3, 2)) << onWorker;
        EXPECT_TRUE(drawnAsEmoji(document, start + 6, 1)) << onWorker;
        EXPECT_FALSE(drawnAsEmoji(document, start, 2)) << onWorker;
    }
}
