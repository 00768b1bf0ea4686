#pragma once
// The branded header bar of the main window and of every full-screen page: mascot, logo and
// tagline on the header colour, an optional leading control, actions at the right.

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace pelnor {

class ElidedLabel;
class HeaderMascot;

class AppHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCompactHeight = 56;
    static constexpr int kFullHeight = 72;
    static constexpr const char *kLogo = "assets/brand/logo-dark.webp";

    explicit AppHeader(QWidget *parent = nullptr);

    // The control shown first (a back or menu button), or none; the header takes ownership.
    void setLeading(QWidget *leading);
    QWidget *leading() const { return m_leading; }
    // Hands the leading control back to the caller, hidden and not deleted; null when none.
    QWidget *takeLeading();
    // Controls at the right end, in order; the header takes ownership.
    void setActions(const QList<QWidget *> &actions);
    QList<QWidget *> actions() const;

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    HeaderMascot *mascot() const { return m_mascot; }
    QWidget *brand() const { return m_brand; }
    ElidedLabel *tagline() const { return m_tagline; }

    // The width the logo-and-tagline block gets in a header this wide, the controls at their
    // preferred widths; and the logo's own width at the current height. Pages whose actions
    // can shrink compare the two, so that labels never squeeze the logo.
    int brandRoom(int headerWidth) const;
    int logoWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    void retranslate();

    bool m_compact = false;
    QPointer<QWidget> m_leading;
    QList<QPointer<QWidget>> m_actions;
    QHBoxLayout *m_row;
    HeaderMascot *m_mascot;
    QWidget *m_brand;
    ElidedLabel *m_tagline;
};

} // namespace pelnor
