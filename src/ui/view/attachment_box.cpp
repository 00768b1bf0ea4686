#include "ui/view/attachment_box.h"

#include "app/theme/app_theme.h"
#include "app/ui_services.h"
#include "l10n/l10n.h"
#include "l10n/status_texts.h"
#include "l10n/view_texts.h"
#include "mail/mail_errors.h"
#include "sync/mailbox_service.h"
#include "ui/common/dialogs.h"
#include "ui/common/display_formats.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/owned_task.h"
#include "ui/common/progress.h"
#include "ui/common/transient_bar.h"
#include "ui/view/attachment_files.h"
#include "ui/view/file_dialogs.h"
#include "ui/view/message_platform.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace pelnor {

namespace {

// A failure of open or save, in a transient bar of the context's window.
void showError(QWidget *context, std::exception_ptr error)
{
    const AppLocalizations &l10n = L10n::current();
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const MailException &mail) {
        text = mailErrorText(l10n, mail.kind());
    } catch (...) {
        text = l10n.text(texts::mailErrorServer);
    }
    TransientBar::show(context, text);
}

QCoro::Task<void> writeSaved(QString folder, AttachmentMeta meta, QByteArray bytes,
                             std::shared_ptr<int> count)
{
    writeFileReplacing(freePath(folder, meta.fileName), bytes);
    ++*count;
    co_return;
}

QString riskyTitle(const QString &fileName)
{
    return L10n::current().text(texts::viewRiskyTitle, {{QStringLiteral("name"), safeFileName(fileName)}});
}

QString savedText(const QString &fileName)
{
    return L10n::current().text(texts::viewSaved, {{QStringLiteral("name"), fileName}});
}

QString filesSavedText(int count, const QString &folder)
{
    return L10n::current().text(texts::viewFilesSaved,
                                {{QStringLiteral("count"), QString::number(count)},
                                 {QStringLiteral("folder"), QDir::toNativeSeparators(folder)}});
}

QPushButton *textButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    setKey(button, key);
    AppTheme::setVariant(button, QStringLiteral("text"));
    button->setFont(AppTheme::light().font(TextStyle::labelLarge));
    return button;
}

} // namespace

AttachmentBox::AttachmentBox(MessageRow row, QList<AttachmentMeta> attachments, FileDialogs &dialogs,
                             QWidget *parent)
    : QFrame(parent), m_row(std::move(row)), m_attachments(std::move(attachments)), m_dialogs(dialogs)
{
    setKey(this, QStringLiteral("message.attachments"));
    setObjectName(QStringLiteral("message.attachments"));
    setStyleSheet(QStringLiteral("#message\\.attachments { border: 1px solid #%1; border-radius: 12px; "
                                 "background: #%2; }")
                      .arg(theme::kOutlineVariant & 0xFFFFFF, 6, 16, QChar(u'0'))
                      .arg(theme::kSurfaceContainerHighest & 0xFFFFFF, 6, 16, QChar(u'0')));
    build();
    retranslate();
}

void AttachmentBox::build()
{
    const AppTheme &theme = AppTheme::light();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 10, 10);
    column->setSpacing(4);
    const bool many = m_attachments.size() >= 2;

    auto *titleRow = new QHBoxLayout;
    m_title = new QLabel(this);
    setKey(m_title, QStringLiteral("message.attachmentsTitle"));
    theme.applyStyle(m_title, TextStyle::titleSmall);
    titleRow->addWidget(m_title, 1);
    if (many) {
        m_spinner = new Spinner(20, this);
        m_spinner->hide();
        titleRow->addWidget(m_spinner);
        m_saveMany = textButton(QStringLiteral("message.saveAttachments"), this);
        m_saveMany->setIcon(appIcon(IconName::download, QColor::fromRgb(theme::kSecondary)));
        connect(m_saveMany, &QPushButton::clicked, this, &AttachmentBox::saveMany);
        titleRow->addWidget(m_saveMany);
    }
    column->addLayout(titleRow);

    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        if (many) {
            auto *check = new QCheckBox(this);
            setKey(check, QStringLiteral("message.selectAttachment.") + meta.partId);
            check->setAccessibleName(meta.fileName);
            const QString partId = meta.partId;
            connect(check, &QCheckBox::toggled, this,
                    [this, partId](bool on) { setSelected(partId, on); });
            line->addWidget(check);
        } else {
            auto *clip = new QLabel(this);
            clip->setPixmap(iconPixmap(IconName::attach, QColor::fromRgb(theme::kOnSurfaceVariant), 20,
                                       devicePixelRatioF()));
            line->addWidget(clip);
        }
        auto *name = new QLabel(this);
        name->setObjectName(QStringLiteral("message.attachmentName.") + meta.partId);
        name->setWordWrap(true);
        name->setTextFormat(Qt::RichText);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setMinimumWidth(60);
        name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        name->setProperty("partId", meta.partId);
        theme.applyStyle(name, TextStyle::bodyMedium);
        line->addWidget(name, 1);
        auto *open = textButton(QStringLiteral("message.openAttachment.") + meta.partId, this);
        auto *save = textButton(QStringLiteral("message.saveAttachment.") + meta.partId, this);
        connect(open, &QPushButton::clicked, this, [this, meta] { run(meta, true); });
        connect(save, &QPushButton::clicked, this, [this, meta] { run(meta, false); });
        m_openButtons.append(open);
        m_saveButtons.append(save);
        line->addWidget(open);
        line->addWidget(save);
        column->addLayout(line);
    }
}

void AttachmentBox::retranslate()
{
    const AppLocalizations &l10n = L10n::current();
    QString title = l10n.text(texts::viewAttachments);
    if (m_attachments.size() >= 2)
        title += QStringLiteral(" · ") + QString::number(m_attachments.size());
    m_title->setText(title);
    for (QPushButton *open : std::as_const(m_openButtons))
        open->setText(l10n.text(texts::viewOpen));
    for (QPushButton *save : std::as_const(m_saveButtons))
        save->setText(l10n.text(texts::viewSave));
    const QString small = QString::number(AppTheme::light().style(TextStyle::bodySmall).pixelSize);
    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        auto *name = findChild<QLabel *>(QStringLiteral("message.attachmentName.") + meta.partId);
        if (!name)
            continue;
        QString text = meta.fileName.toHtmlEscaped();
        if (meta.size > 0)
            text += QStringLiteral("&nbsp;&nbsp;<span style=\"font-size:%1px; color:#%2\">%3</span>")
                        .arg(small)
                        .arg(theme::kOnSurfaceVariant & 0xFFFFFF, 6, 16, QChar(u'0'))
                        .arg(formatSize(l10n, meta.size).toHtmlEscaped());
        name->setText(text);
        name->setToolTip(meta.fileName);
    }
    updateSaveButton();
}

void AttachmentBox::updateSaveButton()
{
    if (!m_saveMany)
        return;
    const AppLocalizations &l10n = L10n::current();
    m_saveMany->setText(m_selected.isEmpty()
                            ? l10n.text(texts::viewSaveAll)
                            : l10n.text(texts::viewSaveSelected,
                                        {{QStringLiteral("count"), QString::number(m_selected.size())}}));
    m_saveMany->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
}

void AttachmentBox::setSelected(const QString &partId, bool on)
{
    if (on)
        m_selected.insert(partId);
    else
        m_selected.remove(partId);
    updateSaveButton();
}

void AttachmentBox::setBusy(bool busy)
{
    m_busy = busy;
    updateSaveButton();
}

void AttachmentBox::run(const AttachmentMeta &meta, bool open)
{
    QPointer<AttachmentBox> self(this);
    const MessageRow row = m_row;
    FileDialogs *dialogs = &m_dialogs;
    launchOwned(this, [self, row, meta, open, dialogs]() -> QCoro::Task<void> {
        try {
            UiServices *services = self ? UiServices::find(self) : nullptr;
            if (!services)
                co_return;
            MailboxService &mailbox = services->get<MailboxService>();
            MessagePlatform *platform = services->find<MessagePlatform>();
            if (open && canRunProgram(meta.fileName)) {
                const AppLocalizations &l10n = L10n::current();
                const QString title = riskyTitle(meta.fileName);
                const QString text = l10n.text(texts::viewRiskyText);
                const QString label = l10n.text(texts::viewOpenAnyway);
                const QString key = QStringLiteral("message.openAnyway");
                const bool go = co_await confirm(self, title, text, label, key, true);
                if (!go || !self)
                    co_return;
            }
            const QByteArray bytes = co_await mailbox.fetchAttachment(row, meta);
            if (open) {
                if (platform)
                    co_await platform->openFile(meta.fileName, bytes);
                co_return;
            }
            if (!self)
                co_return;
            const std::optional<QString> path = co_await saveAttachment(*dialogs, self, meta.fileName, bytes);
            if (path && self)
                TransientBar::show(self, savedText(meta.fileName));
        } catch (...) {
            if (self)
                showError(self, std::current_exception());
        }
    });
}

void AttachmentBox::saveMany()
{
    QList<AttachmentMeta> chosen;
    for (const AttachmentMeta &meta : std::as_const(m_attachments)) {
        if (m_selected.isEmpty() || m_selected.contains(meta.partId))
            chosen.append(meta);
    }
    QPointer<AttachmentBox> self(this);
    const MessageRow row = m_row;
    FileDialogs *dialogs = &m_dialogs;
    launchOwned(this, [self, row, chosen, dialogs]() -> QCoro::Task<void> {
        const QString title = L10n::current().text(texts::viewAttachmentsFolder);
        const QString folder = co_await dialogs->folder(self, title);
        UiServices *services = self ? UiServices::find(self) : nullptr;
        if (folder.isEmpty() || !services)
            co_return;
        MailboxService &mailbox = services->get<MailboxService>();
        self->setBusy(true);
        auto count = std::make_shared<int>(0);
        SyncEngine::AttachmentCallback write = [folder, count](AttachmentMeta meta, QByteArray bytes) {
            return writeSaved(folder, std::move(meta), std::move(bytes), count);
        };
        std::exception_ptr failure;
        try {
            co_await mailbox.fetchAttachments(row, chosen, write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self)
                showError(self, failure);
        } else {
            if (*count > 0 && self)
                TransientBar::show(self, filesSavedText(*count, folder));
            if (self) {
                self->m_selected.clear();
                const auto checks = self->findChildren<QCheckBox *>();
                for (QCheckBox *check : checks) {
                    const QSignalBlocker blocker(check);
                    check->setChecked(false);
                }
            }
        }
        if (self)
            self->setBusy(false);
    });
}

void AttachmentBox::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
