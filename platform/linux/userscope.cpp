#include "platform/userscope.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

#include <unistd.h>

namespace platform {

UserScope currentUserScope()
{
    UserScope scope;
    const QString runtime = QFile::decodeName(std::getenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        scope.runtimeDir = QDir::cleanPath(runtime);
    scope.tempDir = QDir::tempPath();
    scope.uid = static_cast<unsigned>(::getuid());
    return scope;
}

} // namespace platform
