#pragma once

// The AAC-ELD encoder of the audio stream: captured 32-bit float samples at any rate and channel
// count in, raw AAC-ELD access units out (44100 Hz, stereo, 480 samples per unit, 192000 bit/s,
// no ADTS header).

#include <QByteArray>
#include <QVector>

#include <cstdint>

struct AacEncoderState;

// Samples per channel in one access unit.
constexpr int kAacFrameSamples = 480;
constexpr int kAacSampleRate = 44100;

// Null when the encoder cannot be set up (logged).
AacEncoderState *aacEncoderCreate();

// Resamples and buffers `bytes` bytes of interleaved float samples and encodes every complete
// 480-sample frame. Each access unit is appended to `out` behind the *outLen bytes already there
// (never beyond outCapacity; a unit that does not fit is dropped with a log line) and *outLen
// grows by its size; `units`, when given, receives each unit's size so the caller can send them
// one by one. Returns the number of units produced, or -1 on an encoder failure.
int aacEncoderEncode(AacEncoderState *state, const uint8_t *samples, int bytes, uint8_t *out, int *outLen, int rate,
                     int channels, int outCapacity = 65536, QVector<int> *units = nullptr);

void aacEncoderFree(AacEncoderState *state);

// The AudioSpecificConfig the encoder writes for its output (what a decoder is configured with).
QByteArray aacEncoderConfig(AacEncoderState *state);
