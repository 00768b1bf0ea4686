#include "ui/view/mail_html_view.h"

#include "ui/common/keys.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/emoji_font.h"
#include "ui/view/mail_widget_factory.h"

#include <QAbstractTextDocumentLayout>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QFuture>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

namespace pelnor {

void prepareMailViewEnvironment()
{
    qputenv("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING", "1");
}

namespace {

// Each slice of layout takes about this long before the event loop turns again.
constexpr qint64 kSliceNs = 12'000'000;
// The first step of a slice, in characters; later steps follow what the last one cost.
constexpr int kFirstStepChars = 4000;
constexpr int kMaxStepChars = 256 * 1024;
// Below the laid-out part by more than Qt's distance between its resting points (2000 pixels),
// so that a hit test there always takes one more step of Qt's own layout.
constexpr qreal kRunReachPx = 4000;
// Characters per line for the least height of a view whose slices run: more than a line of the
// widest pane holds, so that the estimate stays below the laid-out height.
constexpr int kCharsPerLongLine = 400;

// A document whose every resource comes from the factory. Until it goes live (while it is built
// off the window's thread) it answers with what the factory has decoded already and starts
// nothing; the answers are never cached, so a picture that arrives later is asked for again.
class MailTextDocument : public QTextDocument
{
public:
    explicit MailTextDocument(MailWidgetFactory *factory, bool live)
        : m_factory(factory), m_live(live)
    {
    }

    void goLive() { m_live = true; }
    void detach() { m_factory = nullptr; }

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (!m_factory)
            return {};
        if (m_live || type != QTextDocument::ImageResource)
            return m_factory->loadResource(type, name);
        const QImage frame = m_factory->frame(name);
        if (!frame.isNull())
            return QVariant::fromValue(frame);
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return QVariant::fromValue(blank);
    }

private:
    MailWidgetFactory *m_factory;
    bool m_live;
};

// Paints nothing: it notes the box of every fill whose texture is one of the factory's placed
// backgrounds, in document coordinates, from the brush origin (the box's top left, where the
// text engine starts a background) to the far corner of what it fills.
class BackgroundProbe : public QPaintEngine
{
public:
    BackgroundProbe(const MailWidgetFactory &factory, bool builtHere)
        : QPaintEngine(QPaintEngine::AllFeatures), m_factory(factory), m_builtHere(builtHere)
    {
    }

    std::map<int, QSize> boxes;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyBrush)
            m_brush = state.brush();
        if (state.state() & QPaintEngine::DirtyBrushOrigin)
            m_origin = state.brushOrigin();
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            note(rects[i]);
    }
    void drawRects(const QRect *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            note(QRectF(rects[i]));
    }
    void drawPath(const QPainterPath &path) override { note(path.boundingRect()); }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override {}

private:
    void note(const QRectF &rect)
    {
        if (m_brush.style() != Qt::TexturePattern)
            return;
        // A document built on this thread holds pixmaps, one built off it images; asking for the
        // other kind would convert the texture.
        const qint64 key = m_builtHere ? m_brush.texture().cacheKey() : m_brush.textureImage().cacheKey();
        const int index = m_factory.placedFor(key);
        if (index < 0)
            return;
        const QRectF box = m_transform.mapRect(QRectF(m_origin, rect.bottomRight()).normalized());
        QSize &size = boxes[index];
        // A rule of a style sheet may give many boxes one background: the largest fits them all.
        size = size.expandedTo(QSize(int(std::ceil(box.width() - 0.01)), int(std::ceil(box.height() - 0.01))));
    }

    const MailWidgetFactory &m_factory;
    bool m_builtHere;
    QBrush m_brush;
    QPointF m_origin;
    QTransform m_transform;
};

class ProbeDevice : public QPaintDevice
{
public:
    explicit ProbeDevice(BackgroundProbe *engine) : m_engine(engine) {}
    QPaintEngine *paintEngine() const override { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM:
            return (1 << 20) * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        }
        return 0;
    }

private:
    BackgroundProbe *m_engine;
};

void setUpDocument(QTextDocument &document)
{
    document.setDefaultFont(AppTheme::light().font(TextStyle::bodyLarge));
    document.setDocumentMargin(0);
    // Nothing here is ever undone; the stack would only hold the width changes.
    document.setUndoRedoEnabled(false);
}

// A body is imported in as many pieces as it holds this many characters (at most one a core).
constexpr qsizetype kPieceChars = 64 * 1024;

// Imports the pieces into `text` in order: the first here, the rest side by side on the pool
// (this thread taking its share once the first is done), each then joined at the end.
void importPieces(MailTextDocument &text, const QStringList &pieces, MailWidgetFactory *factory)
{
    if (pieces.size() == 1) {
        text.setHtml(pieces.front());
        return;
    }

    // Shared with the pool's tasks, which may start after every piece was taken.
    struct Work {
        explicit Work(const QStringList &all) : pieces(all) {}
        const QStringList pieces;
        MailWidgetFactory *factory = nullptr;
        QString font;
        QThread *joiner = nullptr;
        std::vector<std::unique_ptr<QTextDocument>> done;
        std::atomic<qsizetype> next{1};
        std::mutex mutex;
        std::condition_variable finished;
        qsizetype count = 0;
        std::exception_ptr error;
    };
    auto work = std::make_shared<Work>(pieces);
    work->factory = factory;
    // A font of its own on each thread: copies share their cache, which is not made for threads.
    work->font = text.defaultFont().toString();
    work->joiner = QThread::currentThread();
    work->done.resize(size_t(pieces.size()));
    const auto take = [work] {
        for (qsizetype i = work->next++; i < work->pieces.size(); i = work->next++) {
            try {
                auto piece = std::make_unique<MailTextDocument>(work->factory, false);
                QFont font;
                font.fromString(work->font);
                piece->setDefaultFont(font);
                piece->setDocumentMargin(0);
                piece->setUndoRedoEnabled(false);
                piece->setHtml(work->pieces[i]);
                // What it makes on its way into the whole (its frames) is made on the joining thread.
                piece->moveToThread(work->joiner);
                work->done[size_t(i)] = std::move(piece);
            } catch (...) {
                const std::lock_guard lock(work->mutex);
                work->error = std::current_exception();
            }
            const std::lock_guard lock(work->mutex);
            ++work->count;
            work->finished.notify_all();
        }
    };
    for (qsizetype i = 1; i < pieces.size(); ++i)
        QThreadPool::globalInstance()->start(take);
    std::exception_ptr error;
    try {
        text.setHtml(pieces.front());
    } catch (...) {
        error = std::current_exception();
    }
    take();
    {
        // Every piece is done before anything goes: the tasks use the factory.
        std::unique_lock lock(work->mutex);
        work->finished.wait(lock, [&] { return work->count == pieces.size() - 1; });
        if (!error)
            error = work->error;
    }
    if (error) {
        work->done.clear();
        std::rethrow_exception(error);
    }
    QTextCursor cursor(&text);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const std::unique_ptr<QTextDocument> piece = std::move(work->done[size_t(i)]);
        // Everything after the sentinel, from the end of its block: the separator there carries
        // the formats of the block after it (or starts the table after it).
        QTextCursor rest(piece.get());
        rest.setPosition(piece->begin().length() - 1);
        rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.movePosition(QTextCursor::End);
        cursor.insertFragment(QTextDocumentFragment(rest));
    }
}

} // namespace

MailViewContent::MailViewContent() = default;

MailViewContent::~MailViewContent()
{
    // Dropped where nobody took it, possibly on the worker: the objects live on the window's thread.
    if (document && document->thread() != QThread::currentThread())
        document.release()->deleteLater();
    if (factory && factory->thread() != QThread::currentThread())
        factory.release()->deleteLater();
}

QCoro::Task<std::shared_ptr<MailViewContent>> buildMailViewContent(QString preparedHtml,
                                                                   std::shared_ptr<HtmlDocument> document,
                                                                   bool allowRemote,
                                                                   QMap<QString, QByteArray> inlineImages,
                                                                   qreal width)
{
    QThread *target = QThread::currentThread();
    // The theme's font is made here, on the window's thread.
    const QFont font = AppTheme::light().font(TextStyle::bodyLarge);
    auto promise = std::make_shared<QPromise<std::shared_ptr<MailViewContent>>>();
    QFuture<std::shared_ptr<MailViewContent>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, preparedHtml, document, allowRemote, inlineImages,
                                          width, target, font]() mutable {
        try {
            auto content = std::make_shared<MailViewContent>();
            content->factory = std::make_unique<MailWidgetFactory>(allowRemote, inlineImages);
            const int wanted =
                int(std::clamp<qsizetype>(preparedHtml.size() / kPieceChars, 1, QThread::idealThreadCount()));
            const QStringList pieces = document ? content->factory->adoptInPieces(std::move(document), wanted)
                                                : content->factory->adoptInPieces(preparedHtml, wanted);
            content->factory->decodeCarriedBackgrounds();
            auto text = std::make_unique<MailTextDocument>(content->factory.get(), false);
            new EmojiFontHighlighter(text.get());
            text->setDefaultFont(font);
            text->setDocumentMargin(0);
            text->setUndoRedoEnabled(false);
            importPieces(*text, pieces, content->factory.get());
            content->widths.collect(text.get());
            content->widths.fit(text.get(), *content->factory, width, true, false);
            text->moveToThread(target);
            content->factory->moveToThread(target);
            content->document = std::move(text);
            promise->addResult(std::move(content));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

MailHtmlView::MailHtmlView(std::unique_ptr<MailWidgetFactory> factory, const QString &preparedHtml,
                           QWidget *parent, std::shared_ptr<HtmlDocument> document)
    : QTextBrowser(parent), m_factory(std::move(factory))
{
    auto *text = new MailTextDocument(m_factory.get(), true);
    setUpDocument(*text);
    new EmojiFontHighlighter(text);
    text->setHtml(document ? m_factory->adopt(std::move(document)) : m_factory->adopt(preparedHtml));
    m_builtHere = true;
    init(text);
    m_widths.collect(text);
}

MailHtmlView::MailHtmlView(std::shared_ptr<MailViewContent> content, QWidget *parent)
    : QTextBrowser(parent), m_factory(std::move(content->factory)), m_widths(content->widths)
{
    QTextDocument *text = content->document.release();
    static_cast<MailTextDocument *>(text)->goLive();
    m_laidOut = false;
    m_stepChars = kFirstStepChars;
    m_growRuns = true;
    init(text);
    // While the slices run the view is a little taller than its window when its text surely is,
    // so that a pane which scrolls takes its scroll bar before the first slice: the width the
    // slices lay out for then stays (each change of width lays everything out again). No taller:
    // the text edit lays out what its viewport holds at once on every resize.
    const qreal lines = qreal(text->characterCount()) / kCharsPerLongLine;
    m_leastHeight = std::min<qreal>(lines * QFontMetricsF(text->defaultFont()).lineSpacing(), window()->height() + 1);
    fitHeight();
    // Qt's own lazy layout grows its steps to hundreds of thousands of characters per turn;
    // while the slices run, they alone lay the document out.
    document()->documentLayout()->installEventFilter(this);
    scheduleSlice();
}

void MailHtmlView::init(QTextDocument *text)
{
    text->setParent(this);
    setDocument(text);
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

    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (m_onLink)
            m_onLink(url);
    });
    connect(m_factory.get(), &MailWidgetFactory::pictureReady, this, &MailHtmlView::pictureReady);
    connect(m_factory.get(), &MailWidgetFactory::pictureFailed, this,
            [this] { scheduleUpdate(true); });
    // A frame of the same size: only the picture is painted again, nothing laid out.
    connect(m_factory.get(), &MailWidgetFactory::frameChanged, this, [this](const QUrl &name) {
        document()->addResource(QTextDocument::ImageResource, name, m_factory->frame(name));
        viewport()->update();
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MailHtmlView::fitHeight);
}

MailHtmlView::~MailHtmlView()
{
    // The document outlives the factory by a moment.
    if (auto *text = dynamic_cast<MailTextDocument *>(document()))
        text->detach();
}

QVariant MailHtmlView::loadResource(int type, const QUrl &name)
{
    // Never the base class: it reads local files and decodes data: addresses by itself.
    return m_factory->loadResource(type, name);
}

bool MailHtmlView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_laidOut && event->type() == QEvent::Timer && watched == document()->documentLayout())
        return true;
    return QTextBrowser::eventFilter(watched, event);
}

void MailHtmlView::scheduleSlice()
{
    if (m_slicePending)
        return;
    m_slicePending = true;
    QTimer::singleShot(0, this, &MailHtmlView::layoutSlice);
}

void MailHtmlView::layoutSlice()
{
    m_slicePending = false;
    if (m_laidOut)
        return;
    QTextDocument *text = document();
    // Without a width nothing is laid out; the first resize brings one. Until its parent's layout
    // has placed it, the view has a new widget's width, and what it laid out would be thrown away.
    if (text->pageSize().width() <= 0 || !testAttribute(Qt::WA_Resized))
        return;
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    const QTextBlock last = text->lastBlock();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    while (!done && timer.nsecsElapsed() < kSliceNs) {
        const qint64 before = timer.nsecsElapsed();
        if (m_growRuns) {
            // Qt lays out in runs that start at 1000 characters and double only with its own
            // steps, which a hit test below the laid-out part takes; each run also walks every
            // frame of the document once, so short runs make a long newsletter cost its square.
            layout->hitTest(QPointF(0, m_laidOutHeight + kRunReachPx), Qt::FuzzyHit);
        }
        // Laying out a block lays out everything before it: Qt's layout keeps its place.
        const QTextBlock block = text->findBlock(std::min(m_laidOutTo + m_stepChars, last.position()));
        const QRectF rect = layout->blockBoundingRect(block);
        m_laidOutHeight = std::max(m_laidOutHeight, rect.bottom());
        m_laidOutTo = block.position() + block.length();
        done = block == last || !block.isValid();
        const qint64 spent = std::max<qint64>(1, timer.nsecsElapsed() - before);
        // The next run is twice as long: grow while that stays within half a slice.
        if (m_growRuns && spent * 2 > kSliceNs / 2)
            m_growRuns = false;
        // Qt lays out at least one item of the root frame (a whole table) per step, so a cheap step
        // says little about the next: steps grow slowly.
        m_stepChars = int(std::clamp<qint64>(qint64(m_stepChars) * (kSliceNs / 2) / spent, m_stepChars / 4,
                                             qint64(m_stepChars) * 2));
        m_stepChars = std::clamp(m_stepChars, 500, kMaxStepChars);
    }
    if (!done) {
        fitHeight();
        scheduleSlice();
        return;
    }
    m_laidOut = true;
    document()->documentLayout()->removeEventFilter(this);
    fitWidths(false);
    fitHeight();
    schedulePlacing();
    Q_EMIT laidOut();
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
    // Its own size is known now.
    if (!background)
        m_widths.forget();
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
        m_builtHere = true;
        m_widths.collect(document());
        horizontalScrollBar()->setValue(scroll);
    } else {
        document()->markContentsDirty(0, document()->characterCount());
    }
    if (!m_laidOut)
        return; // the running slices lay the change out
    fitWidths(m_widths.fittedTo() < 0);
    fitHeight();
    schedulePlacing();
}

void MailHtmlView::fitWidths(bool force)
{
    m_widths.fit(document(), *m_factory, document()->textWidth(), force, true);
}

void MailHtmlView::fitHeight()
{
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->sizeHint().height() : 0;
    // While slices run, as tall as what is laid out so far: asking the whole size would lay out
    // the rest at once.
    const qreal document = m_laidOut ? this->document()->size().height() : std::max(m_leastHeight, m_laidOutHeight);
    const int height = std::max(1, int(std::ceil(document)) + 2 * frameWidth() + bar);
    if (height != minimumHeight() || height != maximumHeight()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void MailHtmlView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (!m_laidOut) {
        // A new width starts Qt's runs short again.
        m_growRuns = event->oldSize().width() != event->size().width() || m_growRuns;
        scheduleSlice();
        return;
    }
    fitWidths(false);
    fitHeight();
    schedulePlacing();
}

void MailHtmlView::schedulePlacing()
{
    if (m_placingPending || m_factory->placedCount() == 0)
        return;
    m_placingPending = true;
    QTimer::singleShot(0, this, &MailHtmlView::placeBackgrounds);
}

void MailHtmlView::placeBackgrounds()
{
    m_placingPending = false;
    if (!m_laidOut || m_updatePending)
        return; // the update lays out again and comes back here
    // The text engine draws a background from its box's top left and repeats it both ways, so
    // each is drawn to its box: measured where the engine paints it, placed, and the document
    // built again with it. A box keeps its size then, so this ends there.
    BackgroundProbe probe(*m_factory, m_builtHere);
    {
        ProbeDevice device(&probe);
        QPainter painter(&device);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        document()->documentLayout()->draw(&painter, context);
    }
    bool changed = false;
    for (const auto &[index, box] : probe.boxes)
        changed |= m_factory->place(index, box);
    if (changed)
        scheduleUpdate(true);
}

void MailWidthFit::collect(QTextDocument *document)
{
    m_tables.clear();
    m_images.clear();
    m_fittedTo = -1;
    // Outer tables first, so an inner one is measured against its narrowed parent.
    const std::function<void(QTextFrame *)> walk = [&](QTextFrame *frame) {
        for (QTextFrame *child : frame->childFrames()) {
            if (auto *table = qobject_cast<QTextTable *>(child)) {
                const QTextTableFormat format = table->format();
                m_tables.push_back({table, format.width(), format.columnWidthConstraints()});
            }
            walk(child);
        }
    };
    walk(document->rootFrame());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const qreal width = image.hasProperty(QTextFormat::ImageWidth) ? image.width() : 0;
            const qreal height = image.hasProperty(QTextFormat::ImageHeight) ? image.height() : 0;
            // Equal pictures side by side share one fragment.
            for (int i = 0; i < fragment.length(); ++i)
                m_images.push_back({fragment.position() + i, width, height, image.name()});
        }
    }
}

void MailWidthFit::indexTables(QTextDocument *document)
{
    m_spans.clear();
    const std::function<void(QTextFrame *, int)> walk = [&](QTextFrame *frame, int parent) {
        for (QTextFrame *child : frame->childFrames()) {
            int inner = parent;
            if (auto *table = qobject_cast<QTextTable *>(child)) {
                m_spans.push_back({table->firstPosition(), table->lastPosition(), parent, table});
                inner = int(m_spans.size()) - 1;
            }
            walk(child, inner);
        }
    };
    walk(document->rootFrame(), -1);
}

qreal MailWidthFit::roomAt(int position, bool byColumn, qreal pane) const
{
    // The enclosing tables, outermost first. The innermost is the last table that starts at or
    // before the position, or the first of its enclosing ones that reaches it.
    std::vector<QTextTable *> tables;
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), position,
                                        [](int at, const TableSpan &span) { return at < span.first; });
    int index = int(after - m_spans.begin()) - 1;
    while (index >= 0 && m_spans[size_t(index)].last < position)
        index = m_spans[size_t(index)].parent;
    for (; index >= 0; index = m_spans[size_t(index)].parent)
        tables.push_back(m_spans[size_t(index)].table);
    std::reverse(tables.begin(), tables.end());
    qreal room = pane;
    for (QTextTable *table : tables) {
        const QTextTableFormat format = table->format();
        const QTextLength width = format.width();
        if (width.type() == QTextLength::FixedLength)
            room = qMin(room, width.rawValue());
        else if (width.type() == QTextLength::PercentageLength)
            room = room * qMin<qreal>(100, width.rawValue()) / 100;
        const int columns = qMax(1, table->columns());
        room -= 2 * (format.leftMargin() + format.border()) + (columns + 1) * format.cellSpacing();
        const QTextTableCell cell = table->cellAt(position);
        if (cell.isValid()) {
            const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            const auto padding = [&](QTextFormat::Property side) {
                return cellFormat.hasProperty(side) ? cellFormat.doubleProperty(side) : format.cellPadding();
            };
            room -= padding(QTextFormat::TableCellLeftPadding) + padding(QTextFormat::TableCellRightPadding);
            if (byColumn && columns > 1) {
                // The cell's share of the row: its columns' widths where given, else equal parts.
                const QList<QTextLength> constraints = format.columnWidthConstraints();
                qreal share = 0;
                for (int c = cell.column(); c < cell.column() + cell.columnSpan() && c < columns; ++c) {
                    const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
                    if (length.type() == QTextLength::PercentageLength)
                        share += length.rawValue() / 100;
                    else if (length.type() == QTextLength::FixedLength && room > 0)
                        share += qMin<qreal>(1, length.rawValue() / room);
                    else
                        share += 1.0 / columns;
                }
                room *= qMin<qreal>(1, share);
            }
        }
    }
    return qMax<qreal>(room, 16);
}

bool MailWidthFit::fitImages(QTextDocument *document, const MailWidgetFactory &factory, qreal pane, bool byColumn)
{
    bool changed = false;
    QTextCursor cursor(document);
    for (const ImageWidth &image : m_images) {
        if (image.position + 1 >= document->characterCount())
            continue;
        // Read from its fragment: placing a cursor looks for the frames around it each time.
        QTextImageFormat format;
        const QTextBlock block = document->findBlock(image.position);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().contains(image.position)) {
                format = it.fragment().charFormat().toImageFormat();
                break;
            }
        }
        // As a cursor reads it: the fragment's tie to a table's cell is not the picture's own.
        format.clearProperty(QTextFormat::ObjectIndex);
        if (!format.isValid() || format.name() != image.name)
            continue;
        qreal own = image.width;
        if (own <= 0) {
            const QImage frame = factory.frame(QUrl(image.name));
            own = frame.isNull() ? 0 : frame.width();
        }
        const qreal room = own > 0 ? roomAt(image.position, byColumn, pane) : 0;
        QTextImageFormat wanted = format;
        if (own > room && room > 0) {
            wanted.setWidth(std::floor(room));
            if (image.height > 0)
                wanted.setHeight(std::floor(image.height * room / own));
        } else {
            if (image.width > 0)
                wanted.setWidth(image.width);
            else
                wanted.clearProperty(QTextFormat::ImageWidth);
            if (image.height > 0)
                wanted.setHeight(image.height);
            else
                wanted.clearProperty(QTextFormat::ImageHeight);
        }
        if (wanted != format) {
            cursor.setPosition(image.position);
            cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
            cursor.setCharFormat(wanted);
            changed = true;
        }
    }
    return changed;
}

void MailWidthFit::fit(QTextDocument *document, const MailWidgetFactory &factory, qreal pane, bool force,
                       bool measure)
{
    if (pane <= 0 || (m_tables.empty() && m_images.empty()) || (!force && pane == m_fittedTo))
        return;
    m_fittedTo = pane;
    // Formats change below, positions do not.
    indexTables(document);
    QTextCursor edit(document);
    edit.beginEditBlock();
    for (const TableWidth &entry : m_tables) {
        auto *table = qobject_cast<QTextTable *>(entry.table.data());
        if (!table)
            continue;
        const qreal room = table->parentFrame() == document->rootFrame()
                               ? pane
                               : roomAt(table->firstPosition() - 1, true, pane);
        QTextLength width = entry.width;
        if (width.type() == QTextLength::FixedLength && width.rawValue() > room)
            width = QTextLength(QTextLength::PercentageLength, 100);
        QList<QTextLength> columns = entry.columns;
        qreal fixed = 0;
        for (const QTextLength &column : columns) {
            if (column.type() == QTextLength::FixedLength)
                fixed += column.rawValue();
        }
        if (fixed > room) {
            for (QTextLength &column : columns) {
                if (column.type() == QTextLength::FixedLength)
                    column = QTextLength(QTextLength::PercentageLength, column.rawValue() * 100 / fixed);
            }
        }
        QTextTableFormat format = table->format();
        if (format.width() != width || format.columnWidthConstraints() != columns) {
            format.setWidth(width);
            format.setColumnWidthConstraints(columns);
            table->setFormat(format);
        }
    }
    fitImages(document, factory, pane, false);
    edit.endEditBlock();
    // Pictures side by side may still not fit: then each gets its column's share.
    if (measure && document->idealWidth() > pane + 1) {
        edit.beginEditBlock();
        fitImages(document, factory, pane, true);
        edit.endEditBlock();
    }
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
