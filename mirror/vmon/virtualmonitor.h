#pragma once

#include <QMutex>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace platform {
namespace vdisplay {
struct DisplayTarget;
}
}  // namespace platform

// The client of the virtual display driver: it opens the driver's device, plugs the virtual
// monitor in and out, waits for its frames and tells whether the monitor is part of the
// display configuration. The functions in the extern "C" block are exported from the executable
// under these plain names.

#define NORVALT_MONITOR_EXPORT __attribute__((visibility("default"), used))

extern "C" {

enum MonitorResult {
    MONITOR_OK = 0,           // done; for WaitforMonitorImage: an image is described
    MONITOR_FAILED = 1,       // the driver call failed
    MONITOR_NO_IMAGE = 2,     // the virtual monitor is not active, or there is no image
    MONITOR_INVALID_ARG = 3,  // a null handle or a null image record
    MONITOR_CANCELLED = 4,    // the frame wait was cancelled
};

struct MonitorImage
{
    int width;              // pixels
    int height;             // pixels
    int pitch;              // bytes per row
    unsigned char *pixels;  // first row, 32 bits per pixel, inside the shared section (read only)
};

// Opaque for callers.
struct MonitorDevice;

NORVALT_MONITOR_EXPORT int isMonitorDriverReady(void);
NORVALT_MONITOR_EXPORT MonitorDevice *CreateMonitorDevice(void);
NORVALT_MONITOR_EXPORT int PlugInMonitor(MonitorDevice *device);
NORVALT_MONITOR_EXPORT int PlugOutMonitor(MonitorDevice *device);
NORVALT_MONITOR_EXPORT int WaitforMonitorImage(MonitorDevice *device, MonitorImage *image);
NORVALT_MONITOR_EXPORT int CancelWaitMonitorImage(MonitorDevice *device);
NORVALT_MONITOR_EXPORT int DestroyMonitorDevice(MonitorDevice *device);

}  // extern "C"

// The process's one virtual monitor; null when none is held. Read and written only while
// currentMonitorDeviceLock is held.
extern MonitorDevice *currentMonitorDevice;
extern QMutex currentMonitorDeviceLock;

// Makes the virtual monitor unless one is held already: 0 when one is held afterwards, else -1.
int createVirtualMonitor();
// Ends a frame wait on the held monitor, then closes it (the monitor leaves the desktop). 0.
int destroyVirtualMonitor();

// The rules the client follows, apart from the device.
namespace virtualmonitor {

constexpr char kInterfaceClass[] = "{6BECE1F8-DD56-48ED-864A-978523ADF9CC}";
constexpr char kSectionName[] = "Global\\{E41DE636-99CE-479D-9240-F0E11C65E02C}";

// Device type 0x22, buffered, any access, functions 0x901 to 0x904.
constexpr uint32_t controlCode(uint32_t function)
{
    return (0x22u << 16) | (function << 2);
}
constexpr uint32_t kPlugInControl = controlCode(0x901);
constexpr uint32_t kWaitFrameControl = controlCode(0x902);
constexpr uint32_t kReleaseFrameControl = controlCode(0x903);
constexpr uint32_t kPlugOutControl = controlCode(0x904);

constexpr size_t kFrameAnswerSize = 44;
enum FrameFlag : uint32_t {
    kFrameValid = 1u << 0,
    kFrameRelease = 1u << 2,
    kFrameNewSection = 1u << 5,
};

struct FrameAnswer
{
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
};

// Reads the fields the client uses from the 44-byte answer (little-endian).
FrameAnswer parseFrameAnswer(const uint8_t *answer);

// The row pitch to use: the answer's, or for 0 the width rounded up to 16 pixels, times 4.
uint64_t effectivePitch(uint32_t width, uint32_t pitch);

// Whether a frame of this description lies inside a section of sectionSize bytes: rows of at
// least width x 4 bytes, every row inside the section. An empty frame does not fit.
bool frameFitsSection(uint32_t width, uint32_t height, uint64_t pitch, uint64_t sectionSize);

// The virtual monitor in a display configuration: the first target named
// platform::kVirtualMonitorName (any case).
struct Presence
{
    bool found = false;
    bool active = false;
};
Presence findVirtualMonitor(const QVector<platform::vdisplay::DisplayTarget> &targets);

// MONITOR_CANCELLED for an aborted control, MONITOR_FAILED for any other error.
int resultOfControlError(uint32_t error);

}  // namespace virtualmonitor
