#include "ui/view/mail_html_view.h"

#include "app/theme/app_theme.h"
#include "ui/common/keys.h"
#include "ui/view/mail_widget_factory.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace pelnor {

void prepareMailViewEnvironment()
{
    qputenv("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING", "1");
}

MailHtmlView::MailHtmlView(std::unique_ptr<MailWidgetFactory> factory, const QString &preparedHtml,
                           QWidget *parent)
    : QTextBrowser(parent), m_factory(std::move(factory))
{
    setKey(this, QStringLiteral("message.body"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // The application's field look (border, focus ring) is not for a message body.
    setStyleSheet(QStringLiteral("QTextBrowser { border: none; background: white; padding: 0; }"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, AppTheme::light().color(TextStyle::bodyLarge));
    setPalette(p);
    document()->setDefaultFont(AppTheme::light().font(TextStyle::bodyLarge));
    document()->setDocumentMargin(0);

    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (m_onLink)
            m_onLink(url);
    });
    connect(m_factory.get(), &MailWidgetFactory::pictureReady, this, &MailHtmlView::pictureReady);
    connect(m_factory.get(), &MailWidgetFactory::pictureFailed, this,
            [this] { scheduleUpdate(true); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MailHtmlView::fitHeight);
    setHtml(m_factory->adopt(preparedHtml));
}

MailHtmlView::~MailHtmlView() = default;

QVariant MailHtmlView::loadResource(int type, const QUrl &name)
{
    // Never the base class: it reads local files and decodes data: addresses by itself.
    return m_factory->loadResource(type, name);
}

void MailHtmlView::pictureReady(const QUrl &imageName, const QUrl &backgroundName, bool background)
{
    const QImage frame = m_factory->frame(imageName);
    if (!frame.isNull())
        document()->addResource(QTextDocument::ImageResource, imageName, frame);
    const QImage tiled = m_factory->frame(backgroundName);
    if (!tiled.isNull())
        document()->addResource(QTextDocument::ImageResource, backgroundName, tiled);
    // Backgrounds are read while the document is built, pictures while it is laid out.
    scheduleUpdate(background);
}

void MailHtmlView::scheduleUpdate(bool rebuild)
{
    m_rebuildPending |= rebuild;
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, &MailHtmlView::applyUpdate);
}

void MailHtmlView::applyUpdate()
{
    m_updatePending = false;
    if (m_rebuildPending) {
        m_rebuildPending = false;
        const int scroll = horizontalScrollBar()->value();
        setHtml(m_factory->html());
        horizontalScrollBar()->setValue(scroll);
    } else {
        document()->markContentsDirty(0, document()->characterCount());
    }
    fitHeight();
}

void MailHtmlView::fitHeight()
{
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->sizeHint().height() : 0;
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth() + bar;
    if (height != minimumHeight() || height != maximumHeight()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void MailHtmlView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

QSize MailHtmlView::sizeHint() const
{
    return {QTextBrowser::sizeHint().width(), minimumHeight()};
}

QSize MailHtmlView::minimumSizeHint() const
{
    return {0, minimumHeight()};
}

} // namespace pelnor
