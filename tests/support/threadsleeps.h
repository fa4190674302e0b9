#pragma once
// How often a thread of this process has gone to sleep of its own accord (the kernel's count of
// voluntary context switches), found by its name: a loop that wakes on a short timer shows in
// the count while it has nothing to do.

#include <QDir>
#include <QFile>
#include <QString>

namespace threadsleeps {

// The sleeps so far of the first thread named `name`; -1 when there is none.
inline long sleepsOf(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(int(sizeof("voluntary_ctxt_switches:")) - 1).trimmed().toLong();
        return -1;
    }
    return -1;
}

}  // namespace threadsleeps
