#include "ui/view/mail_html_view.h"

#include "app/theme/app_theme.h"
#include "ui/common/keys.h"
#include "ui/view/mail_widget_factory.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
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
    // Nothing here is ever undone; the stack would only hold the width changes.
    document()->setUndoRedoEnabled(false);
    setHtml(m_factory->adopt(preparedHtml));
    collectWidths();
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
    // Its own size is known now.
    if (!background)
        m_fittedTo = -1;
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
        collectWidths();
        horizontalScrollBar()->setValue(scroll);
    } else {
        document()->markContentsDirty(0, document()->characterCount());
    }
    fitWidths(m_fittedTo < 0);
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
    fitWidths(false);
    fitHeight();
}

void MailHtmlView::collectWidths()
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
    walk(document()->rootFrame());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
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

qreal MailHtmlView::roomAt(int position, bool byColumn) const
{
    // The enclosing tables, innermost first.
    std::vector<QTextTable *> tables;
    for (QTextFrame *frame = document()->rootFrame(); frame;) {
        // Child frames are in document order.
        const QList<QTextFrame *> children = frame->childFrames();
        const auto found = std::lower_bound(children.begin(), children.end(), position,
                                            [](QTextFrame *child, int at) { return child->lastPosition() < at; });
        QTextFrame *inner = found != children.end() && (*found)->firstPosition() <= position ? *found : nullptr;
        if (auto *table = qobject_cast<QTextTable *>(inner))
            tables.push_back(table);
        frame = inner;
    }
    qreal room = document()->textWidth();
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

bool MailHtmlView::fitImages(bool byColumn)
{
    bool changed = false;
    QTextCursor cursor(document());
    for (const ImageWidth &image : m_images) {
        if (image.position + 1 >= document()->characterCount())
            continue;
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        if (!format.isValid() || format.name() != image.name)
            continue;
        const QImage frame = m_factory->frame(QUrl(image.name));
        const qreal own = image.width > 0 ? image.width : frame.isNull() ? 0 : frame.width();
        const qreal room = own > 0 ? roomAt(image.position, byColumn) : 0;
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
            cursor.setCharFormat(wanted);
            changed = true;
        }
    }
    return changed;
}

void MailHtmlView::fitWidths(bool force)
{
    const qreal pane = document()->textWidth();
    if (pane <= 0 || (m_tables.empty() && m_images.empty()) || (!force && pane == m_fittedTo))
        return;
    m_fittedTo = pane;
    QTextCursor edit(document());
    edit.beginEditBlock();
    for (const TableWidth &entry : m_tables) {
        auto *table = qobject_cast<QTextTable *>(entry.table.data());
        if (!table)
            continue;
        const qreal room = table->parentFrame() == document()->rootFrame()
                               ? pane
                               : roomAt(table->firstPosition() - 1, true);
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
    fitImages(false);
    edit.endEditBlock();
    // Pictures side by side may still not fit: then each gets its column's share.
    if (document()->idealWidth() > pane + 1) {
        edit.beginEditBlock();
        fitImages(true);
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
