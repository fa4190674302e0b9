#pragma once

#include <cstdint>

// What one encoded frame puts on the wire, apart from any socket. While the stream header is
// due (a new stream, or a rebuild of grabber and encoder), the header goes first, alone, and the
// frame behind it from its first four-byte start code on (the three-byte SEI the encoder puts in
// front of a key frame is left out); a frame with no four-byte code goes from its first
// three-byte one; a frame with neither is not sent: the header is still due and grabber and
// encoder are rebuilt, as the receiver cannot begin without a key frame and the encoder's next
// frame would not be one. Otherwise the frame goes whole.
namespace keyframe {

struct Send
{
    bool header = false;   // the stream header goes first
    int frameOffset = -1;  // where the frame message's payload begins in the frame; -1: no frame message
    int frameLength = 0;   // its length
    bool rebuild = false;  // rebuild grabber and encoder; the header stays due
};

// The plan for `length` encoded bytes at `frame`; headerDue says the stream header has not gone
// with a key frame since the stream began or was rebuilt.
Send plan(bool headerDue, const uint8_t *frame, int length);

}  // namespace keyframe
