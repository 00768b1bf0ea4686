/*
 * Builds the branded header row: an optional leading control, the mascot, a stretching brand block
 * with the logo over the tagline, then the action controls. relayout rebuilds the row from these
 * members whenever the leading control, the actions or the compact state change, and sets the
 * fixed height and the mascot and logo sizes for the mode. Through a factory installed once, the
 * brand block reports to accessibility as one heading named after the product. The tagline text is
 * read again on each LanguageChange.
 */
#include "ui/common/app_header.h"

#include "common/product.h"
#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "ui/common/asset_picture.h"
#include "ui/common/elided_label.h"
#include "ui/common/header_mascot.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelnor {

namespace {

// Serves both as the fallback word mark and as the brand's accessible name.
const QString kHeading = QString::fromLatin1(kProductName);

// The logo picture scaled to fit its height, left-aligned; the word mark as text while the
// picture is missing, at the same height.
class HeaderLogo final : public QWidget
{
public:
    explicit HeaderLogo(QWidget *parent) : QWidget(parent) {}

    void setLogoHeight(int height)
    {
        m_height = height;
        setFixedHeight(height);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Width follows the picture's aspect ratio; e.g. a 200×50 logo at height 26 is 104 px
        // wide.
        const QImage logo = assetImage(QString::fromLatin1(AppHeader::kLogo));
        if (!logo.isNull() && logo.height() > 0)
            return {qRound(logo.width() * qreal(m_height) / logo.height()), m_height};
        // Without the picture, the hint is the word mark's text width plus 2.
        return {QFontMetrics(wordMarkFont()).horizontalAdvance(kHeading) + 2, m_height};
    }
    // A minimum width of 0 lets the row squeeze the logo.
    QSize minimumSizeHint() const override { return {0, m_height}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        const QImage logo = assetImage(QString::fromLatin1(AppHeader::kLogo));
        if (!logo.isNull()) {
            // Scaled to fit while keeping its aspect ratio, centred vertically, and drawn from the
            // left edge.
            const QSize fitted = logo.size().scaled(size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(QPoint(0, (height() - fitted.height()) / 2), fitted), logo);
            return;
        }
        painter.setFont(wordMarkFont());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, kHeading);
    }

private:
    QFont wordMarkFont() const
    {
        QFont font = AppTheme::light().font(TextStyle::titleLarge);
        // Sized to 0.86 of the logo height in pixels; e.g. 26 gives about 22.4 px.
        font.setPointSizeF(pointSizeForPixels(m_height * 0.86));
        return font;
    }

    int m_height = 26;
};

// The logo-and-tagline block speaks as one heading with the product's name.
class HeaderBrand final : public QWidget
{
public:
    explicit HeaderBrand(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("header.brand"));
        setAccessibleName(kHeading);
    }
};

class BrandAccessible final : public QAccessibleWidget
{
public:
    explicit BrandAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
    // Having no children keeps the logo and tagline from being exposed separately.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? kHeading : QString();
    }
};

// Gives an interface only for HeaderBrand widgets; for any other object it returns null, so
// another factory or the default applies.
QAccessibleInterface *brandFactory(const QString &className, QObject *object)
{
    Q_UNUSED(className);
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *brand = dynamic_cast<HeaderBrand *>(static_cast<QWidget *>(object)))
        return new BrandAccessible(brand);
    return nullptr;
}

} // namespace

AppHeader::AppHeader(QWidget *parent) : QWidget(parent)
{
    // A function-local static, so only the first header ever built installs the factory.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(brandFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("header"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    setPalette(p);

    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_mascot = new HeaderMascot(44, this);
    m_brand = new HeaderBrand(this);
    auto *column = new QVBoxLayout(m_brand);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *logo = new HeaderLogo(m_brand);
    logo->setObjectName(QStringLiteral("header.logo"));
    column->addWidget(logo, 0, Qt::AlignLeft);
    m_tagline = new ElidedLabel(QString(), m_brand);
    m_tagline->setObjectName(QStringLiteral("header.tagline"));
    {
        const AppTheme &theme = AppTheme::light();
        m_tagline->setFont(theme.font(TextStyle::bodySmall));
        QPalette tp = m_tagline->palette();
        tp.setColor(QPalette::WindowText, QColor(255, 255, 255, 210));
        m_tagline->setPalette(tp);
    }
    column->addWidget(m_tagline);
    m_brand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    retranslate();
    relayout();
}

void AppHeader::setLeading(QWidget *leading)
{
    // The previous control is deleted later, unless the same widget is set again.
    if (m_leading && m_leading != leading)
        m_leading->deleteLater();
    m_leading = leading;
    if (leading) {
        leading->setParent(this);
        leading->setProperty("onDark", true);
        leading->show();
    }
    relayout();
}

// The control stays a child of the header; it is only hidden.
QWidget *AppHeader::takeLeading()
{
    QWidget *leading = m_leading;
    m_leading = nullptr;
    if (leading)
        leading->hide();
    relayout();
    return leading;
}

void AppHeader::setActions(const QList<QWidget *> &actions)
{
    // Old actions missing from the new list are deleted later, while reused ones survive and are
    // added again.
    for (const QPointer<QWidget> &old : m_actions) {
        if (old && !actions.contains(old.data()))
            old->deleteLater();
    }
    m_actions.clear();
    for (QWidget *action : actions) {
        action->setParent(this);
        action->setProperty("onDark", true);
        action->show();
        m_actions.append(action);
    }
    relayout();
}

QList<QWidget *> AppHeader::actions() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &action : m_actions) {
        if (action)
            list.append(action);
    }
    return list;
}

void AppHeader::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    relayout();
}

// The row's hint minus the block's hint is everything else: margins, spacing, mascot and controls.
// E.g. width 400 with 250 of that leaves 150.
int AppHeader::brandRoom(int headerWidth) const
{
    // What the row needs besides the block, as the row itself counts it.
    return headerWidth - (m_row->sizeHint().width() - m_brand->sizeHint().width());
}

int AppHeader::logoWidth() const
{
    // Relies on the logo child the constructor created under this object name.
    return m_brand->findChild<QWidget *>(QStringLiteral("header.logo"))->sizeHint().width();
}

QSize AppHeader::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_compact ? kCompactHeight : kFullHeight};
}

QSize AppHeader::minimumSizeHint() const
{
    return {0, m_compact ? kCompactHeight : kFullHeight};
}

void AppHeader::relayout()
{
    // Only the layout items are deleted; the widgets stay children of the header and the block.
    while (m_row->count() > 0)
        delete m_row->takeAt(0);
    const bool hasLeading = m_leading != nullptr;
    // The left margin is 4 px beside a leading control and 16 px without one.
    m_row->setContentsMargins(hasLeading ? 4 : 16, 0, 8, 0);
    if (hasLeading) {
        m_row->addWidget(m_leading, 0, Qt::AlignVCenter);
        m_row->addSpacing(4);
    }
    m_mascot->setDiameter(m_compact ? 36 : 44);
    m_row->addWidget(m_mascot, 0, Qt::AlignVCenter);
    m_row->addSpacing(12);
    m_row->addWidget(m_brand, 1, Qt::AlignVCenter);
    static_cast<HeaderLogo *>(m_brand->findChild<QWidget *>(QStringLiteral("header.logo")))
        ->setLogoHeight(m_compact ? 22 : 26);
    m_tagline->setVisible(!m_compact);
    for (const QPointer<QWidget> &action : m_actions) {
        if (action)
            m_row->addWidget(action, 0, Qt::AlignVCenter);
    }
    // Matches the height sizeHint reports for the mode.
    setFixedHeight(m_compact ? kCompactHeight : kFullHeight);
    updateGeometry();
}

void AppHeader::retranslate()
{
    m_tagline->setText(L10n::current().text(texts::headerTagline));
}

void AppHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole rect, as WA_OpaquePaintEvent set in the constructor requires.
    painter.fillRect(rect(), QColor::fromRgba(theme::kHeader));
}

void AppHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace pelnor
