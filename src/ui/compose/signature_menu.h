#pragma once
// The signature the body carries: found at opening, chosen in the bottom bar's menu, following
// the sending account unless the user chose one here.

#include <QPointer>
#include <QString>
#include <QToolButton>

namespace pelnor {

class ComposeScreen;

class SignatureMenu : public QToolButton
{
    Q_OBJECT
public:
    explicit SignatureMenu(ComposeScreen *screen);

    // A draft built here knows its signature; a reopened one is looked up in the body.
    void initSignature();
    void pickSignature(const QString &id);
    void setSignature(const QString &id, const QString &text);
    void changeAccount(const QString &accountId);
    void refresh();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ComposeScreen> m_screen;
};

} // namespace pelnor
