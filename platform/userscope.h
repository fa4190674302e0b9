#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// What makes a name private to the logged-in user: the per-user runtime folder (XDG_RUNTIME_DIR,
// only when it is an absolute path to an existing folder; empty otherwise), the temporary folder,
// the numeric user id, and a folder for per-user state that only this user can enter (see
// privateFolder).
struct UserScope
{
    QString runtimeDir;
    QString tempDir;
    unsigned uid = 0;
    QString privateDir;
};

UserScope currentUserScope();

// What a candidate folder for per-user state looks like on disk.
struct FolderState
{
    bool exists = false;
    bool isDir = false;
    bool isLink = false;
    unsigned owner = 0;
    unsigned mode = 0;  // permission bits
};

// A folder is private when it is a real folder (not a link to one) that the user owns and that
// nobody else may enter or change.
bool isPrivateFolder(const FolderState &state, unsigned uid);

// The candidates, best first: the runtime folder, then "norvalt-<uid>" in the temporary folder,
// then "norvalt-<uid>" in the user's cache folder.
QStringList privateFolderCandidates(const QString &runtimeDir, const QString &tempDir, const QString &cacheDir,
                                    unsigned uid);

// The first candidate that is private, creating the created-by-us ones (mode 0700) where they are
// missing; empty when none is. A folder another user made first is passed over, never used.
QString privateFolder(const QStringList &candidates, unsigned uid);

}  // namespace platform
