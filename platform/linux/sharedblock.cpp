/*
 * Shares a block of memory between processes by mapping a file, which one side makes with create()
 * and others open with attach(). Both end in map(), and the descriptor stays open afterwards
 * because lock() and unlock() need it for flock. That lock is advisory: it orders only those
 * processes that also take it.
 */
#include "platform/sharedblock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SharedBlock::SharedBlock(const QString &path, int size) : m_path(path), m_size(size)
{
}

SharedBlock::~SharedBlock()
{
    unlock();
    if (m_data)
        ::munmap(m_data, size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SharedBlock::create()
{
    if (m_data || m_path.isEmpty())
        return false;
    // O_EXCL fails if the path exists, so of several callers racing here just one creates the
    // file.
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    m_fd = fd;
    // The new file is empty, and touching a mapped page beyond its end raises SIGBUS, so it is
    // sized before it is mapped.
    if (::ftruncate(m_fd, m_size) != 0 || !map()) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
        return false;
    }
    return true;
}

bool SharedBlock::attach()
{
    if (m_data)
        return true;
    if (m_path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a plain file of this user's, and large enough: a short one would fault when read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    // A short file is grown with zeros, which also covers attaching between the creator's open and
    // its ftruncate.
    if (st.st_size < m_size && ::ftruncate(fd, m_size) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    if (!map()) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool SharedBlock::map()
{
    void *p = ::mmap(nullptr, size_t(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED)
        return false;
    m_data = p;
    return true;
}

// Blocks without a time limit until the lock is free. Repeated calls are not counted, so one
// unlock() releases them all.
bool SharedBlock::lock()
{
    if (m_fd < 0)
        return false;
    if (m_locked)
        return true;
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    m_locked = rc == 0;
    return m_locked;
}

void SharedBlock::unlock()
{
    if (m_locked && m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

}  // namespace platform
