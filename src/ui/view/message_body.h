#pragma once
// The body of one opened message: prepared once, drawn by a MailHtmlView, with the banner over
// hidden remote pictures and the note for a body shown as text. The HTML view is made again,
// with a new factory, whenever the pictures allowance or the number of inline pictures changes.

#include "mail/models.h"
#include "store/message_row.h"
#include "ui/message/mail_body.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelnor {

class MailHtmlView;
class StatusAlert;

class MessageBody : public QWidget
{
    Q_OBJECT
public:
    using Preparer = std::function<QCoro::Task<PreparedMailBody>(QString html, QString plainText)>;

    // Starts the preparation and the two picture requests at once; the widget must sit in a
    // tree with a screen context.
    MessageBody(MessageRow row, MessageContent content, Preparer prepare, QWidget *parent);

    const MessageRow &row() const { return m_row; }
    bool remoteAllowed() const { return m_remoteAllowed; }
    const QMap<QString, QByteArray> &inlineImages() const { return m_inlineImages; }
    // Null while the body is being prepared and its first view built.
    MailHtmlView *htmlView() const { return m_view; }
    bool isPrepared() const { return m_prepared.has_value(); }
    // Whether the body shows its whole HTML view laid out.
    bool isShown() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void start();
    void refresh();
    void place(MailHtmlView *view);
    void retranslate();
    void allowRemote(bool always);
    void openLink(const QUrl &url);
    bool bannerWanted() const;

    MessageRow m_row;
    MessageContent m_content;
    Preparer m_prepare;
    // The HTML when it is present and not blank.
    QString m_html;
    bool m_remoteAllowed = false;
    QMap<QString, QByteArray> m_inlineImages;
    std::optional<PreparedMailBody> m_prepared;
    std::optional<std::pair<bool, qsizetype>> m_viewKey;
    // The view being built off the window's thread; an older build's result is dropped.
    quint64 m_buildTicket = 0;
    quint64 m_shownTicket = 0;

    QVBoxLayout *m_layout;
    QWidget *m_loading = nullptr;
    StatusAlert *m_banner = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_always = nullptr;
    StatusAlert *m_textNote = nullptr;
    MailHtmlView *m_view = nullptr;
};

} // namespace pelnor
