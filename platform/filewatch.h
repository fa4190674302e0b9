#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Says whether a file may have changed since it was last asked, without looking at the file: the
// system reports changes in the folder that holds it (or, while that folder does not exist, in
// the nearest folder above it that does), so an answer costs no path lookup. Not thread-safe:
// one owner, or calls under the owner's lock.
class FileChangeWatch
{
public:
    explicit FileChangeWatch(const QString &path);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch &) = delete;
    FileChangeWatch &operator=(const FileChangeWatch &) = delete;

    // True on the first call, after the file (or a folder on its way) was written, created,
    // replaced or removed since the last call, and whenever the system cannot report changes.
    bool changed();

private:
    // Watches the deepest existing folder on the file's path; false when none can be watched.
    bool watch();

    QByteArray m_path;         // the file, in the system's encoding
    QByteArray m_watchedName;  // the entry of the watched folder that leads to the file
    int m_fd = -1;
    int m_wd = -1;
    bool m_first = true;
};

}  // namespace platform
