#pragma once
// The box of a message's attachments: one line per attachment with "Open" and "Save", and for
// two or more a check box per line and "Save all" / "Save selected (N)" into a folder.

#include "mail/models.h"
#include "store/message_row.h"

#include <QFrame>
#include <QList>
#include <QSet>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pelnor {

class FileDialogs;
class Spinner;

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

private:
    void build();
    void retranslate();
    void updateSaveButton();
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
