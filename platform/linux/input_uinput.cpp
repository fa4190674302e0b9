/*
 * Creates a virtual touchscreen through the kernel's uinput device and feeds contacts into it.
 * create() declares the axes and their ranges before the device is made, then hands the descriptor
 * to the touch object, which destroys the device and closes it at the end. Each report() call
 * sends its contacts as one frame, closed by a sync event.
 */
#include "platform/input.h"

#include <QRect>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// A multitouch screen (type B slots) created through uinput.
class UinputTouch : public TouchDevice
{
public:
    UinputTouch(int fd, int contacts) : m_fd(fd), m_contacts(contacts) {}
    ~UinputTouch() override
    {
        ioctl(m_fd, UI_DEV_DESTROY);
        close(m_fd);
    }

    void report(const TouchPoint *points, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const TouchPoint &p = points[i];
            if (p.id < 0 || p.id >= m_contacts)
                continue;
            // Selects the slot that the following events apply to, so it must come before them.
            emitEvent(EV_ABS, ABS_MT_SLOT, p.id);
            if (p.down) {
                // A tracking id of 0 or more marks a live contact and -1 lifts it. The id follows
                // from the slot: contact 0 sends 1, contact 3 sends 4.
                emitEvent(EV_ABS, ABS_MT_TRACKING_ID, p.id + 1);
                emitEvent(EV_ABS, ABS_MT_POSITION_X, p.position.x());
                emitEvent(EV_ABS, ABS_MT_POSITION_Y, p.position.y());
                // Contact 0 also drives the single-touch axes, for readers that do not follow
                // slots.
                if (p.id == 0) {
                    emitEvent(EV_ABS, ABS_X, p.position.x());
                    emitEvent(EV_ABS, ABS_Y, p.position.y());
                }
            } else {
                emitEvent(EV_ABS, ABS_MT_TRACKING_ID, -1);
            }
        }
        bool anyDown = false;
        // BTN_TOUCH is worked out from this list alone, so a contact still down has to be in it to
        // keep the value at 1.
        for (int i = 0; i < count; ++i)
            anyDown = anyDown || points[i].down;
        emitEvent(EV_KEY, BTN_TOUCH, anyDown ? 1 : 0);
        emitEvent(EV_SYN, SYN_REPORT, 0);
    }

private:
    void emitEvent(int type, int code, int value)
    {
        input_event ev{};
        ev.type = uint16_t(type);
        ev.code = uint16_t(code);
        ev.value = value;
        if (write(m_fd, &ev, sizeof ev) != ssize_t(sizeof ev)) {
            // A full device queue drops the event, as a real screen would.
        }
    }

    int m_fd;
    int m_contacts;
};

bool setAbs(int fd, int code, int min, int max)
{
    uinput_abs_setup abs{};
    abs.code = uint16_t(code);
    abs.absinfo.minimum = min;
    abs.absinfo.maximum = max;
    return ioctl(fd, UI_ABS_SETUP, &abs) == 0;
}

}  // namespace

std::unique_ptr<TouchDevice> TouchDevice::create(int maxContacts, const QRect &area)
{
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH) == 0
              && ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) == 0;
    // QRect::right() is the last column inside: an area 1920 wide starting at 0 gives 1919, the
    // same as the fallback for an area without a positive edge.
    const int maxX = area.right() > 0 ? area.right() : 1919;
    const int maxY = area.bottom() > 0 ? area.bottom() : 1079;
    for (int code : {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y})
        ok = ok && ioctl(fd, UI_SET_ABSBIT, code) == 0;
    // Ranges include both ends, so 10 contacts give slots 0 to 9, matching the id check in
    // report().
    ok = ok && setAbs(fd, ABS_X, 0, maxX) && setAbs(fd, ABS_Y, 0, maxY) && setAbs(fd, ABS_MT_SLOT, 0, maxContacts - 1)
         && setAbs(fd, ABS_MT_TRACKING_ID, 0, 65535) && setAbs(fd, ABS_MT_POSITION_X, 0, maxX)
         && setAbs(fd, ABS_MT_POSITION_Y, 0, maxY);
    uinput_setup setup{};
    std::strncpy(setup.name, "NorvaltClient touch", UINPUT_MAX_NAME_SIZE - 1);
    setup.id.bustype = BUS_VIRTUAL;
    // UI_DEV_CREATE goes last because the device takes its capabilities from the calls before it.
    // The && chain skips it after a failure, so closing the descriptor is enough then.
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<TouchDevice>(new UinputTouch(fd, maxContacts));
}

}  // namespace platform
