/*
 * Works out which folders belong to the current user, above all one that no other user can enter.
 * currentUserScope() collects the locations, privateFolderCandidates() puts them in order of
 * preference, and privateFolder() returns the first that passes isPrivateFolder(). If none passes,
 * privateDir is empty, and callers have to expect that.
 */
#include "platform/userscope.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
FolderState folderState(const QString &path)
{
    FolderState s;
    struct stat st;
    // lstat describes a link itself and not its target, so a link to a suitable folder is still
    // turned down.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.isLink = S_ISLNK(st.st_mode);
    s.isDir = S_ISDIR(st.st_mode);
    s.owner = static_cast<unsigned>(st.st_uid);
    s.mode = static_cast<unsigned>(st.st_mode & 07777);
    return s;
}
}  // namespace

bool isPrivateFolder(const FolderState &state, unsigned uid)
{
    // Others must have no access and the owner full access: 0700 passes, 0750 fails because 050
    // remains under the mask, and 0500 fails because the owner cannot write.
    return state.exists && state.isDir && !state.isLink && state.owner == uid && (state.mode & 077) == 0
           && (state.mode & 0700) == 0700;
}

QStringList privateFolderCandidates(const QString &runtimeDir, const QString &tempDir, const QString &cacheDir,
                                    unsigned uid)
{
    QStringList out;
    // For uid 1000 and a temp folder of /tmp the candidate is /tmp/norvalt-1000.
    const QString own = QStringLiteral("norvalt-%1").arg(uid);
    if (!runtimeDir.isEmpty())
        out << QDir::cleanPath(runtimeDir);
    if (!tempDir.isEmpty())
        out << QDir::cleanPath(tempDir + QLatin1Char('/') + own);
    if (!cacheDir.isEmpty())
        out << QDir::cleanPath(cacheDir + QLatin1Char('/') + own);
    return out;
}

QString privateFolder(const QStringList &candidates, unsigned uid)
{
    for (int i = 0; i < candidates.size(); ++i) {
        const QString &c = candidates.at(i);
        if (!QDir::isAbsolutePath(c))
            continue;
        // Only the folders of our own name are made here; the runtime folder is the system's.
        const bool ours = QFileInfo(c).fileName().startsWith(QLatin1String("norvalt-"));
        // mkpath makes only the parents; mkdir then makes the folder with mode 0700 from the
        // start. Its result is not needed, since the check below decides, also when another
        // process made the folder first.
        if (ours && !folderState(c).exists) {
            QDir().mkpath(QFileInfo(c).path());
            ::mkdir(QFile::encodeName(c).constData(), 0700);
        }
        if (isPrivateFolder(folderState(c), uid))
            return c;
    }
    return QString();
}

UserScope currentUserScope()
{
    UserScope scope;
    const QString runtime = QFile::decodeName(std::getenv("XDG_RUNTIME_DIR"));
    // Only existence is tested here. Owner and mode count for privateDir, which may therefore be a
    // different folder.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        scope.runtimeDir = QDir::cleanPath(runtime);
    scope.tempDir = QDir::tempPath();
    scope.uid = static_cast<unsigned>(::getuid());
    scope.privateDir = privateFolder(
        privateFolderCandidates(scope.runtimeDir, scope.tempDir,
                                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), scope.uid),
        scope.uid);
    return scope;
}

}  // namespace platform
