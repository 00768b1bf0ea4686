/*
 * Lets the user pick the draft's signature from a drop-down button, keeping the draft body, the
 * draft fields and the screen's current id in step. refresh refills the menu from the settings
 * whenever they or the language change, checking the entry whose id matches currentSignatureId.
 * initSignature sets the starting id from the draft or from a signature found in the body.
 * pickSignature and changeAccount both go through setSignature, which swaps the block in the
 * editor via swapSignature. A user pick sets signatureChosen, after which an account change no
 * longer replaces the signature.
 */
#include "ui/compose/signature_menu.h"

#include "accounts/account_service.h"
#include "drafting/compose_service.h"
#include "l10n/compose_attach_texts.h"
#include "l10n/l10n.h"
#include "settings/app_settings.h"
#include "settings/signature_title.h"
#include "ui/common/icons.h"
#include "ui/common/keys.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/compose/signature_text.h"
#include "ui/context/ui_services.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>

namespace pelnor {

namespace {

// The editor as a signature body: every edit one undo step, the caret left where it is.
class EditorBody final : public SignatureBody
{
public:
    explicit EditorBody(MailEditor &editor) : m_editor(editor) {}
    QString plain() const override { return m_editor.plainText(); }
    void replace(int start, int length, const QString &text) override
    {
        m_editor.replace(start, length, text, false);
    }

private:
    MailEditor &m_editor;
};

} // namespace

SignatureMenu::SignatureMenu(ComposeScreen *screen) : QToolButton(screen), m_screen(screen)
{
    setKey(this, QStringLiteral("compose.signature"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    // The style's own indicator sits in the bottom corner, under the text's baseline: the arrow
    // is painted beside the text instead (paintEvent).
    setStyleSheet(QStringLiteral(
        "QToolButton { padding: 8px 36px 8px 12px; }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"
        "QMenu { background: #FFFFFF; border: 1px solid #C9D5DA; border-radius: 8px; padding: 4px; }"
        "QMenu::item { padding: 7px 20px 7px 8px; color: #182B3A; border-radius: 4px; }"
        "QMenu::item:selected { background: #D5F7F2; }"));
    // The menu is parented to the button and refilled in place by refresh rather than replaced.
    setMenu(new QMenu(this));
    connect(&screen->settings(), &AppSettings::changed, this, &SignatureMenu::refresh);
    refresh();
}

void SignatureMenu::refresh()
{
    if (!m_screen)
        return;
    const AppLocalizations &l10n = L10n::current();
    const QList<MailSignature> signatures = m_screen->settings().signatures();
    // With no stored signatures the button hides, though the None entry is still built.
    setVisible(!signatures.isEmpty());
    const QString current = m_screen->currentSignatureId;
    QString title = l10n.text(texts::composeSignatureNone);
    // known stays false when currentSignatureId matches no stored signature, so an id removed from
    // the settings shows as None.
    bool known = false;
    QMenu *items = menu();
    // Clearing deletes the menu's own actions and their connections, so refresh can run any number
    // of times without doubling the handlers.
    items->clear();
    for (const MailSignature &signature : signatures) {
        QAction *action = items->addAction(signatureTitle(l10n, signature));
        action->setCheckable(true);
        action->setChecked(signature.id() == current);
        setKey(action, QStringLiteral("compose.signature.") + signature.id());
        if (signature.id() == current) {
            known = true;
            title = signatureTitle(l10n, signature);
        }
        const QString id = signature.id();
        connect(action, &QAction::triggered, this, [this, id] { pickSignature(id); });
    }
    QAction *none = items->addAction(l10n.text(texts::composeSignatureNone));
    none->setCheckable(true);
    none->setChecked(!known);
    setKey(none, QStringLiteral("compose.signature.none"));
    connect(none, &QAction::triggered, this, [this] { pickSignature(QString()); });
    setText(l10n.text(texts::composeSignatureFace, {{QStringLiteral("title"), title}}));
    setToolTip(l10n.text(texts::composeSignatureTip));
}

void SignatureMenu::initSignature()
{
    // The screen must already have a draft. A draft with a signatureId, even an empty one, keeps
    // it. Only when it has none is the body searched, and a hit is written back with its text
    // trimmed so later swaps look for that same block. With no hit, the id is set to empty,
    // marking the draft as having no signature.
    Draft &draft = *m_screen->draft();
    if (draft.signatureId) {
        m_screen->currentSignatureId = *draft.signatureId;
    } else if (auto found = signatureInBody(m_screen->settings().signatures(), m_screen->editor()->plainText())) {
        m_screen->currentSignatureId = found->id();
        draft.signatureId = found->id();
        draft.signature = found->text().trimmed();
    } else {
        draft.signatureId = QString();
    }
    refresh();
}

void SignatureMenu::pickSignature(const QString &id)
{
    // An empty id, or an id no longer in the settings, removes the signature.
    const std::optional<MailSignature> signature =
        id.isEmpty() ? std::nullopt : m_screen->settings().signatureById(id);
    // Set before the swap so that later account changes leave the user's choice alone.
    m_screen->signatureChosen = true;
    if (signature)
        setSignature(signature->id(), signature->text().trimmed());
    else
        setSignature(QString(), QString());
    refresh();
}

void SignatureMenu::setSignature(const QString &id, const QString &text)
{
    Draft &draft = *m_screen->draft();
    // Does nothing when both id and text already match, so reselecting the checked entry leaves
    // the body untouched and does not touch the draft.
    if (id == m_screen->currentSignatureId && text == draft.signature)
        return;
    EditorBody body(*m_screen->editor());
    // The old text comes from the draft so swapSignature can find exactly that block. The draft
    // fields are updated only afterwards.
    swapSignature(body, draft.signature, text, draft.quoteMarker);
    m_screen->currentSignatureId = id;
    draft.signatureId = id;
    draft.signature = text;
    m_screen->touch();
}

void SignatureMenu::changeAccount(const QString &accountId)
{
    // The target account and the draft's current account must both be among the known accounts;
    // otherwise nothing changes.
    const QList<Account> &accounts = UiServices::of(m_screen).get<AccountService>().accounts();
    const Account *chosen = nullptr;
    const Account *current = nullptr;
    for (const Account &account : accounts) {
        if (account.id == accountId)
            chosen = &account;
        if (account.id == m_screen->draft()->accountId)
            current = &account;
    }
    if (!chosen || !current)
        return;
    // Unless the user picked a signature, the target account's signature replaces the current one
    // before the move.
    if (!m_screen->signatureChosen) {
        const auto [id, text] = m_screen->composeService().signatureOf(*chosen);
        setSignature(id, text);
    }
    m_screen->moveToAccount(accountId);
    refresh();
}

void SignatureMenu::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    // The 20-pixel arrow sits 10 pixels from the right edge and is centred vertically, inside the
    // 36-pixel right padding set in the style sheet.
    constexpr int size = 20;
    painter.drawPixmap(width() - size - 10, (height() - size) / 2,
                       iconPixmap(IconName::expandMore, QColor::fromRgba(theme::kOnSurfaceVariant), size,
                                  devicePixelRatioF()));
}

void SignatureMenu::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QToolButton::changeEvent(event);
}

} // namespace pelnor
