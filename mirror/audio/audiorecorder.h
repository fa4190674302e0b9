#pragma once

// Loopback capture of what the PC plays, handed packet by packet to a consumer.
//
// While "/other/sound_enable" is 1 the PC's sound goes to a cast output: a virtual cable output
// when the PC has one, else a null output made for the cast. It becomes the default output, the
// streams that play into the previous default move to it (and so do the ones that start there
// later), the previous default is muted, and the cast output's monitor is what is captured: the
// PC's speakers stay quiet while the receiver plays. While the option is anything else, the
// default and the streams go back to the previous default, unmuted, and (with 0) nothing is sent.
// When recording ends everything is put back and the made output removed; after a crash the same
// happens at the next start (a small record file notes what changed).

#include "capturepacket.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
namespace audio {
class Session;
}
}  // namespace platform

class AudioRecorder
{
public:
    // Returns a negative value to end the capture.
    using Callback = int (*)(void *userData, const uint8_t *samples, int bytes, int sampleRate, int channels);

    // How the captured samples come: always 32-bit float here (kind 3).
    struct CaptureFormat
    {
        int kind = 3;
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 32;
    };

    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    void setCallback(void *userData, Callback callback);
    // Captures until stop() (also when stop() came first); returns at once when capture cannot be
    // set up.
    void record();
    // May be called from any thread.
    void stop();

    // The latest packet handed to the consumer, published with each packet before the consumer
    // gets it; any thread may read it.
    const LatestCapturePacket &latestPacket() const { return m_latestPacket; }
    int lastBytes() const { return m_latestPacket.read().bytes; }
    int lastSampleRate() const { return m_latestPacket.read().sampleRate; }
    int lastChannels() const { return m_latestPacket.read().channels; }

    // Puts back a default output, the streams and a mute that a recorder changed and could not
    // restore, and removes the cast output it made (the process died while casting). record()
    // does this first; start-up may call it as well.
    static void restoreLeftOverChanges();
    // The file that notes the changes until they are undone.
    static QString restoreRecordPath();

private:
    void prepare();
    void makeCastOutput();
    void captureLoop();
    void finish();
    // Follows the option: moves the streams and the default, mutes or unmutes when it changed.
    // Whether packets go to the consumer.
    bool followSoundSetting();
    // The streams (and the default) to the cast output, or back to the previous default.
    bool route(bool toCast);
    // Moves the streams that play into `from` to `to`, those in m_keptStreams excepted. False
    // only when the server did not answer.
    bool moveStreams(const QString &from, const QString &to);

    CaptureFormat m_captureFormat;
    std::atomic<int> m_stopRequested{0};
    void *m_userData = nullptr;
    Callback m_callback = nullptr;
    std::unique_ptr<platform::audio::Session> m_session;
    QString m_device;         // the default output before capture
    QString m_castOutput;     // where the streams go while the sound is cast; empty: none
    int m_castModule = -1;    // the module of the cast output made here; -1 when none was made
    QString m_captureDevice;  // the output whose sound is captured
    // Streams that played into a virtual cable before the cast: they stay there.
    QSet<uint32_t> m_keptStreams;
    bool m_routed = false;  // the default and the streams are on the cast output now
    uint32_t m_seenStreamChanges = 0;
    bool m_muteAllowed = false;
    int m_savedMute = -1;  // device's mute before capture; -1 unknown
    LatestCapturePacket m_latestPacket;
    int m_lastSoundSetting = -1;
};
