#pragma once
// The message body: a read-only text browser over the HTML that a MailWidgetFactory adopted,
// which answers every resource the document asks for. It is as tall as its document, so the pane
// around it scrolls header and body as one; links go to the handler, never followed here.

#include <QPointer>
#include <QTextBrowser>
#include <QTextFormat>
#include <QTextFrame>

#include <functional>
#include <memory>
#include <vector>

namespace pelnor {

class MailWidgetFactory;

// Stops Qt looking for "name@2x" files on disk before it asks the resource hook. Call before the
// application object exists.
void prepareMailViewEnvironment();

class MailHtmlView : public QTextBrowser
{
    Q_OBJECT
public:
    // Takes the factory; shows the prepared HTML through it.
    MailHtmlView(std::unique_ptr<MailWidgetFactory> factory, const QString &preparedHtml,
                 QWidget *parent = nullptr);
    ~MailHtmlView() override;

    MailWidgetFactory &factory() const { return *m_factory; }
    // Receives every activated link (the view itself follows none).
    void setLinkHandler(std::function<void(const QUrl &)> handler) { m_onLink = std::move(handler); }

    QVariant loadResource(int type, const QUrl &name) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pictureReady(const QUrl &imageName, const QUrl &backgroundName, bool background);
    void scheduleUpdate(bool rebuild);
    void applyUpdate();
    void fitHeight();
    // Qt's document knows no max-width, so fixed-width newsletters would scroll sideways in a
    // narrow pane: tables and pictures wider than the room they have are narrowed to it, and get
    // their own width back when the pane grows.
    void collectWidths();
    void fitWidths(bool force);
    qreal roomAt(int position, bool byColumn) const;
    bool fitImages(bool byColumn);

    struct TableWidth {
        QPointer<QTextFrame> table;
        QTextLength width;
        QList<QTextLength> columns;
    };
    struct ImageWidth {
        int position = 0;
        qreal width = 0; // 0: none given
        qreal height = 0;
        QString name;
    };
    std::vector<TableWidth> m_tables;
    std::vector<ImageWidth> m_images;
    qreal m_fittedTo = -1;

    std::unique_ptr<MailWidgetFactory> m_factory;
    std::function<void(const QUrl &)> m_onLink;
    bool m_updatePending = false;
    bool m_rebuildPending = false;
};

} // namespace pelnor
