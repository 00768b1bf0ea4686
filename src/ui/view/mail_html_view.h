#pragma once
// The message body: a read-only text browser over the HTML that a MailWidgetFactory adopted,
// which answers every resource the document asks for. It is as tall as its document, so the pane
// around it scrolls header and body as one; links go to the handler, never followed here.
//
// A large body is built off the window's thread (buildMailViewContent: the factory adopts the
// prepared document and Qt imports the HTML there) and laid out here a slice per turn of the
// event loop, growing as it goes, so the window keeps answering while it opens.
//
// Once laid out (and after each change of width) it measures the boxes of the backgrounds the
// factory places and has each drawn for its box; new frames of animated pictures repaint the
// view without laying anything out.

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QTextBrowser>
#include <QTextFormat>
#include <QTextFrame>

#include <functional>
#include <memory>
#include <vector>

class QTextTable;

namespace pelnor {

class HtmlDocument;
class MailWidgetFactory;

// Stops Qt looking for "name@2x" files on disk before it asks the resource hook. Call before the
// application object exists.
void prepareMailViewEnvironment();

// Qt's document knows no max-width, so fixed-width newsletters would scroll sideways in a narrow
// pane: tables and pictures wider than the room they have are narrowed to it, and get their own
// width back when the pane grows.
class MailWidthFit
{
public:
    // Remembers the widths the document was built with.
    void collect(QTextDocument *document);
    // Narrows to the pane (or gives back). The second pass, for pictures side by side that still
    // do not fit, measures the laid-out document, so it runs only when `measure` is set.
    void fit(QTextDocument *document, const MailWidgetFactory &factory, qreal pane, bool force,
             bool measure);
    qreal fittedTo() const { return m_fittedTo; }
    void forget() { m_fittedTo = -1; }

private:
    void indexTables(QTextDocument *document);
    qreal roomAt(int position, bool byColumn, qreal pane) const;
    bool fitImages(QTextDocument *document, const MailWidgetFactory &factory, qreal pane, bool byColumn);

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
    // Each table's first and last position, outer ones before the tables inside them, and the
    // index of the table around it (-1 for none); made at the start of each fit.
    struct TableSpan {
        int first = 0;
        int last = 0;
        int parent = -1;
        QTextTable *table = nullptr;
    };
    std::vector<TableWidth> m_tables;
    std::vector<TableSpan> m_spans;
    std::vector<ImageWidth> m_images;
    qreal m_fittedTo = -1;
};

// A body's factory and document, built off the window's thread and moved to it.
struct MailViewContent {
    MailViewContent();
    ~MailViewContent();
    MailViewContent(const MailViewContent &) = delete;
    MailViewContent &operator=(const MailViewContent &) = delete;

    std::unique_ptr<MailWidgetFactory> factory;
    std::unique_ptr<QTextDocument> document;
    MailWidthFit widths;
};

// Adopts the prepared HTML (its own cleaned document when given, else the HTML parsed again)
// and imports it into a text document narrowed to `width` (none when 0), on a worker thread.
QCoro::Task<std::shared_ptr<MailViewContent>> buildMailViewContent(QString preparedHtml,
                                                                   std::shared_ptr<HtmlDocument> document,
                                                                   bool allowRemote,
                                                                   QMap<QString, QByteArray> inlineImages,
                                                                   qreal width);

class MailHtmlView : public QTextBrowser
{
    Q_OBJECT
public:
    // Takes the factory; shows the prepared HTML through it (its own document when given), laid
    // out at once.
    MailHtmlView(std::unique_ptr<MailWidgetFactory> factory, const QString &preparedHtml,
                 QWidget *parent = nullptr, std::shared_ptr<HtmlDocument> document = nullptr);
    // Takes a built content; lays it out in slices.
    explicit MailHtmlView(std::shared_ptr<MailViewContent> content, QWidget *parent = nullptr);
    ~MailHtmlView() override;

    MailWidgetFactory &factory() const { return *m_factory; }
    // Receives every activated link (the view itself follows none).
    void setLinkHandler(std::function<void(const QUrl &)> handler) { m_onLink = std::move(handler); }
    // Whether the whole document is laid out (and the view as tall as it).
    bool isLaidOut() const { return m_laidOut; }

    QVariant loadResource(int type, const QUrl &name) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void laidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init(QTextDocument *document);
    void pictureReady(const QUrl &imageName, const QUrl &backgroundName, bool background);
    void scheduleUpdate(bool rebuild);
    void applyUpdate();
    void fitHeight();
    void fitWidths(bool force);
    void scheduleSlice();
    void layoutSlice();
    void schedulePlacing();
    void placeBackgrounds();

    std::unique_ptr<MailWidgetFactory> m_factory;
    MailWidthFit m_widths;
    std::function<void(const QUrl &)> m_onLink;
    bool m_updatePending = false;
    bool m_rebuildPending = false;
    bool m_placingPending = false;
    // Whether this thread imported the document (its textures are pixmaps then, else images).
    bool m_builtHere = false;
    // Slices: how far the document is laid out, how many characters one step asks for, and the
    // bottom of what is laid out so far.
    bool m_laidOut = true;
    bool m_slicePending = false;
    int m_laidOutTo = 0;
    int m_stepChars = 0;
    // Whether the slices still lengthen the runs Qt lays out at once.
    bool m_growRuns = false;
    qreal m_laidOutHeight = 0;
    qreal m_leastHeight = 0;
};

} // namespace pelnor
