#pragma once

#include <cstdint>

// The rules of the video stream to the receiver, apart from any socket: the 128-byte message
// header, where a frame's data starts, the frame pacing, which of the receiver's wishes are taken,
// and the bounds of the secure-desktop frame block.
namespace videostream {

constexpr int kHeaderSize = 128;
constexpr uint16_t kTypeStreamHeader = 256;
constexpr uint16_t kTypeFrame = 257;
// Payloads go out in writes of at most this many bytes, each waited for.
constexpr int kPieceSize = 600;
constexpr int kPieceTimeoutMs = 3000;

// The time stamp for a 32-bit millisecond tick: whole seconds in the high 32 bits, the rest of
// the second as a binary fraction in the low 32 bits.
uint64_t timestamp(uint32_t tickMs);

// Fills out[0..127]: little-endian length, type, time stamp; every other byte 0.
void writeHeader(uint8_t *out, uint32_t length, uint16_t type, uint32_t tickMs);

// Where a frame's data starts: the first four-byte Annex B start code (00 00 00 01); only when
// there is none, the first three-byte one (00 00 01); -1 when the data holds neither.
int findStartCode(const uint8_t *data, int length);

// The frame period in whole milliseconds: 1000 / fps, the division truncated (30 fps: 33 ms,
// 60: 16, 15: 66), so frames come a little faster than asked (30 fps gives about 30.2 frames a
// second once the wake-up after each sleep is counted). Above 1000 fps the period is 0: no frame
// waits. A rate below 1 counts as 1.
int periodMs(int fps);
// How long to sleep before the next frame, elapsedMs after the last one started: the rest of the
// period when more than 5 ms of it remain, else 0 (a frame that is late, or nearly due, starts at
// once). The caller notes the time after the sleep as the next frame's start.
int pacingSleepMs(int fps, uint32_t elapsedMs);

// Whether the receiver's wish is taken: not when a value is 0 or less. Any other size and frame
// rate is taken as it is: the size is only the box the encoder fits the picture into (it never
// scales up, and compares areas in 64 bits), and a rate past 1000 only means no pause between
// frames.
bool updateTaken(int width, int height, int fps);

// Whether a secure-desktop frame block can be used for a capture of width x height: the count
// at its start is width x height x 4, and the pixels after it fit both in the block (blockSize
// bytes, count included) and in the grabber's buffer (bufferSize bytes).
bool secureFrameUsable(int64_t count, int width, int height, int64_t blockSize, int64_t bufferSize);

}  // namespace videostream
