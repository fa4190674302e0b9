// The two-contact touch machine, and what the touch device reports for a touch record.

#include "inputrules.h"

namespace inputrules {

TouchInjection TouchTracker::inject(int count) const
{
    // count covers the contacts from index 0 up; touchRecord reads no further than that, so a
    // stale second contact in the snapshot does no harm.
    TouchInjection out;
    out.count = count;
    out.contacts = m_contacts;
    return out;
}

// Leaves flags and touching alone, so setFlags must follow before the contact is reported as down.
void TouchTracker::fill(int index, QPoint at)
{
    TouchContact &c = m_contacts[index];
    c.id = uint32_t(index);
    c.position = at;
    c.rectTopLeft = at - QPoint(2, 2);
    c.rectBottomRight = at + QPoint(2, 2);
    c.filled = true;
}

// An update leaves touching as it was: after a down, the contact is still reported as down.
void TouchTracker::setFlags(int index, uint32_t flags)
{
    TouchContact &c = m_contacts[size_t(index)];
    c.flags = flags;
    if (flags == kTouchDown)
        c.touching = true;
    else if (flags == kTouchUp)
        c.touching = false;
}

std::vector<TouchInjection> TouchTracker::apply(uint8_t action, QPoint at)
{
    std::vector<TouchInjection> out;
    switch (action) {
    case 0:
        // Whatever was held is lifted first, at its last position, because fill moves contact 0
        // only afterwards. One record thus gives three reports: up, down, update.
        setFlags(0, kTouchUp);
        if (m_second) {
            setFlags(1, kTouchUp);
            out.push_back(inject(2));
            m_second = false;
        } else {
            out.push_back(inject(1));
        }
        fill(0, at);
        setFlags(0, kTouchDown);
        out.push_back(inject(1));
        setFlags(0, kTouchUpdate);
        out.push_back(inject(1));
        break;
    case 1:
        // Action 3 has already reported both contacts up but leaves m_second set, so an action 1
        // after it only clears the flag. A lone contact gets its up here.
        if (m_second) {
            m_second = false;
        } else {
            setFlags(0, kTouchUp);
            out.push_back(inject(1));
        }
        break;
    case 2:
        m_contacts[1] = TouchContact();
        fill(1, at);
        setFlags(1, kTouchDown);
        out.push_back(inject(2));
        m_second = true;
        break;
    case 3:
        setFlags(0, kTouchUp);
        setFlags(1, kTouchUp);
        out.push_back(inject(2));
        break;
    case 4:
        m_contacts[0].position = at;
        // With two contacts the new position is only stored; action 5 then reports both moves in
        // one injection.
        if (!m_second) {
            setFlags(0, kTouchUpdate);
            out.push_back(inject(1));
        }
        break;
    case 5:
        m_contacts[1].position = at;
        setFlags(0, kTouchUpdate);
        setFlags(1, kTouchUpdate);
        out.push_back(inject(2));
        break;
    default:
        break;
    }
    return out;
}

std::vector<TouchReport> touchRecord(const InputEvent &e, const ScreenGeometry &g, TouchTracker *touch)
{
    std::vector<TouchReport> out;
    if (e.type() != kTypeTouch || !touch)
        return out;
    const QPoint at = mapRounded(e.xBE(), e.yBE(), g) + g.origin;
    // apply changes the tracker, so it runs once for each record, in order of arrival. An unknown
    // action gives no reports.
    for (const TouchInjection &inj : touch->apply(e.action(), at)) {
        TouchReport report;
        report.count = inj.count;
        for (int i = 0; i < inj.count; ++i) {
            report.points[size_t(i)].id = int(inj.contacts[size_t(i)].id);
            report.points[size_t(i)].down = inj.contacts[size_t(i)].touching;
            report.points[size_t(i)].position = inj.contacts[size_t(i)].position;
        }
        out.push_back(report);
    }
    return out;
}

}  // namespace inputrules
