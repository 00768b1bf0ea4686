/*
 * Maps each IconName to a glyph of the bundled icon font and draws that glyph on demand. kIcons is
 * the only table: entryOf searches it linearly, and iconCodePoint, iconLigature and allIcons all
 * read from it. appIcon wraps a GlyphIconEngine, which paints the glyph at the requested size
 * whenever Qt asks for a pixmap; iconPixmap uses a temporary engine directly. iconFontFamily
 * registers the font from the resources once and caches the family name.
 */
#include "ui/common/icons.h"

#include "mail/models.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace pelnor {

namespace {

struct IconEntry {
    IconName name;
    char16_t codePoint;
    // Drawing uses only the code point; the ligature is read only through iconLigature.
    const char *ligature;
};

// Meaning -> glyph of the icon font; the test checks each code point against its ligature.
constexpr IconEntry kIcons[] = {
    {IconName::back, 0xe5c4, "arrow_back"},
    {IconName::menu, 0xe5d2, "menu"},
    {IconName::settings, 0xe8b8, "settings"},
    {IconName::close, 0xe5cd, "close"},
    {IconName::inbox, 0xe156, "inbox"},
    {IconName::sent, 0xe163, "send"},
    {IconName::drafts, 0xe151, "drafts"},
    {IconName::trash, 0xe872, "delete"},
    {IconName::deleteForever, 0xe92b, "delete_forever"},
    {IconName::spam, 0xe160, "report"},
    {IconName::notSpam, 0xe170, "report_off"},
    {IconName::archive, 0xe149, "archive"},
    {IconName::folder, 0xe2c7, "folder"},
    {IconName::folderOpen, 0xe2c8, "folder_open"},
    {IconName::restore, 0xe938, "restore_from_trash"},
    {IconName::markRead, 0xf18c, "mark_email_read"},
    {IconName::markUnread, 0xf18a, "mark_email_unread"},
    {IconName::flag, 0xe153, "flag"},
    {IconName::flagOutline, 0xe16e, "outlined_flag"},
    {IconName::moveTo, 0xe675, "drive_file_move"},
    {IconName::visibility, 0xe8f4, "visibility"},
    {IconName::visibilityOff, 0xe8f5, "visibility_off"},
    {IconName::errorOutline, 0xe001, "error_outline"},
    {IconName::cloudOff, 0xe2c1, "cloud_off"},
    {IconName::refresh, 0xe5d5, "refresh"},
    {IconName::search, 0xe8b6, "search"},
    {IconName::edit, 0xe3c9, "edit"},
    {IconName::add, 0xe145, "add"},
    {IconName::check, 0xe5ca, "check"},
    {IconName::info, 0xe88e, "info"},
    {IconName::warning, 0xf083, "warning_amber"},
    {IconName::attach, 0xe226, "attach_file"},
    {IconName::more, 0xe5d4, "more_vert"},
    {IconName::undo, 0xe166, "undo"},
    {IconName::expandMore, 0xe5cf, "expand_more"},
    {IconName::expandLess, 0xe5ce, "expand_less"},
    {IconName::chevronRight, 0xe5cc, "chevron_right"},
    {IconName::account, 0xe853, "account_circle"},
    {IconName::mail, 0xe158, "mail"},
    {IconName::newFolder, 0xe2cc, "create_new_folder"},
    {IconName::rename, 0xe9a2, "drive_file_rename_outline"},
    {IconName::doneAll, 0xe877, "done_all"},
    {IconName::outbox, 0xef5f, "outbox"},
    {IconName::star, 0xe838, "star"},
    {IconName::starOutline, 0xe83a, "star_border"},
    {IconName::openHand, 0xe769, "front_hand"},
    {IconName::shield, 0xe9e0, "shield"},
    {IconName::lock, 0xe897, "lock"},
    {IconName::schedule, 0xe8b5, "schedule"},
    {IconName::server, 0xe875, "dns"},
    {IconName::reply, 0xe15e, "reply"},
    {IconName::replyAll, 0xe15f, "reply_all"},
    {IconName::forward, 0xe154, "forward"},
    {IconName::download, 0xf090, "download"},
    {IconName::hideImage, 0xf022, "hide_image"},
    {IconName::redo, 0xe15a, "redo"},
    {IconName::textStyle, 0xe264, "title"},
    {IconName::formatBold, 0xe238, "format_bold"},
    {IconName::formatItalic, 0xe23f, "format_italic"},
    {IconName::formatUnderlined, 0xe249, "format_underlined"},
    {IconName::strikethrough, 0xe257, "strikethrough_s"},
    {IconName::textColor, 0xe23c, "format_color_text"},
    {IconName::bulletList, 0xe241, "format_list_bulleted"},
    {IconName::numberList, 0xe242, "format_list_numbered"},
    {IconName::alignLeft, 0xe236, "format_align_left"},
    {IconName::alignCenter, 0xe234, "format_align_center"},
    {IconName::alignRight, 0xe237, "format_align_right"},
    {IconName::alignJustify, 0xe235, "format_align_justify"},
    {IconName::formatQuote, 0xe244, "format_quote"},
    {IconName::code, 0xe86f, "code"},
    {IconName::codeBlock, 0xead3, "data_object"},
    {IconName::link, 0xe157, "link"},
    {IconName::insertPhoto, 0xe3f4, "image"},
    {IconName::emoji, 0xe24e, "insert_emoticon"},
    {IconName::formatClear, 0xe239, "format_clear"},
    {IconName::formatColorReset, 0xe23b, "format_color_reset"},
};

// This is a linear scan in which the first row with the name wins, so a duplicated name would
// leave later rows unreachable.
const IconEntry &entryOf(IconName name)
{
    for (const IconEntry &entry : kIcons) {
        if (entry.name == name)
            return entry;
    }
    // A name missing from the table falls back to the first row, the glyph of IconName::back,
    // rather than drawing nothing.
    return kIcons[0];
}

// Draws the glyph fresh for every size asked, so icons stay sharp at any scale.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(IconName name, QColor color) : m_name(name), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        // A disabled icon keeps its hue at 38 percent of its own alpha, so an opaque colour
        // becomes alpha 0.38.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38);
        QFont font(iconFontFamily());
        // The glyph's pixel size is the shorter side of the rect, so a 24 by 32 rect draws a 24
        // pixel glyph centred in it.
        font.setPixelSize(qMin(rect.width(), rect.height()));
        // Without font merging, a glyph missing from the icon font is not drawn from some other
        // font.
        font.setStyleStrategy(QFont::NoFontMerging);
        // save and restore leave the painter's state as it was, since the painter may belong to
        // the caller.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, Qt::AlignCenter, QString(QChar(entryOf(m_name).codePoint)));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // The pixmap holds device pixels, size times scale, while the painting uses logical
        // coordinates. A 24 pixel icon at scale 2 is 48 by 48 device pixels, drawn into a 24 pixel
        // rect.
        QPixmap pm(size * scale);
        // The pixmap is filled transparent first, because a new pixmap's contents are undefined.
        pm.fill(Qt::transparent);
        pm.setDevicePixelRatio(scale);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // clone copies the name and the colour, which is all the engine holds.
    QIconEngine *clone() const override { return new GlyphIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("pelnor.glyph"); }

private:
    IconName m_name;
    QColor m_color;
};

} // namespace

char16_t iconCodePoint(IconName name)
{
    return entryOf(name).codePoint;
}

const char *iconLigature(IconName name)
{
    return entryOf(name).ligature;
}

QList<IconName> allIcons()
{
    QList<IconName> names;
    for (const IconEntry &entry : kIcons)
        names.append(entry.name);
    return names;
}

QString iconFontFamily()
{
    // The lambda runs on the first call only. If the font fails to register, its family list is
    // empty and the literal family name is used instead.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

QIcon appIcon(IconName name, const QColor &color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(name, color));
}

QPixmap iconPixmap(IconName name, const QColor &color, int size, qreal devicePixelRatio)
{
    // An engine on the stack is enough, because the pixmap it returns does not refer back to it.
    GlyphIconEngine engine(name, color);
    return engine.scaledPixmap(QSize(size, size), QIcon::Normal, QIcon::Off, devicePixelRatio);
}

// FolderRole::none, and any value not handled by the switch, falls through to the plain folder
// icon.
IconName folderRoleIcon(FolderRole role)
{
    switch (role) {
    case FolderRole::inbox:
        return IconName::inbox;
    case FolderRole::sent:
        return IconName::sent;
    case FolderRole::drafts:
        return IconName::drafts;
    case FolderRole::trash:
        return IconName::trash;
    case FolderRole::junk:
        return IconName::spam;
    case FolderRole::archive:
        return IconName::archive;
    case FolderRole::none:
        break;
    }
    return IconName::folder;
}

} // namespace pelnor
