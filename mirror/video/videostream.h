#pragma once

#include <cstdint>

// The rules of the video stream to the receiver, apart from any socket: the 128-byte message
// header, where a frame's data starts, the frame pacing, the bounds of the receiver's wishes and
// of the secure-desktop frame block.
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

// Frames are due on a grid of whole periods of 1/fps (to the microsecond: 33.333 ms at 30 fps, not
// 33, which would run 1 % fast and drift through content of 30 or 60 frames a second): the next
// frame is due one period after the last one was due, so that waking late from a sleep does not
// stretch the next period; a frame that started more than 5 ms after it was due sets the grid anew
// from its start. Microseconds.
int64_t nextFrameDueUs(int fps, int64_t lastDueUs, int64_t lastStartUs);
// How long to sleep before a frame due at dueUs: the rest of the period when more than 5 ms of it
// remain, else 0.
int64_t pacingSleepUs(int64_t dueUs, int64_t nowUs);

// The receiver's wish, bounded. False when it is to be ignored (a value of 0 or less); else sizes
// above 4096 and frame rates above 60 are brought down to those (the encoder fits the picture
// into the box and rounds small sizes up itself).
constexpr int kMaxSize = 4096;
constexpr int kMaxFps = 60;
bool boundUpdate(int *width, int *height, int *fps);

// Whether a secure-desktop frame block can be used for a capture of width x height: the count
// at its start is width x height x 4, and the pixels after it fit both in the block (blockSize
// bytes, count included) and in the grabber's buffer (bufferSize bytes).
bool secureFrameUsable(int64_t count, int width, int height, int64_t blockSize, int64_t bufferSize);

}  // namespace videostream
