#pragma once

#include <QString>

#include <cstddef>
#include <ctime>

namespace platform {
namespace crash {

// Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on an alternate
// stack. On such a signal the handler writes one dump file - the signal, the faulting address and
// a backtrace - into the dump folder and then lets the signal kill the process, so the exit status
// still says how it died. Before a dump folder is set, the report goes to the standard error
// stream instead. Safe to call more than once.
void install();

// The folder the dumps go to (created when missing). Called once the data folder is known; the
// folder is opened here because a crashed process may only use async-signal-safe calls.
// Returns false when the folder cannot be created or opened.
bool setDumpFolder(const QString &folder);

// Each thread that wants its crashes caught on its own stack overflow calls this once; install()
// does it for the calling thread.
void prepareThread();

// The dump's file name for a broken-down local time: "Kestrelink_yyyy-MM-dd hh-mm-ss.dmp".
// Writes at most size-1 characters and a terminating zero into buf; usable in a signal handler.
void formatDumpName(const struct tm &local, char *buf, std::size_t size);

// Breaks seconds since the epoch plus a UTC offset down into a struct tm without touching the
// time-zone database (which a signal handler may not do).
struct tm breakDownTime(long long epochSeconds, long utcOffsetSeconds);

// The local time's offset from UTC now and at its next change (daylight saving), worked out
// ahead of a crash: the handler cannot ask the time-zone database.
struct OffsetPlan
{
    long before = 0;       // seconds east of UTC until the change
    long long change = 0;  // seconds since the epoch of the next change; 0 when none is found
    long after = 0;        // seconds east of UTC from the change on
};

// Looks ahead about a year from epochSeconds, in the process's time zone.
OffsetPlan planUtcOffsets(long long epochSeconds);

// The offset the plan gives for a moment.
long offsetAt(const OffsetPlan &plan, long long epochSeconds);

}  // namespace crash
}  // namespace platform
