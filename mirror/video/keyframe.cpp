/*
 * Turns the header flag and a start-code search into a send plan, keeping no state between calls.
 */
#include "keyframe.h"
#include "videostream.h"

namespace keyframe {

Send plan(bool headerDue, const uint8_t *frame, int length)
{
    Send send;
    if (!headerDue) {
        send.frameOffset = 0;
        send.frameLength = length;
        return send;
    }
    send.header = true;
    const int start = videostream::findStartCode(frame, length);
    if (start < 0) {
        send.rebuild = true;
        return send;
    }
    // If the code starts at byte 9 of a 100-byte frame, 91 bytes are sent.
    send.frameOffset = start;
    send.frameLength = length - start;
    return send;
}

}  // namespace keyframe
