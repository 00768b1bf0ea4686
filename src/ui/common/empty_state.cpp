/*
 * A scrollable, centred empty-screen column: mascot, wrapped title and an optional action button.
 * The content sits between stretches vertically and horizontally, so the column stays in the
 * middle; when the area is smaller than the content, the scroll area scrolls instead of squeezing
 * it.
 */
#include "ui/common/empty_state.h"

#include "ui/common/keys.h"
#include "ui/common/mascot.h"
#include "ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelnor {

EmptyState::EmptyState(const QString &title, QAbstractButton *action, qreal mascotSize,
                       const QColor &background, QWidget *parent)
    : QScrollArea(parent), m_action(action)
{
    setKey(this, QStringLiteral("emptyState"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's size, letting the stretches centre the column.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("emptyState.content"));
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("emptyState.column"));
    m_column->setMaximumWidth(kMaxColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch 100 against 1 on each side: the column takes nearly all spare width up to
    // kMaxColumnWidth, after which the side stretches split what remains.
    centre->addWidget(m_column, 100);
    centre->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_mascot = new Mascot(MascotPose::empty, mascotSize, background, m_column);
    column->addWidget(m_mascot, 0, Qt::AlignHCenter);

    m_title = new QLabel(title, m_column);
    m_title->setObjectName(QStringLiteral("emptyState.title"));
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    const TypeStyle style = AppTheme::light().style(TextStyle::titleLarge);
    m_title->setFont(style.font);
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(style.color.name()));
    column->addWidget(m_title);

    if (action) {
        // The action is reparented into the column; a null action leaves just mascot and title.
        action->setParent(m_column);
        column->addSpacing(4);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    setWidget(content);
}

QString EmptyState::title() const
{
    return m_title->text();
}

void EmptyState::setTitle(const QString &title)
{
    m_title->setText(title);
}

} // namespace pelnor
