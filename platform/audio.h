#pragma once

// The sound server as the casting engine needs it: the playback outputs, which one is the
// default, their mute, an output of the engine's own with nothing behind it, the programs'
// playback streams and which output each plays into, and a loopback capture of what an output
// plays. Every call returns within the time-out it is given, so a hung or vanished sound server
// never hangs the caller.
//
// A Session is used by one thread at a time; only interruptRead may come from another.

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
namespace audio {

struct OutputDevice
{
    QString id;           // stable identifier (what setDefaultOutput and setMuted take)
    QString description;  // the name the user sees
    bool muted = false;
    // The output's mute acts after the loopback tap, so capture goes on while it is muted.
    bool hardwareMute = false;
    int sampleRate = 0;
    int channels = 0;
};

// A program's playback stream.
struct PlaybackStream
{
    uint32_t index = 0;   // the server's number for it (what moveStream takes)
    QString output;       // identifier of the output it plays into
    bool corked = false;  // paused by its program: it plays nothing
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

    // Makes an output with nothing behind it (what plays into it is heard only on its monitor),
    // with the identifier `id` (letters, digits, '_', '-' and '.') shown as `description` (no
    // quotes or backslashes), and with the sample rate, channel count and channel positions of
    // the output `like`. Gives the number of the server module that holds it, -1 on failure. The
    // server may give the output another identifier when `id` is taken: see nullOutputOf.
    int createNullOutput(const QString &id, const QString &description, const QString &like, int timeoutMs);
    // The identifier of the null output that module `module` holds; empty when there is none
    // (no such module, or a module of another kind).
    QString nullOutputOf(int module, int timeoutMs);
    // The module that holds the null output `id`; -1 when `id` is no output or not a null output.
    int nullOutputModule(const QString &id, int timeoutMs);
    // Removes the null output `id`, but only when it is held by module `module` and that module
    // makes null outputs: an identifier or number from an old record never removes anything
    // else. True when the output is gone (also when it was gone before).
    bool removeNullOutput(const QString &id, int module, int timeoutMs);

    // Every playback stream, in the server's order; empty on failure (ok, when given, says which).
    QVector<PlaybackStream> streams(int timeoutMs, bool *ok = nullptr);
    // Moves a playback stream to another output; false when the server refuses (the stream is
    // gone, or does not allow moving).
    bool moveStream(uint32_t index, const QString &outputId, int timeoutMs);

    // Starts capturing what the output plays, as 32-bit float at the output's own rate and
    // channel count, in packets of about fragmentMs. The capture ends (readLoopback gives -1)
    // when the output goes away; it never moves to another device. Like a capture of played
    // sound only, it delivers nothing while no stream plays into the output (from at most about
    // a second after the last stream ended or was paused by its program until one starts or
    // resumes). A stream that starts or resumes is delivered from its first sound, however late
    // the capture's thread runs, on an output this session made; on another output the server
    // may play its first milliseconds before the capture has resumed, unless the server is one
    // that runs the capture together with the stream (PipeWire).
    bool startLoopback(const QString &outputId, int fragmentMs, int timeoutMs);
    // Waits at most timeoutMs for the next packet: 1 a packet was read, 0 nothing yet (or the
    // wait was interrupted, or the playback streams changed), -1 the capture broke or was never
    // started.
    int readLoopback(LoopbackPacket &packet, int timeoutMs);
    // While the loopback runs: the streams that play into the captured output (not paused by
    // their program), as last counted; the count follows every change within a round trip to
    // the server. -1 before the first count.
    int playingStreams() const;
    // While the loopback runs: a number that changes whenever the server reports a playback
    // stream made, changed or ended, on any output.
    uint32_t streamChanges() const;
    // Ends the current or the next wait of readLoopback at once. The one call that may come from
    // any thread.
    void interruptRead();
    void stopLoopback();

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

}  // namespace audio
}  // namespace platform
