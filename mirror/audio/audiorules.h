#pragma once

// The decisions of the sound capture, kept apart from the sound server so they can be checked
// with tables.

#include <QStringList>
#include <QVariantMap>

#include <cstddef>

namespace audiorules {

// The output to make the default while casting: the first, in the server's order, whose name
// in lower case contains "virtual audio cable" or "screenshare"; -1 when there is none.
int selectVirtualOutput(const QStringList &descriptions);

// The output the engine makes for a cast when the PC has no virtual cable: the playing streams go
// there while the sound is cast, and its monitor is what is captured.
constexpr char kCastOutputId[] = "norvalt_cast";
constexpr char kCastOutputDescription[] = "NorvaltClient cast";

// Whether an identifier can be one the engine gave its cast output: kCastOutputId, possibly with
// a suffix of letters, digits, '_', '-' and '.'. Nothing else is ever removed as a cast output.
bool isCastOutputId(const QString &id);
// The identifier for a new cast output: kCastOutputId, or with ".2", ".3", ... when taken.
QString freeCastOutputId(const QStringList &taken);

// What a restore record (the small file that notes what a cast changed on the sound server)
// says, read as untrusted: each value that is missing or unusable is left at its "nothing to do"
// default, and problems names the unusable ones for the log.
struct RestoreRecord
{
    QString device;               // the default output before the cast
    bool defaultChanged = false;  // the default output was switched away from device
    bool muteChanged = false;     // device's mute may have been changed ...
    int savedMute = -1;           // ... from this (0, 1; -1 unknown: left alone)
    QString castOutput;           // the output made for the cast (isCastOutputId); empty none
    int castModule = -1;          // the server module that held it; -1 not known
    QStringList problems;
};
RestoreRecord readRestoreRecord(const QVariantMap &values);
// The keys readRestoreRecord reads.
QStringList restoreRecordKeys();

// Whether muting an output leaves the captured sound intact. An output that mutes in software
// silences its own loopback, so it may be muted only when capture comes from another output.
bool muteKeepsCapture(bool captureFromSameOutput, bool hardwareMute);

// What one captured packet does under the "/other/sound_enable" option.
struct SoundStep
{
    bool changed = false;  // the option differs from the last time: the streams move
    bool setMute = false;  // change the previous default output's mute ...
    bool mute = false;     // ... to this
    bool deliver = false;  // hand the packet to the encoder
};

// value: the option now; lastSetting: the value seen the time before (-1 at first), updated here;
// currentMute: 1, 0 or -1 when it cannot be read; muteAllowed: what muteKeepsCapture said. 1 sends
// the sound (the streams go to the cast output) and mutes the previous default output; any other
// value unmutes it (the streams come back to it); 0 also keeps the packets from the encoder.
SoundStep soundSetting(int value, int &lastSetting, int currentMute, bool muteAllowed);

// Copies the first two channels of every frame; returns the channel count of the result
// (min(channels, 2)).
int keepFirstTwoChannels(const float *in, int frames, int channels, float *out);

// True when every sample is exactly zero: what an output's loopback delivers while nothing
// plays on it.
bool isDigitalSilence(const float *samples, size_t count);

// Whether a packet goes to the encoder, given whether it is digital silence and whether a stream
// plays into the captured output (one not paused by its program). Sound always does, and so does
// every packet while a stream plays: a program that keeps its stream running and writes silence
// is heard as silence, without gaps. With no stream playing, silence goes only for `hangover`
// packets after sound or the last stream, enough to push the end of the sound through the frame
// buffer and the codec's delay; after that the audio stream pauses until a stream plays again.
// silentRun counts the packets in a row held back or let through as hang-over (start it at
// `hangover`: idle).
bool passPacket(bool silent, bool streamPlaying, int &silentRun, int hangover);

// How many buffered bytes the encoder takes next: one packet's worth (lastBytes) when that much
// is buffered, else 0 (wait). A packet size of 0 or less (nothing captured yet) also means wait.
int encoderChunkBytes(int buffered, int lastBytes);

}  // namespace audiorules
