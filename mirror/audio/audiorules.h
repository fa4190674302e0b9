#pragma once

// The decisions of the sound capture, kept apart from the sound server so they can be checked
// with tables.

#include <QStringList>

#include <cstddef>

namespace audiorules {

// The output to make the default while casting: the first, in the server's order, whose name
// in lower case contains "virtual audio cable" or "screenshare"; -1 when there is none.
int selectVirtualOutput(const QStringList &descriptions);

// Whether muting an output leaves the captured sound intact. An output that mutes in software
// silences its own loopback, so it may be muted only when capture comes from another output.
bool muteKeepsCapture(bool captureFromSameOutput, bool hardwareMute);

// What one captured packet does under the "/other/sound_enable" option.
struct SoundStep
{
    bool setMute = false;  // change the previous default output's mute ...
    bool mute = false;     // ... to this
    bool deliver = false;  // hand the packet to the encoder
};

// value: the option now; lastSetting: the value seen with the previous packet (-1 before the
// first), updated here; currentMute: 1, 0 or -1 when it cannot be read; muteAllowed: what
// muteKeepsCapture said. 1 mutes the previous default output and sends the sound; any other
// value unmutes it; 0 also keeps the packets from the encoder.
SoundStep soundSetting(int value, int &lastSetting, int currentMute, bool muteAllowed);

// Copies the first two channels of every frame; returns the channel count of the result
// (min(channels, 2)).
int keepFirstTwoChannels(const float *in, int frames, int channels, float *out);

// True when every sample is exactly zero: what an output's loopback delivers while nothing
// plays on it.
bool isDigitalSilence(const float *samples, size_t count);

// Whether a packet goes to the encoder, given whether it is digital silence. Sound always does.
// Silence does only for `hangover` packets after sound, enough to push the end of the sound
// through the frame buffer and the codec's delay; after that the stream pauses until sound
// comes again. silentRun counts the silent packets in a row (start it at `hangover`: idle).
bool passPacket(bool silent, int &silentRun, int hangover);

// How many buffered bytes the encoder takes next: one packet's worth (lastBytes) when that much
// is buffered, else 0 (wait). A packet size of 0 or less (nothing captured yet) also means wait.
int encoderChunkBytes(int buffered, int lastBytes);

}  // namespace audiorules
