#include "virtualmonitor.h"

#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/vdisplay.h"
#include "foundation/byteorder.h"
#include "foundation/qslog/qslog.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace vd = platform::vdisplay;
using namespace virtualmonitor;

// Controls other than the frame wait are answered at once by a working driver.
static const int kControlTimeoutMs = 5000;
static const unsigned kPresencePollMs = 50;
static const uint32_t kPlugInWaitMs = 2000;

struct MonitorDevice
{
    std::unique_ptr<vd::Device> device;  // null when opening failed
    uint8_t answer[kFrameAnswerSize] = {};
    MonitorImage image = {0, 0, 0, nullptr};
    std::unique_ptr<vd::SectionView> section;
    std::mutex lock;  // held around every control; the frame wait keeps it

    // Calls still running on this record. DestroyMonitorDevice waits for them, so that a
    // frame wait cancelled by the destruction never touches a freed record.
    std::mutex usersMutex;
    std::condition_variable usersGone;
    int users = 0;
    bool closing = false;
};

namespace {

// Counts one running call; false when the record is being destroyed.
class Use
{
public:
    explicit Use(MonitorDevice *d) : m_d(d)
    {
        std::lock_guard<std::mutex> lock(d->usersMutex);
        m_ok = !d->closing;
        if (m_ok)
            ++d->users;
    }
    ~Use()
    {
        if (!m_ok)
            return;
        std::lock_guard<std::mutex> lock(m_d->usersMutex);
        if (--m_d->users == 0)
            m_d->usersGone.notify_all();
    }
    bool ok() const { return m_ok; }
    bool closing() const
    {
        std::lock_guard<std::mutex> lock(m_d->usersMutex);
        return m_d->closing;
    }

private:
    MonitorDevice *m_d;
    bool m_ok;
};

uint32_t runControl(MonitorDevice *d, uint32_t code, void *out, size_t outSize, int timeoutMs)
{
    if (!d->device)
        return vd::kErrorDeviceNotConnected;
    return d->device->control(code, out, outSize, timeoutMs);
}

// The presence test: -1 when the configuration cannot be read, else found/active.
bool presence(Presence *out)
{
    QVector<vd::DisplayTarget> targets;
    if (!vd::displayTargets(&targets))
        return false;
    *out = findVirtualMonitor(targets);
    return true;
}

void unmapSection(MonitorDevice *d)
{
    d->section.reset();
    d->image = MonitorImage{0, 0, 0, nullptr};
}

// Maps the section anew for a frame of this description. The description is checked against
// the section's real size first: a driver that claims more rows or wider rows than its section
// holds would otherwise have the reader run off the end of the mapping.
bool mapSection(MonitorDevice *d, const FrameAnswer &frame)
{
    // The new view is made before the old one goes, so a new section never lands at the old
    // address: a caller can tell from the pointer that its pixels moved.
    std::unique_ptr<vd::SectionView> view(vd::SectionView::open(kSectionName));
    unmapSection(d);
    if (!view)
        return false;
    const uint64_t pitch = effectivePitch(frame.width, frame.pitch);
    if (!frameFitsSection(frame.width, frame.height, pitch, view->size()) || pitch > 0x7fffffffu
        || frame.width > 0x7fffffffu / 4 || frame.height > 0x7fffffffu) {
        return false;
    }
    d->section = std::move(view);
    d->image.width = int(frame.width);
    d->image.height = int(frame.height);
    d->image.pitch = int(pitch);
    d->image.pixels = const_cast<unsigned char *>(d->section->data());
    return true;
}

}  // namespace

namespace virtualmonitor {

FrameAnswer parseFrameAnswer(const uint8_t *answer)
{
    FrameAnswer f;
    f.flags = byteorder::getLe32(answer);
    f.width = byteorder::getLe32(answer + 8);
    f.height = byteorder::getLe32(answer + 12);
    f.pitch = byteorder::getLe32(answer + 16);
    return f;
}

uint64_t effectivePitch(uint32_t width, uint32_t pitch)
{
    if (pitch != 0)
        return pitch;
    return (uint64_t(width) + 15) / 16 * 16 * 4;
}

bool frameFitsSection(uint32_t width, uint32_t height, uint64_t pitch, uint64_t sectionSize)
{
    if (width == 0 || height == 0)
        return false;
    const uint64_t rowBytes = uint64_t(width) * 4;
    if (pitch < rowBytes)
        return false;
    // All values are below 2^34, so this cannot overflow.
    return pitch * (uint64_t(height) - 1) + rowBytes <= sectionSize;
}

Presence findVirtualMonitor(const QVector<vd::DisplayTarget> &targets)
{
    Presence p;
    for (const vd::DisplayTarget &t : targets) {
        if (t.friendlyName.compare(QLatin1String(platform::kVirtualMonitorName), Qt::CaseInsensitive) == 0) {
            p.found = true;
            p.active = t.active;
            break;
        }
    }
    return p;
}

int resultOfControlError(uint32_t error)
{
    return error == vd::kErrorOperationAborted ? MONITOR_CANCELLED : MONITOR_FAILED;
}

}  // namespace virtualmonitor

extern "C" {

MonitorDevice *CreateMonitorDevice(void)
{
    const std::string path = vd::firstPresentInterface(kInterfaceClass);
    if (path.empty())
        return nullptr;
    auto *d = new MonitorDevice;
    d->device.reset(vd::Device::open(path));
    return d;
}

int isMonitorDriverReady(void)
{
    MonitorDevice *d = CreateMonitorDevice();
    if (!d)
        return 0;
    DestroyMonitorDevice(d);
    return 1;
}

int PlugInMonitor(MonitorDevice *d)
{
    if (!d)
        return MONITOR_INVALID_ARG;
    Use use(d);
    if (!use.ok())
        return MONITOR_FAILED;
    {
        std::lock_guard<std::mutex> lock(d->lock);
        if (runControl(d, kPlugInControl, nullptr, 0, kControlTimeoutMs) != vd::kErrorSuccess)
            return MONITOR_FAILED;
    }
    const uint32_t start = platform::tickCount();
    do {
        platform::sleepMs(kPresencePollMs);
        Presence p;
        if (!presence(&p))
            return MONITOR_FAILED;
        if (p.found)
            return MONITOR_OK;
    } while (platform::tickCount() - start < kPlugInWaitMs && !use.closing());
    return MONITOR_FAILED;
}

int PlugOutMonitor(MonitorDevice *d)
{
    if (!d)
        return MONITOR_INVALID_ARG;
    Use use(d);
    if (!use.ok())
        return MONITOR_FAILED;
    std::lock_guard<std::mutex> lock(d->lock);
    return runControl(d, kPlugOutControl, nullptr, 0, kControlTimeoutMs) == vd::kErrorSuccess ? MONITOR_OK
                                                                                              : MONITOR_FAILED;
}

int WaitforMonitorImage(MonitorDevice *d, MonitorImage *image)
{
    if (!d || !image)
        return MONITOR_INVALID_ARG;
    Use use(d);
    if (!use.ok())
        return MONITOR_CANCELLED;

    Presence p;
    if (presence(&p) && (!p.found || !p.active))
        return MONITOR_NO_IMAGE;

    std::lock_guard<std::mutex> lock(d->lock);
    std::memset(d->answer, 0, sizeof(d->answer));
    const uint32_t error = runControl(d, kWaitFrameControl, d->answer, sizeof(d->answer), -1);
    if (error != vd::kErrorSuccess)
        return resultOfControlError(error);

    const FrameAnswer frame = parseFrameAnswer(d->answer);
    if (frame.flags & kFrameValid) {
        if (((frame.flags & kFrameNewSection) || !d->section) && !mapSection(d, frame))
            return MONITOR_FAILED;
        // The driver may reuse the frame once released; the caller reads the section after
        // this returns, as the driver's protocol has it.
        if ((frame.flags & kFrameRelease)
            && runControl(d, kReleaseFrameControl, nullptr, 0, kControlTimeoutMs) != vd::kErrorSuccess)
            return MONITOR_FAILED;
    }
    *image = d->image;
    return image->pixels ? MONITOR_OK : MONITOR_NO_IMAGE;
}

int CancelWaitMonitorImage(MonitorDevice *d)
{
    if (!d)
        return MONITOR_INVALID_ARG;
    Use use(d);
    if (use.ok() && d->device)
        d->device->cancel();
    return MONITOR_OK;
}

int DestroyMonitorDevice(MonitorDevice *d)
{
    if (!d)
        return MONITOR_INVALID_ARG;
    {
        std::unique_lock<std::mutex> lock(d->usersMutex);
        d->closing = true;
        // A call may be about to start its control when the first cancel comes, so cancel
        // again until every call has left.
        while (d->users > 0) {
            if (d->device)
                d->device->cancel();
            d->usersGone.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    unmapSection(d);
    d->device.reset();
    delete d;  // the handle CreateMonitorDevice gave out
    return MONITOR_OK;
}

}  // extern "C"

MonitorDevice *currentMonitorDevice = nullptr;
QMutex currentMonitorDeviceLock;

int createVirtualMonitor()
{
    QMutexLocker locker(&currentMonitorDeviceLock);
    if (currentMonitorDevice)
        return 0;
    QLOG_DEBUG() << "Create monitor  begin ";
    QElapsedTimer stopwatch;
    stopwatch.start();
    currentMonitorDevice = CreateMonitorDevice();
    if (currentMonitorDevice) {
        if (PlugInMonitor(currentMonitorDevice) == MONITOR_OK) {
            QLOG_DEBUG() << "Create monitor success waste time: " << stopwatch.elapsed();
            return 0;
        }
        DestroyMonitorDevice(currentMonitorDevice);
        currentMonitorDevice = nullptr;
    }
    QLOG_DEBUG() << "Create monitor failed waste time: " << stopwatch.elapsed();
    return -1;
}

int destroyVirtualMonitor()
{
    QMutexLocker locker(&currentMonitorDeviceLock);
    if (currentMonitorDevice) {
        CancelWaitMonitorImage(currentMonitorDevice);
        DestroyMonitorDevice(currentMonitorDevice);
        currentMonitorDevice = nullptr;
    }
    return 0;
}
