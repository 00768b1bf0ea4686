#pragma once
// The page on which one message is written: head, sender, recipients, subject, the place of the
// format toolbar, the body editor and the bottom bar with Send. It edits its draft in place and
// keeps it saved: every autosave interval while something changed, and once more when the page
// goes without the message having been sent. Its DraftSession keeps the saves, the account moves
// and the send, and outlives the page while they run.
//
// The page reads ComposeService, ComposePlatform and AppSettings from the screen context of its
// parent, so it must be created inside a provided tree (ComposeLauncher creates it on the root
// navigator).

#include "compose/draft.h"
#include "compose/inline_image.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelnor {

class AddressField;
class AppSettings;
class ComposePlatform;
class ComposeService;
class DraftSession;
class FormatToolbar;
class IconButton;
class MailEditor;

class ComposeScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAutosaveMs = 30000;
    // From this window width the page is a centred card at most kCardWidth wide.
    static constexpr int kCardFrom = 720;
    static constexpr int kCardWidth = 960;

    // The autosave interval of screens opened from now on (tests shorten it).
    static void setAutosaveInterval(int ms);

    ComposeScreen(Draft draft, QWidget *parent);
    ~ComposeScreen() override;

    std::shared_ptr<Draft> draft() const { return m_draft; }
    MailEditor *editor() const { return m_editor; }
    FormatToolbar *formatToolbar() const { return m_formatToolbar; }
    ComposeService &composeService() const;
    ComposePlatform *platform() const { return m_platform; }
    AppSettings &settings() const { return *m_settings; }

    // Every picture put into the editor here, by its source "cid:" + content id; entries are
    // never removed while the page is open. Call editor()->setPictures(&images()) again after
    // adding one so the editor redraws it.
    QHash<QString, InlineImage> &images() { return m_images; }

    // Places for the parts that are added later, each an empty layout in its spot: the format
    // toolbar (between the subject and the editor), the attachment chips and the signature menu
    // (top of the bottom bar, in this order), and the left end of the Send row (Attach file).
    QBoxLayout *toolbarPlace() const { return m_toolbarPlace; }
    QBoxLayout *chipsPlace() const { return m_chipsPlace; }
    QBoxLayout *signaturePlace() const { return m_signaturePlace; }
    QBoxLayout *attachPlace() const { return m_attachPlace; }

    // The signature the body carries now ("" for none) and whether the user chose it here.
    QString currentSignatureId;
    bool signatureChosen = false;

    // Marks a change that is to be saved (attachments, signature).
    void touch();
    // Writes the fields and the body into the draft.
    void syncDraft();
    // Syncs, clears dirty and appends one save to the chain; completes when that save ends.
    QCoro::Task<void> save();
    // Hands the message over once; says what became of it and closes the page when it went.
    QCoro::Task<void> send();
    // Plain text at the selection (replacing it), or before the final line feed when the editor
    // has no caret; the caret goes after it.
    void insertText(const QString &text);
    // The toolbar's Emoji item calls emoji(): the emoji panel picking into insertText, unless
    // another opener is set.
    void setEmojiAction(std::function<void()> action) { m_emojiAction = std::move(action); }
    void emoji();
    // What choosing another sender does; by default the draft's account changes.
    void setAccountChangeHandler(std::function<void(const QString &)> handler)
    {
        m_accountChange = std::move(handler);
    }

    // The draft goes to another account after every save queued so far: copies on the old
    // account are detached, the draft saved on the new one, then the old copies released, so a
    // copy exists at every moment and no uid is used on another account. When the new account
    // saves no copy (it has no Drafts folder), the old copies stay until a later copy exists or
    // the message is sent.
    void moveToAccount(const QString &accountId);

    // What the back control does: the page goes, unless the account has no Drafts folder and
    // the server refuses to make one; then it stays and says so.
    void back();

    bool isDirty() const;
    bool isSending() const;
    bool isSent() const;
    bool isSaved() const;

    // The launcher saves every open page before the program quits; a page saved so needs no
    // closing save unless it changes again.
    void markFinalSaved();

Q_SIGNALS:
    void savedChanged(bool saved);
    void sendingChanged(bool sending);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void placeFormatToolbar();
    void retranslate();
    void layoutForWidth();
    void updateFieldsHeight();
    void updateLabelColumn();
    void updateCcToggle();
    void rebuildFrom();
    void showCc();
    void showSaved(bool saved);
    void showSending(bool sending);
    void close();
    void leave();

    std::shared_ptr<DraftSession> m_session;
    std::shared_ptr<Draft> m_draft; // the session's
    QPointer<ComposeService> m_compose; // gone only while the program quits
    ComposePlatform *m_platform = nullptr;
    AppSettings *m_settings = nullptr;
    QHash<QString, InlineImage> m_images;
    std::function<void()> m_emojiAction;
    std::function<void(const QString &)> m_accountChange;

    QFrame *m_sheet = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_savedLabel = nullptr;
    IconButton *m_close = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_fieldsScroll = nullptr;
    QWidget *m_fields = nullptr;
    QWidget *m_fromRow = nullptr;
    QComboBox *m_from = nullptr;
    QLabel *m_fromLabel = nullptr;
    QLabel *m_toLabel = nullptr;
    QLabel *m_ccLabel = nullptr;
    QLabel *m_bccLabel = nullptr;
    QLabel *m_subjectLabel = nullptr;
    QWidget *m_toRow = nullptr;
    QWidget *m_ccRow = nullptr;
    QWidget *m_bccRow = nullptr;
    AddressField *m_to = nullptr;
    AddressField *m_cc = nullptr;
    AddressField *m_bcc = nullptr;
    QLineEdit *m_subject = nullptr;
    QPushButton *m_ccText = nullptr;
    IconButton *m_ccIcon = nullptr;
    QListWidget *m_suggestions = nullptr;
    MailEditor *m_editor = nullptr;
    FormatToolbar *m_formatToolbar = nullptr;
    QPushButton *m_send = nullptr;
    QBoxLayout *m_toolbarPlace = nullptr;
    QBoxLayout *m_chipsPlace = nullptr;
    QBoxLayout *m_signaturePlace = nullptr;
    QBoxLayout *m_attachPlace = nullptr;
    QVBoxLayout *m_outer = nullptr;

    bool m_showCc = false;
    bool m_focused = false;
    bool m_leaving = false; // back() waits for the Drafts folder
};

} // namespace pelnor
