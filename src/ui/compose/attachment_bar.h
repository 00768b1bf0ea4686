#pragma once
// The compose screen's files and pictures: the attachment chips, Attach file, files dropped on
// the page (with its overlay), and pictures picked or pasted into the body. The files and
// pictures of one draft together stay within kMaxAttachmentBytes; whatever is refused is named
// in one bar and changes nothing else.

#include "compose/attachment_file.h"
#include "compose/inline_image.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QMimeData;
class QPushButton;

namespace pelnor {

class ComposeScreen;
class FlowLayout;

// A dropped item: its path as the drop gives it and, when the drop carries them, its bytes.
struct DroppedItem {
    QString path;
    std::optional<QByteArray> bytes;
};

// The text after the last "/" or "\\": a Windows path names its file after a backslash.
QString droppedFileName(const QString &path);

class AttachmentBar : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 112;

    explicit AttachmentBar(ComposeScreen *screen);

    void refresh();
    QCoro::Task<void> attach();
    QCoro::Task<void> pickImages();
    // Adds the files that fit; names the rest (read failures first, then the too large).
    void addFiles(QList<AttachmentFile> files, QStringList unreadable, QStringList tooLarge);
    void drop(const QList<DroppedItem> &items);
    void setDragging(bool dragging);

    // Inserts a prepared picture at the selection (at the end without a caret).
    void insertImage(const InlineImage &image);
    // A pasted picture prepared off the window's thread and added to the screen's pictures: its
    // embed source, or none (refused or unreadable, each said in a bar).
    QCoro::Task<std::optional<QString>> pastedImage(QByteArray bytes);
    // Whether pictures are being prepared (a spinner beside Attach file shows it).
    bool isPreparing() const { return m_preparations > 0; }

    // The bytes the draft's files and pictures take now.
    qint64 usedBytes() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOverlay();
    void showRefused(const QStringList &unreadable, const QStringList &tooLarge);
    bool fits(qint64 bytes) const;
    void preparing(qint64 bytes, bool started);
    QCoro::Task<std::optional<InlineImage>> prepared(QByteArray bytes, std::optional<QString> name);

    QPointer<ComposeScreen> m_screen;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QLabel *m_overlay = nullptr;
    QPushButton *m_attach = nullptr;
    QWidget *m_busy = nullptr;
    qint64 m_preparingBytes = 0;
    int m_preparations = 0;
};

// The items of a drop: local regular files read (as the compose platform reads them) and the
// bytes the drop carries; remote addresses are never fetched.
QList<DroppedItem> droppedItems(const QMimeData &data);

} // namespace pelnor
