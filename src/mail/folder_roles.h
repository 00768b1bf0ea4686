#pragma once

#include "mail/models.h"

namespace pelnor {

class FolderRoles
{
public:
    // The role of a listed folder from its special-use attributes, else its well-known name.
    // The folder's own role is ignored.
    static FolderRole detect(const RemoteFolder &folder);
};

} // namespace pelnor
