#pragma once

#include <QString>

namespace platform {

// What makes a name private to the logged-in user: the per-user runtime folder (XDG_RUNTIME_DIR,
// only when it is an absolute path to an existing folder; empty otherwise), the temporary folder
// and the numeric user id.
struct UserScope
{
    QString runtimeDir;
    QString tempDir;
    unsigned uid = 0;
};

UserScope currentUserScope();

} // namespace platform
