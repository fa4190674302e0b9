#pragma once

#include <QString>

namespace platform {

// A small block of memory shared by the copies of the program that one user runs: a file in a
// folder only that user can enter, mapped into each copy, with a lock on the same file. The lock
// goes with the process that holds it, so a copy that dies never leaves it taken.
class SharedBlock
{
public:
    SharedBlock(const QString &path, int size);
    ~SharedBlock();
    SharedBlock(const SharedBlock &) = delete;
    SharedBlock &operator=(const SharedBlock &) = delete;

    // Makes the block when there is none yet (zero-filled) and maps it. False when it existed
    // already (attach() then maps it) or cannot be made.
    bool create();
    // Maps an existing block. False when there is none or it cannot be mapped.
    bool attach();
    bool isAttached() const { return m_data != nullptr; }
    void *data() const { return m_data; }
    bool lock();
    void unlock();
    QString path() const { return m_path; }

private:
    bool map();

    QString m_path;
    int m_size;
    int m_fd = -1;
    void *m_data = nullptr;
    bool m_locked = false;
};

}  // namespace platform
