#include "platform/filewatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// What can change a file, or take a folder on its way away.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                             | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FileChangeWatch::FileChangeWatch(const QString &file) : m_path(QFile::encodeName(file))
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FileChangeWatch::~FileChangeWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool FileChangeWatch::watch()
{
    if (m_fd < 0 || !m_path.startsWith('/'))
        return false;
    if (m_wd >= 0)
        inotify_rm_watch(m_fd, m_wd);
    m_wd = -1;
    // From the file's own folder upwards, the first that exists.
    QByteArray entry = m_path.mid(m_path.lastIndexOf('/') + 1);
    QByteArray folder = m_path.left(m_path.lastIndexOf('/'));
    for (;;) {
        m_wd = inotify_add_watch(m_fd, folder.isEmpty() ? "/" : folder.constData(), kEvents);
        if (m_wd >= 0) {
            m_watchedName = entry;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (folder.isEmpty())
            return false;
        const int slash = folder.lastIndexOf('/');
        entry = folder.mid(slash + 1);
        folder = folder.left(slash);
    }
}

bool FileChangeWatch::changed()
{
    if (m_first) {
        m_first = false;
        // Watched before the caller reads the file: whatever is written after this is reported.
        watch();
        return true;
    }
    if (m_wd < 0) {
        // Not watched (yet): nothing is known, so anything may have changed.
        watch();
        return true;
    }
    bool changed = false;
    bool rewatch = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            // Nothing more (EAGAIN); a failed read leaves us not knowing.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                changed = true;
                rewatch = true;
            }
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                rewatch = true;
                continue;
            }
            // A folder watched before (its removal from the watch reports itself too).
            if (event->wd != m_wd)
                continue;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                changed = true;
                rewatch = true;
                continue;
            }
            if (event->len == 0 || std::strcmp(event->name, m_watchedName.constData()) != 0)
                continue;
            changed = true;
            // A folder on the way to the file came or went: watch the deepest one that exists now.
            if (m_watchedName != m_path.mid(m_path.lastIndexOf('/') + 1))
                rewatch = true;
        }
    }
    if (rewatch)
        watch();
    return changed;
}

}  // namespace platform
