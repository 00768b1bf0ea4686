/*
 * Shows the draft's attachments as chips in a wrapping flow inside a scroll area, and keeps the
 * Attach button, a spinner and a drop overlay placed on the compose screen. Files picked with
 * Attach, or dropped on the screen (caught by the event filter and read in drop), all pass through
 * addFiles. addFiles admits them while the running total stays within kMaxAttachmentBytes, then
 * rebuilds the chips with refresh. Pictures for the body, picked or pasted, are decoded in
 * prepared, which counts their bytes as pending until decoding ends, and are then stored in the
 * screen's image map under a "cid:" source. usedBytes adds attachments, every mapped picture and
 * pending bytes, so each admission checks one shared total; refusals are named in a TransientBar
 * whose text is rebuilt on a language switch.
 */
#include "ui/compose/attachment_bar.h"

#include "l10n/compose_attach_texts.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "ui/common/display_formats.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icon_button.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_platform.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/theme/app_theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace pelnor {

namespace {

bool carriesFiles(const QMimeData *data)
{
    // A drop counts only if at least one URL is a local file; a drop of remote URLs alone is not
    // taken.
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

QString joinedNames(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// The sentence names the refused files and states the limit in the current language's size format.
QString tooLargeSentence(const AppLocalizations &l10n, const QStringList &names)
{
    return l10n.text(texts::composeFileTooLarge, {{QStringLiteral("names"), joinedNames(names)},
                                                  {QStringLiteral("limit"), formatSize(l10n, kMaxAttachmentBytes)}});
}

} // namespace

QString droppedFileName(const QString &path)
{
    // With no slash, cut is -1 and the whole path is returned. "C:\dir\a.txt" gives "a.txt".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QList<DroppedItem> droppedItems(const QMimeData &data)
{
    QList<DroppedItem> items;
    for (const QUrl &url : data.urls()) {
        // Bytes stay empty here; drop() measures and reads each path.
        if (url.isLocalFile())
            items.append(DroppedItem{url.toLocalFile(), std::nullopt});
    }
    return items;
}

namespace {

// All the chips, or at most as many whole rows as kMaxHeight holds: a row cut through the middle
// would look broken; the scroll bar shows that more follow.
int shownHeight(const FlowLayout *flow, int width)
{
    const int wanted = flow->heightForWidth(width);
    // When everything fits, or there are no chips, the layout's own height is used.
    if (wanted <= AttachmentBar::kMaxHeight || flow->count() == 0)
        return wanted;
    const QMargins m = flow->contentsMargins();
    // The first chip's height stands for the height of every row.
    const int row = flow->itemAt(0)->sizeHint().height();
    // Counts the whole rows that fit, at least one. With no margins, a row of 30 and spacing 6,
    // (112 + 6) / 36 = 3 rows, giving a height of 3·30 + 2·6 = 102.
    const int rows = std::max(1, (AttachmentBar::kMaxHeight - m.top() - m.bottom() + flow->verticalSpacing())
                                     / (row + flow->verticalSpacing()));
    return m.top() + m.bottom() + rows * row + (rows - 1) * flow->verticalSpacing();
}

} // namespace

AttachmentBar::AttachmentBar(ComposeScreen *screen) : QScrollArea(screen), m_screen(screen)
{
    setKey(this, QStringLiteral("compose.attachments"));
    setFrameShape(QFrame::NoFrame);
    // The chip widget follows the viewport's width and horizontal scrolling is off, so chips wrap
    // into rows instead.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips = new QWidget;
    m_flow = new FlowLayout(m_chips, 8, 6);
    m_flow->setContentsMargins(0, 0, 0, 0);
    setWidget(m_chips);
    viewport()->setAutoFillBackground(false);
    m_chips->setAutoFillBackground(false);

    // The button is a child of the screen, not of this bar, so it stays shown while the bar is
    // hidden for lack of files.
    m_attach = new QPushButton(screen);
    setKey(m_attach, QStringLiteral("compose.attach"));
    AppTheme::setVariant(m_attach, QStringLiteral("text"));
    m_attach->setIcon(appIcon(IconName::attach, QColor::fromRgba(theme::kPrimary)));
    connect(m_attach, &QPushButton::clicked, this, [this] {
        // The picker is awaited in an owned coroutine; the QPointer covers a bar destroyed before
        // it starts.
        launchOwned(this, [self = QPointer<AttachmentBar>(this)]() -> QCoro::Task<void> {
            if (self)
                co_await self->attach();
        });
    });
    screen->attachPlace()->addWidget(m_attach);
    m_busy = new Spinner(18, screen);
    setKey(m_busy, QStringLiteral("compose.picturesBusy"));
    m_busy->hide();
    screen->attachPlace()->addWidget(m_busy);

    // The overlay lets mouse events through and is sized over the whole screen in placeOverlay.
    m_overlay = new QLabel(screen);
    setKey(m_overlay, QStringLiteral("compose.dropOverlay"));
    m_overlay->setProperty("floats", true);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->setWordWrap(true);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setFont(AppTheme::light().font(TextStyle::titleLarge));
    m_overlay->setStyleSheet(QStringLiteral(
        "background: rgba(8, 114, 102, 150); color: white; border: 3px dashed white; border-radius: 12px;"
        " padding: 24px;"));
    m_overlay->hide();

    // Drag and drop events of the screen reach eventFilter below.
    screen->setAcceptDrops(true);
    screen->installEventFilter(this);
    // Sets the texts, visibility and height before any file exists.
    refresh();
}

qint64 AttachmentBar::usedBytes() const
{
    qint64 used = 0;
    for (const AttachmentFile &file : m_screen->draft()->attachments)
        used += file.bytes.size();
    // The map keeps pictures removed from the body (undo may bring them back): they count.
    for (const InlineImage &image : m_screen->images())
        used += image.bytes.size();
    // Pictures still being decoded count too, so nothing admitted meanwhile can push the total
    // over the limit.
    return used + m_preparingBytes;
}

bool AttachmentBar::fits(qint64 bytes) const
{
    // With a limit M and M − 10 bytes in use, 20 more bytes fail the second test.
    return bytes <= kMaxAttachmentBytes && usedBytes() + bytes <= kMaxAttachmentBytes;
}

void AttachmentBar::refresh()
{
    // m_screen is a QPointer; once the screen is gone, nothing is rebuilt.
    if (!m_screen)
        return;
    const AppLocalizations &l10n = L10n::current();
    m_attach->setText(l10n.text(texts::composeAttachFile));
    m_overlay->setText(l10n.text(texts::composeDropHere));
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        // Later: the click that removed a chip may still run in it. Its keys go now.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            for (QObject *part : widget->findChildren<QObject *>())
                part->setObjectName(QString());
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // Only the layout item is deleted at once; its widget goes later through deleteLater.
        delete item;
    }
    const QList<AttachmentFile> &files = m_screen->draft()->attachments;
    const AppTheme &theme = AppTheme::light();
    for (int i = 0; i < files.size(); ++i) {
        auto *chip = new QFrame(m_chips);
        setKey(chip, QStringLiteral("compose.attachment.") + QString::number(i));
        chip->setProperty("chip", true);
        // The style rule matches only frames carrying the "chip" property, so the labels and
        // button inside keep their own look.
        chip->setStyleSheet(QStringLiteral(
            "QFrame[chip=\"true\"] { background: #EEF3F5; border: 1px solid #C9D5DA; border-radius: 8px; }"));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 2, 2, 2);
        row->setSpacing(4);
        auto *clip = new QLabel(chip);
        clip->setPixmap(iconPixmap(IconName::attach, QColor::fromRgba(theme::kOnSurfaceVariant), 16,
                                   devicePixelRatioF()));
        // A long name gives way with an ellipsis, so a chip never reaches past a narrow window;
        // its size always shows.
        auto *name = new ElidedLabel(files[i].name, chip);
        name->setObjectName(QStringLiteral("compose.attachment.%1.name").arg(i));
        theme.applyStyle(name, TextStyle::bodyMedium);
        // As wide as the name wants, less only when the row has no more.
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *size = new QLabel(QStringLiteral(" · ") + formatSize(l10n, files[i].bytes.size()), chip);
        size->setObjectName(QStringLiteral("compose.attachment.%1.size").arg(i));
        theme.applyStyle(size, TextStyle::bodyMedium);
        auto *remove = new IconButton(IconName::close, l10n.text(texts::composeRemoveAttachment),
                                      QColor::fromRgba(theme::kOnSurfaceVariant), chip);
        setKey(remove, QStringLiteral("compose.attachment.%1.remove").arg(i));
        // Captures the index, not the file; every change rebuilds the chips, so indices match the
        // list again. The check below ignores a click on an index the list no longer has.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            QList<AttachmentFile> &list = m_screen->draft()->attachments;
            if (i < list.size()) {
                list.removeAt(i);
                m_screen->touch();
                refresh();
            }
        });
        row->addWidget(clip);
        auto *text = new QHBoxLayout;
        text->setSpacing(0);
        text->addWidget(name, 1);
        text->addWidget(size);
        row->addLayout(text, 1);
        row->addWidget(remove);
        m_flow->addWidget(chip);
    }
    // With no files, the bar is hidden and takes no room.
    setVisible(!files.isEmpty());
    // The viewport width is taken as at least 200 when computing the height.
    setFixedHeight(shownHeight(m_flow, std::max(viewport()->width(), 200)));
}

void AttachmentBar::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new width changes how the chips wrap, so the height follows. An empty, hidden bar keeps
    // its height.
    const int height = shownHeight(m_flow, std::max(viewport()->width(), 1));
    if (height != this->height() && !m_screen->draft()->attachments.isEmpty())
        setFixedHeight(height);
}

void AttachmentBar::showRefused(const QStringList &unreadable, const QStringList &tooLarge)
{
    if (unreadable.isEmpty() && tooLarge.isEmpty())
        return;
    // The text is a builder with the name lists copied in, so a language switch rebuilds it.
    // Unreadable names come first, then those too large.
    TransientBar::show(m_screen, [unreadable, tooLarge] {
        const AppLocalizations &l10n = L10n::current();
        QStringList sentences;
        if (!unreadable.isEmpty())
            sentences.append(l10n.text(texts::composeFileUnreadable, {{QStringLiteral("names"), joinedNames(unreadable)}}));
        if (!tooLarge.isEmpty())
            sentences.append(tooLargeSentence(l10n, tooLarge));
        return sentences.join(u' ');
    });
}

void AttachmentBar::addFiles(QList<AttachmentFile> files, QStringList unreadable, QStringList tooLarge)
{
    // The total grows with each admitted file, so a batch is checked as a whole. With limit M and
    // nothing used, files of 0.6M and 0.6M admit the first and refuse the second.
    qint64 used = usedBytes();
    bool added = false;
    for (AttachmentFile &file : files) {
        // Written as a subtraction from the limit, with the file compared against the room left.
        if (file.bytes.size() > kMaxAttachmentBytes - used) {
            tooLarge.append(file.name);
            continue;
        }
        used += file.bytes.size();
        m_screen->draft()->attachments.append(std::move(file));
        added = true;
    }
    // The draft is marked changed and the chips rebuilt only when something was added.
    if (added) {
        m_screen->touch();
        refresh();
    }
    // Called even when nothing was refused; it then shows no bar.
    showRefused(unreadable, tooLarge);
}

QCoro::Task<void> AttachmentBar::attach()
{
    QPointer<AttachmentBar> self(this);
    ComposePlatform *platform = m_screen ? m_screen->platform() : nullptr;
    if (!platform)
        co_return;
    PickedFiles picked = co_await platform->pickFiles(m_screen);
    // The screen or the bar may have gone while the picker was open.
    if (!self || !self->m_screen)
        co_return;
    if (!picked.refused.isEmpty()) {
        // The names are joined now; the builder only recomposes the sentence around them.
        TransientBar::show(self->m_screen, [names = joinedNames(picked.refused)] {
            return L10n::current().text(texts::composePickSkipped, {{QStringLiteral("names"), names}});
        });
    }
    if (!picked.files.isEmpty()) {
        QList<AttachmentFile> files = std::move(picked.files);
        // Picked files still go through the size checks of addFiles.
        self->addFiles(std::move(files), {}, {});
    }
}

void AttachmentBar::drop(const QList<DroppedItem> &items)
{
    QList<AttachmentFile> files;
    QStringList unreadable;
    QStringList tooLarge;
    for (const DroppedItem &item : items) {
        const QString name = droppedFileName(item.path);
        if (item.bytes) {
            // Carried bytes are taken as they are; their size is checked in addFiles.
            files.append(AttachmentFile{name, mimeTypeOf(name), *item.bytes});
            continue;
        }
        // Measured first: a file over the bound is never read.
        const QFileInfo info(item.path);
        if (info.isFile() && info.size() > kMaxAttachmentBytes) {
            tooLarge.append(name);
            continue;
        }
        // A path that cannot be read returns no file and is named as unreadable.
        PickedFiles read = SystemComposePlatform::readFiles({item.path});
        if (read.files.isEmpty()) {
            unreadable.append(name);
            continue;
        }
        files.append(AttachmentFile{name, mimeTypeOf(name), std::move(read.files.first().bytes)});
    }
    // The overlay goes away before any refusal bar appears.
    setDragging(false);
    addFiles(std::move(files), unreadable, tooLarge);
}

void AttachmentBar::setDragging(bool dragging)
{
    if (!m_screen)
        return;
    m_screen->setProperty("dragging", dragging);
    if (dragging) {
        // Placed before showing, so it covers the screen at its current size.
        placeOverlay();
        m_overlay->raise();
        m_overlay->show();
    } else {
        m_overlay->hide();
    }
}

void AttachmentBar::placeOverlay()
{
    m_overlay->setGeometry(m_screen->rect().adjusted(8, 8, -8, -8));
}

void AttachmentBar::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // The chips and the Attach button carry texts of the catalogue.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

bool AttachmentBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only the screen's events are handled; any other object goes straight to the base class.
    if (watched != m_screen)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        // Drags without a local file are not accepted and fall through to the base class.
        if (carriesFiles(drag->mimeData())) {
            drag->acceptProposedAction();
            setDragging(true);
            return true;
        }
        break;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (carriesFiles(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    // Leaving hides the overlay but does not consume the event.
    case QEvent::DragLeave:
        setDragging(false);
        break;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (carriesFiles(drop->mimeData())) {
            drop->acceptProposedAction();
            // Written as this->drop because the local variable drop hides the method's name.
            this->drop(droppedItems(*drop->mimeData()));
            return true;
        }
        // A drop without files still takes the overlay away.
        setDragging(false);
        break;
    }
    case QEvent::Resize:
        // Not isVisible(): that is false while the page itself is not shown yet.
        if (!m_overlay->isHidden())
            placeOverlay();
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

// --- pictures ----------------------------------------------------------------

void AttachmentBar::preparing(qint64 bytes, bool started)
{
    // The bytes count against the bound from the start, so two pictures prepared at the same
    // time cannot pass it together.
    m_preparingBytes += started ? bytes : -bytes;
    // The spinner shows while at least one picture is being prepared.
    m_preparations += started ? 1 : -1;
    m_busy->setVisible(m_preparations > 0);
}

QCoro::Task<std::optional<InlineImage>> AttachmentBar::prepared(QByteArray bytes, std::optional<QString> name)
{
    QPointer<AttachmentBar> self(this);
    // The size is taken before the bytes are moved, so the same amount is added at the start and
    // removed at the end.
    const qint64 size = bytes.size();
    preparing(size, true);
    std::optional<InlineImage> image;
    // Any exception leaves the result empty.
    try {
        image = co_await prepareInlineImage(std::move(bytes), std::move(name));
    } catch (...) {
        // Reported by the caller: a picture that cannot be read is left out.
    }
    // The counts belong to the bar, so they are undone only if the bar still exists.
    if (self)
        self->preparing(size, false);
    co_return image;
}

void AttachmentBar::insertImage(const InlineImage &image)
{
    // The same "cid:" source is both the map key and the embed the editor shows.
    const QString source = QStringLiteral("cid:") + image.contentId;
    m_screen->images().insert(source, image);
    MailEditor *editor = m_screen->editor();
    editor->setPictures(&m_screen->images());
    const MailEditor::Selection selection = editor->selection();
    const Json embed = Json{{"image", toStd(source)}};
    // A selection is replaced by the picture. Without one, the picture goes in at one position
    // before the editor's length.
    if (selection.start >= 0)
        editor->replace(selection.start, selection.end - selection.start, embed, true);
    else
        editor->replace(editor->length() - 1, 0, embed, true);
    m_screen->touch();
}

QCoro::Task<void> AttachmentBar::pickImages()
{
    QPointer<AttachmentBar> self(this);
    ComposePlatform *platform = m_screen ? m_screen->platform() : nullptr;
    if (!platform)
        co_return;
    PickedFiles picked = co_await platform->pickImages(m_screen);
    if (!self || !self->m_screen)
        co_return;
    QStringList tooLarge;
    bool bad = false;
    for (const AttachmentFile &file : picked.files) {
        // Pictures inserted earlier in this loop are already in the screen's map, so each check
        // includes them.
        if (!self->fits(file.bytes.size())) {
            tooLarge.append(file.name);
            continue;
        }
        // Decoded off the window's thread: a large photo takes a while.
        std::optional<InlineImage> image = co_await self->prepared(file.bytes, file.name);
        // Checked again after each decode, because the screen or the bar may have gone meanwhile.
        if (!self || !self->m_screen)
            co_return;
        if (image)
            self->insertImage(*image);
        else
            bad = true;
    }
    // With nothing refused and nothing failed, no bar is shown.
    if (!bad && picked.refused.isEmpty() && tooLarge.isEmpty())
        co_return;
    // Undecodable pictures, skipped picks and pictures too large share one bar.
    TransientBar::show(self->m_screen, [bad, refused = picked.refused, tooLarge] {
        const AppLocalizations &l10n = L10n::current();
        QStringList sentences;
        if (bad)
            sentences.append(l10n.text(texts::composeBadPicture));
        if (!refused.isEmpty())
            sentences.append(l10n.text(texts::composePickSkipped, {{QStringLiteral("names"), joinedNames(refused)}}));
        if (!tooLarge.isEmpty())
            sentences.append(tooLargeSentence(l10n, tooLarge));
        return sentences.join(u' ');
    });
}

QCoro::Task<std::optional<QString>> AttachmentBar::pastedImage(QByteArray bytes)
{
    QPointer<AttachmentBar> self(this);
    if (!m_screen)
        co_return std::nullopt;
    // The refusal names the paste with the fixed word "image", since pasted bytes have no file
    // name.
    if (!fits(bytes.size())) {
        showRefused({}, {QStringLiteral("image")});
        co_return std::nullopt;
    }
    std::optional<InlineImage> image = co_await prepared(std::move(bytes), std::nullopt);
    if (!self || !self->m_screen)
        co_return std::nullopt;
    if (!image) {
        TransientBar::show(self->m_screen, [] { return L10n::current().text(texts::composeBadPicture); });
        co_return std::nullopt;
    }
    // The picture is put in the map and handed to the editor, but not inserted; the caller places
    // the returned source.
    const QString source = QStringLiteral("cid:") + image->contentId;
    self->m_screen->images().insert(source, *image);
    self->m_screen->editor()->setPictures(&self->m_screen->images());
    self->m_screen->touch();
    co_return source;
}

} // namespace pelnor
