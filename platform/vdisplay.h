#pragma once

#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {
namespace vdisplay {

// The virtual display device. On Windows it is an indirect-display driver reached through a
// device interface, device I/O controls and a named section; here the same roles are played by
// a per-user Unix seqpacket socket (one per interface, numbered from 0), small request/answer
// messages, and a POSIX shared-memory object. tools/vmon-standin serves them.

// Windows error codes that a control can end with (the callers tell them apart).
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorGenFailure = 31,           // the device refused the control
    kErrorOperationAborted = 995,    // the control was cancelled
    kErrorDeviceNotConnected = 1167  // the device went away
};

// The socket of interface `index` of a device interface class, e.g.
// "{6BECE1F8-DD56-48ED-864A-978523ADF9CC}": in the user's private folder (the runtime folder when
// only the user may enter it), named after the class. Empty when the user has no such folder.
// Connections are made only to a device that runs as this user.
std::string interfacePath(const std::string &interfaceClass, int index);

// How many interface numbers are looked at, starting from 0.
constexpr int kMaxInterfaces = 8;

// The lowest-numbered interface of the class that accepts a connection; empty when none does.
std::string firstPresentInterface(const std::string &interfaceClass);

// One opened interface. control() and cancel() may be called from different threads; control()
// itself must not be called from two threads at once (callers serialise their controls).
class Device
{
public:
    // Null when the interface cannot be opened (gone, or it refuses to be opened).
    static Device *open(const std::string &path);
    ~Device();

    // Sends one control and waits for its answer, whose payload is copied to `out` (the rest of
    // `out` is left as it was). timeoutMs < 0 waits without limit. Returns a code above; a
    // time-out gives kErrorGenFailure.
    uint32_t control(uint32_t code, void *out, size_t outSize, int timeoutMs);

    // Ends the control in progress, if any, with kErrorOperationAborted; a control started after
    // this call is not affected. Never blocks on the control.
    void cancel();

private:
    Device(int fd, int cancelFd);
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    int m_fd;
    int m_cancelFd;
    std::mutex m_mutex;  // guards the three ids, never held while waiting
    uint32_t m_nextId = 0;
    uint32_t m_pendingId = 0;
    uint32_t m_cancelledId = 0;
};

// The object name of a section such as "Global\\{E41DE636-99CE-479D-9240-F0E11C65E02C}": the
// name without its namespace prefix, made per-user (and per runtime folder) so that two
// sessions never share a section. The object itself carries a random suffix as well
// (newSectionObjectName), so no other user can make it first; its full name is published in the
// user's private folder (publishSection) for the reader to find (publishedSection).
std::string sectionObjectName(const std::string &sectionName);
std::string newSectionObjectName(const std::string &sectionName);  // empty when no randomness
std::string sectionNameFile(const std::string &sectionName);
bool publishSection(const std::string &sectionName, const std::string &objectName);
std::string publishedSection(const std::string &sectionName);  // empty when none or bad

// The device serves only the user it runs as: false for a connection from anyone else.
bool isClientAllowed(int fd);

// A read-only view of all of a named section: the object published for it, owned by this user
// and open to nobody else.
class SectionView
{
public:
    static SectionView *open(const std::string &sectionName);  // null on failure
    ~SectionView();
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    SectionView(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    const uint8_t *m_data;
    size_t m_size;
};

// One display target of the current configuration.
struct DisplayTarget
{
    QString friendlyName;
    bool active = false;
};

// The display targets (XRandR monitors, or a test's fake monitor layout); false when the
// configuration cannot be read (no X display).
bool displayTargets(QVector<DisplayTarget> *out);

// The messages on an interface socket (little-endian, one message per packet).
namespace wire {
enum Kind : uint32_t {
    kProbe = 1,    // is the interface there? answered with status 0
    kOpen = 2,     // open the device; status 0 accepts, anything else refuses
    kControl = 3,  // run control `code`
    kCancel = 4,   // drop the pending control with this id (no answer)
};
struct Request
{
    uint32_t kind;
    uint32_t id;
    uint32_t code;
};
constexpr size_t kMaxPayload = 64;
struct Answer
{
    uint32_t id;
    uint32_t status;
    uint32_t length;
    uint8_t payload[kMaxPayload];
};
constexpr size_t kAnswerHeader = 12;
}  // namespace wire

}  // namespace vdisplay
}  // namespace platform
