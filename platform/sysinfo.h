#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

// What the machine is: OS, processor, memory, compositor, hardware identity. The readers take the
// root of the file system tree they read ("/" normally) so that tests can hand them fixture trees.
namespace platform {
namespace sysinfo {

// PRETTY_NAME of os-release (etc/os-release, else usr/lib/os-release), else NAME and VERSION
// joined by a blank; empty when neither file gives a name.
QString osPrettyName(const QString &root = QStringLiteral("/"));

struct CpuInfo
{
    bool found = false;  // the processor description could be read
    QString name;        // as the kernel gives it, blanks kept
    int mhz = -1;        // nominal clock; -1 when unknown
};

// The first processor of proc/cpuinfo; the clock from cpufreq's maximum where present, else the
// "cpu MHz" of the first processor.
CpuInfo cpuInfo(const QString &root = QStringLiteral("/"));

struct MemoryInfo
{
    bool found = false;
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};

// proc/meminfo's MemTotal and MemAvailable (MemFree on kernels without MemAvailable).
MemoryInfo memoryInfo(const QString &root = QStringLiteral("/"));

enum class Compositor {
    NoDisplay,    // no X display to ask
    Present,      // the screen's _NET_WM_CM_S<n> selection has an owner
    Absent,       // it has none
    CheckFailed,  // the question could not be asked
};

Compositor compositorState();

// Follows the owner of the screen's _NET_WM_CM_S<n> selection on a connection of its own, so that
// a compositing manager that starts or stops while the program runs is noticed (XFIXES selection
// events). Belongs to the thread that made it, which must run an event loop; changed() comes
// there whenever state() may have changed.
class CompositorWatch : public QObject
{
    Q_OBJECT
public:
    explicit CompositorWatch(QObject *parent = nullptr);
    ~CompositorWatch() override;

    Compositor state() const { return m_state; }

signals:
    void changed();

private:
    void readEvents();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    Compositor m_state = Compositor::NoDisplay;
};

// One field of sys/class/dmi/id ("sys_vendor", "board_name", ...), trimmed; empty when absent or
// unreadable (some fields are readable by root only).
QString dmiField(const QString &field, const QString &root = QStringLiteral("/"));

}  // namespace sysinfo
}  // namespace platform
