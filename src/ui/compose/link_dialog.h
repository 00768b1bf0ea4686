#pragma once
// The link dialog of the format toolbar, in the program's dialog frame (makeDialog): one address
// field, "Remove link" when the selection has a link, "Cancel" and "Insert".

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace pelnor {

// Shows the dialog over the context's window (`href` is the selection's link, none when it has
// none); completes with the field's text for "Insert" or Enter, "" for "Remove link", none when
// it closes otherwise.
QCoro::Task<std::optional<QString>> showLinkDialog(QWidget *context, std::optional<QString> href);

} // namespace pelnor
