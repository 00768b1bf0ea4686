#pragma once
// Icons by meaning, drawn from the Material Icons font in the colour asked.

#include <QChar>
#include <QColor>
#include <QIcon>
#include <QString>

#include "mail/models.h"

namespace pelnor {

enum class IconName {
    back,
    menu,
    settings,
    close,
    inbox,
    sent,
    drafts,
    trash,
    deleteForever,
    spam,
    notSpam,
    archive,
    folder,
    folderOpen,
    restore,
    markRead,
    markUnread,
    flag,
    flagOutline,
    moveTo,
    visibility,
    visibilityOff,
    errorOutline,
    cloudOff,
    refresh,
    search,
    edit,
    add,
    check,
    info,
    warning,
    attach,
    more,
    undo,
    expandMore,
    expandLess,
    chevronRight,
    account,
    mail,
    newFolder,
    rename,
    doneAll,
    outbox,
    star,
    starOutline,
    openHand,
    shield,
    lock,
    schedule,
    server,
    reply,
    replyAll,
    forward,
    download,
    hideImage,
    redo,
    textStyle,
    formatBold,
    formatItalic,
    formatUnderlined,
    strikethrough,
    textColor,
    bulletList,
    numberList,
    alignLeft,
    alignCenter,
    alignRight,
    alignJustify,
    formatQuote,
    code,
    codeBlock,
    link,
    insertPhoto,
    emoji,
    formatClear,
    formatColorReset,
};

// The icon font's code point for the icon, and the ligature name it stands for in that font.
char16_t iconCodePoint(IconName name);
const char *iconLigature(IconName name);
// Every icon, for checks and specimen pages.
QList<IconName> allIcons();

// The family of the registered icon font ("Material Icons"); registers it on first use.
QString iconFontFamily();

// The icon drawn in one colour; its pixmaps are made at the size and device pixel ratio asked.
QIcon appIcon(IconName name, const QColor &color);
QPixmap iconPixmap(IconName name, const QColor &color, int size, qreal devicePixelRatio = 1.0);

// The icon of a folder role (inbox, sent, drafts, trash, spam, archive, plain folder).
IconName folderRoleIcon(FolderRole role);

} // namespace pelnor
