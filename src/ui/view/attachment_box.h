#pragma once
// The box of a message's attachments: one line per attachment with "Open" and "Save", and for
// two or more a check box per line and "Save all" / "Save selected (N)" into a folder.

#include "mail/models.h"
#include "store/message_row.h"

#include <QFrame>
#include <QList>
#include <QSet>
#include <QTextLayout>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pelnor {

class FileDialogs;
class Spinner;

// An attachment's name and size in at most two lines; a longer name ends in an ellipsis before
// the size. The whole name is its tool tip.
class AttachmentName : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentName(QWidget *parent = nullptr);

    void setParts(const QString &name, const QString &size);
    // The text drawn at a width: the name, shortened when it must be, and the size.
    QString shownText(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The name shortened so that name and size take at most two lines.
    QString fittedName(int width) const;
    std::unique_ptr<QTextLayout> layout(const QString &name, int width, int *lines) const;

    QString m_name;
    QString m_size;
    mutable int m_fittedWidth = -1;
    mutable QString m_fitted;
};

class AttachmentBox : public QFrame
{
    Q_OBJECT
public:
    AttachmentBox(MessageRow row, QList<AttachmentMeta> attachments, FileDialogs &dialogs,
                  QWidget *parent = nullptr);

    const MessageRow &row() const { return m_row; }
    QSet<QString> selected() const { return m_selected; }
    bool busy() const { return m_busy; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void retranslate();
    void updateSaveButton();
    void fitSaveButton();
    void setSelected(const QString &partId, bool on);
    void run(const AttachmentMeta &meta, bool open);
    void saveMany();
    void setBusy(bool busy);

    MessageRow m_row;
    QList<AttachmentMeta> m_attachments;
    FileDialogs &m_dialogs;
    QSet<QString> m_selected;
    bool m_busy = false;
    QLabel *m_title = nullptr;
    QPushButton *m_saveMany = nullptr;
    Spinner *m_spinner = nullptr;
    QList<QPushButton *> m_openButtons;
    QList<QPushButton *> m_saveButtons;
};

} // namespace pelnor
