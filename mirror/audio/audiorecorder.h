#pragma once

// Loopback capture of what the PC plays (the default output), handed packet by packet to a
// consumer. While it records, a virtual cable output (if the PC has one) is made the default and
// the previous default output is muted when "/other/sound_enable" is 1; both are put back when
// recording ends, and after a crash at the next start (a small record file notes what changed).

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

    int lastBytes() const { return m_lastBytes.load(); }
    int lastSampleRate() const { return m_lastSampleRate.load(); }
    int lastChannels() const { return m_lastChannels.load(); }

    // Puts back a default output and a mute that a recorder changed and could not restore (the
    // process died while casting). record() does this first; start-up may call it as well.
    static void restoreLeftOverChanges();
    // The file that notes the changes until they are undone.
    static QString restoreRecordPath();

private:
    void prepare();
    void captureLoop();
    void finish();

    CaptureFormat m_captureFormat;
    std::atomic<int> m_stopRequested{0};
    void *m_userData = nullptr;
    Callback m_callback = nullptr;
    std::unique_ptr<platform::audio::Session> m_session;
    QString m_device;         // the default output before capture
    QString m_captureDevice;  // the output whose sound is captured
    bool m_muteAllowed = false;
    int m_savedMute = -1;  // device's mute before capture; -1 unknown
    bool m_defaultChanged = false;
    std::atomic<int> m_lastBytes{0};
    std::atomic<int> m_lastSampleRate{0};
    std::atomic<int> m_lastChannels{0};
    int m_lastSoundSetting = -1;
};
