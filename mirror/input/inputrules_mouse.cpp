// Mouse records: the two tables of actions, absolute coordinates, the wheel, and the steps one
// record is injected as.

#include "inputrules.h"

#include <cmath>

namespace inputrules {

void toAbsolute(int X, int Y, int width, int height, int *dx, int *dy)
{
    *dx = width > 1 ? int(int64_t(X) * 65535 / (width - 1)) : 0;
    *dy = height > 1 ? int(int64_t(Y) * 65535 / (height - 1)) : 0;
}

int absoluteToPixel(int d, int size)
{
    return int(std::lround(double(d) * (size - 1) / 65535.0));
}

MouseAction mouseAction(uint8_t action, uint16_t wheelCount)
{
    switch (action) {
    case 0:
        return {true, 0x8005, 0};
    case 1:
        return {true, 0x8002, 0};
    case 2:
        return {true, 0x8060, 0};
    case 3:
        return {true, 0x8001, 0};
    case 4:
        return {true, 0x8018, 0};
    case 5:
        return {true, 0x8006, 0};
    case 8:
        return {true, 0x8800, 25 * int(wheelCount)};
    case 16:
        return {true, 0x8800, -25 * int(wheelCount)};
    default:
        return {};
    }
}

MouseAction mouseAction2(uint8_t action, uint16_t wheelAmount)
{
    switch (action) {
    case 0:
        return {true, 0x8003, 0};
    case 1:
        return {true, 0x8005, 0};
    case 2:
        return {true, 0x8001, 0};
    case 4:
        return {true, 0x8009, 0};
    case 8:
        return {true, 0x8011, 0};
    case 16:
        return {true, 0x8801, int(wheelAmount)};
    case 3:
        return {true, 0x8801, -int(wheelAmount)};
    default:
        return {};
    }
}

int WheelAccumulator::feed(int data)
{
    const int64_t total = int64_t(m_rest) + data;
    int64_t steps = total / 120;
    if (steps > kMaxWheelStepsPerRecord || steps < -kMaxWheelStepsPerRecord) {
        // A huge count is a burst, not a request for thousands of clicks: scroll the most one
        // record may, and carry nothing over.
        m_rest = 0;
        return steps > 0 ? kMaxWheelStepsPerRecord : -kMaxWheelStepsPerRecord;
    }
    m_rest = int(total - steps * 120);
    return int(steps);
}

namespace {
struct ButtonBit
{
    uint32_t flag;
    int button;
    bool down;
};
// Presses before releases, so that a click is a press and then its release.
constexpr ButtonBit kButtonBits[] = {
    {kMouseLeftDown, 1, true}, {kMouseRightDown, 3, true}, {kMouseMiddleDown, 2, true},
    {kMouseLeftUp, 1, false},  {kMouseRightUp, 3, false},  {kMouseMiddleUp, 2, false},
};
}  // namespace

Injections mouseRecord(const InputEvent &e, const ScreenGeometry &g, WheelAccumulator *wheel)
{
    if (e.type() != kTypeMouse && e.type() != kTypeMouse2)
        return {};
    // Type 5 is big-endian and truncates its mapping; type 6 is little-endian and rounds.
    const bool type5 = e.type() == kTypeMouse;
    const MouseAction action = type5 ? mouseAction(e.action(), e.wheelBE()) : mouseAction2(e.action(), e.wheelLE());
    if (!action.valid)
        return {};
    const QPoint target = type5 ? mapTruncated(e.xBE(), e.yBE(), g) : mapRounded(e.xLE(), e.yLE(), g);

    Injections out;
    // The receiver draws the pointer itself from the pointer sender's datagrams; while a button
    // it pressed is held (a drag), they stop.
    if (action.flags & kButtonDownMask)
        out.push_back(Injection::pausePointer());
    if (action.flags & kButtonUpMask)
        out.push_back(Injection::resumePointer());
    if (action.flags & kMouseMove) {
        // Through absolute coordinates, as the receiver's protocol places the pointer.
        int dx = 0, dy = 0;
        toAbsolute(target.x(), target.y(), g.width, g.height, &dx, &dy);
        out.push_back(
            Injection::moveTo(g.origin + QPoint(absoluteToPixel(dx, g.width), absoluteToPixel(dy, g.height))));
    }
    for (const ButtonBit &b : kButtonBits) {
        if (action.flags & b.flag)
            out.push_back(Injection::buttonStep(b.button, b.down));
    }
    if ((action.flags & kMouseWheel) && wheel) {
        const int steps = wheel->feed(action.data);
        if (steps)
            out.push_back(Injection::wheelSteps(steps));
    }
    return out;
}

}  // namespace inputrules
