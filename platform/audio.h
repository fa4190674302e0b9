#pragma once

// The sound server as the casting engine needs it: the playback outputs, which one is the
// default, their mute, and a loopback capture of what an output plays. Every call returns within
// the time-out it is given, so a hung or vanished sound server never hangs the caller.
//
// A Session is used by one thread at a time; only interruptRead may come from another.

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace platform {
namespace audio {

struct OutputDevice
{
    QString id;          // stable identifier (what setDefaultOutput and setMuted take)
    QString description; // the name the user sees
    bool muted = false;
    // The output's mute acts after the loopback tap, so capture goes on while it is muted.
    bool hardwareMute = false;
    int sampleRate = 0;
    int channels = 0;
};

// One packet of loopback capture: interleaved 32-bit float samples.
struct LoopbackPacket
{
    std::vector<float> samples;
    int frames = 0;
    int channels = 0;
    int sampleRate = 0;
};

class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Connects to the sound server; false when it cannot be reached within timeoutMs.
    bool open(int timeoutMs);
    bool isOpen() const;
    // The server's reason for the last failure, for log lines.
    QString lastError() const;

    // Playback outputs in the server's order; empty on failure.
    QVector<OutputDevice> outputs(int timeoutMs);
    // The default output's identifier; empty on failure.
    QString defaultOutput(int timeoutMs);
    bool setDefaultOutput(const QString &id, int timeoutMs);
    // 1 muted, 0 not muted, -1 unknown (no such output, or no answer).
    int isMuted(const QString &id, int timeoutMs);
    bool setMuted(const QString &id, bool mute, int timeoutMs);

    // Starts capturing what the output plays, as 32-bit float at the output's own rate and
    // channel count, in packets of about fragmentMs. The capture ends (readLoopback gives -1)
    // when the output goes away; it never moves to another device. Like a capture of played
    // sound only, it delivers nothing while nothing plays into the output (from about a second
    // after the last stream ended until the next one starts, which resumes it before its first
    // sound is played).
    bool startLoopback(const QString &outputId, int fragmentMs, int timeoutMs);
    // Waits at most timeoutMs for the next packet: 1 a packet was read, 0 nothing yet (or the
    // wait was interrupted), -1 the capture broke or was never started.
    int readLoopback(LoopbackPacket &packet, int timeoutMs);
    // Ends the current or the next wait of readLoopback at once. The one call that may come from
    // any thread.
    void interruptRead();
    void stopLoopback();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace audio
} // namespace platform
