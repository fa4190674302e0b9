// The records and their order: the decision made for each record, the mapping of its position to
// the screen, the steps an injection is made of, and the queue of input waiting to be injected.

#include "inputrules.h"

#include <algorithm>

namespace inputrules {

Decision decide(const InputEvent &e, bool paused, bool touchEnable, bool extendScreen, bool serviceRunning)
{
    if (paused)
        return Decision::DropPaused;
    if (!touchEnable)
        return Decision::DropDisabled;
    if (e.type() == kTypeKey) {
        if (e.code() == kKeysymF7)
            return Decision::ToggleKeyboard;
        if (e.code() == kKeysymBackSpace)
            return Decision::DropBackSpace;
    }
    if (extendScreen || !serviceRunning)
        return Decision::Inject;
    return Decision::Forward;
}

namespace {
QPoint mapWith(int x, int y, const ScreenGeometry &g, bool rounded)
{
    // The receiver's space is 1920 x 1080: anything past it is held at its edge, so no product
    // below can overflow and no point lands beyond the screen.
    x = std::clamp(x, 0, 1920);
    y = std::clamp(y, 0, 1080);
    auto scale = [rounded](int v, int size, double space) -> int64_t {
        if (rounded)
            return int64_t(float(int64_t(v) * size) / space + 0.5);
        return int64_t(v) * size / int64_t(space);
    };
    int64_t X, Y;
    if (g.extended) {
        X = scale(x, g.extendedWidth, 1920.0) + g.width;
        Y = scale(y, g.extendedHeight, 1080.0);
    } else {
        X = scale(x, g.width, 1920.0);
        Y = scale(y, g.height, 1080.0);
    }
    return QPoint(uint16_t(X), uint16_t(Y));
}
}  // namespace

QPoint mapRounded(int x, int y, const ScreenGeometry &g)
{
    return mapWith(x, y, g, true);
}
QPoint mapTruncated(int x, int y, const ScreenGeometry &g)
{
    return mapWith(x, y, g, false);
}

Injection Injection::pausePointer()
{
    return {Kind::PausePointer, QPoint(), 0, false, 0, 0};
}
Injection Injection::resumePointer()
{
    return {Kind::ResumePointer, QPoint(), 0, false, 0, 0};
}
Injection Injection::moveTo(QPoint at)
{
    return {Kind::MoveTo, at, 0, false, 0, 0};
}
Injection Injection::buttonStep(int button, bool down)
{
    return {Kind::Button, QPoint(), button, down, 0, 0};
}
Injection Injection::wheelSteps(int steps)
{
    return {Kind::Wheel, QPoint(), 0, false, steps, 0};
}
Injection Injection::keyStep(uint32_t keysym, bool down)
{
    return {Kind::Key, QPoint(), 0, down, 0, keysym};
}

bool Injection::operator==(const Injection &other) const
{
    return kind == other.kind && at == other.at && button == other.button && down == other.down && steps == other.steps
           && keysym == other.keysym;
}

bool InputQueue::push(const PendingInput &input)
{
    if (m_waiting.size() >= kMaxWaiting)
        return false;
    m_waiting.push_back(input);
    return true;
}

int InputQueue::drain(const Injector &inject)
{
    int injected = 0;
    while (!m_waiting.empty()) {
        const platform::TypeResult result = inject(m_waiting.front());
        if (result == platform::TypeResult::Busy)
            break;
        if (result == platform::TypeResult::Typed)
            ++injected;
        m_waiting.pop_front();
    }
    return injected;
}

std::vector<uint32_t> InputQueue::characters(size_t n) const
{
    std::vector<uint32_t> out;
    for (const PendingInput &input : m_waiting) {
        if (out.size() >= n)
            break;
        if (input.character)
            out.push_back(input.character);
    }
    return out;
}

}  // namespace inputrules
