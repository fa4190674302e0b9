#include "audiorecorder.h"

#include "audiorules.h"
#include "platform/audio.h"
#include "foundation/qslog/qslog.h"
#include "foundation/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <vector>

namespace {

// Every request to the sound server is bounded by this.
constexpr int kServerTimeoutMs = 2000;
// About 10 ms of sound per packet, as the engine's encoder expects.
constexpr int kFragmentMs = 10;
// How long one wait for a packet lasts; a stop ends it at once.
constexpr int kReadWaitMs = 1000;
// Silent packets still sent after sound ends (about 60 ms): the tail of the sound leaves the
// encoder now, not in front of the next sound.
constexpr int kSilenceHangoverPackets = 6;

void restoreFrom(platform::audio::Session &session)
{
    const QString path = AudioRecorder::restoreRecordPath();
    if (!QFile::exists(path))
        return;
    bool done = true;
    {
        QSettings record(path, QSettings::IniFormat);
        const QString device = record.value(QStringLiteral("device")).toString();
        if (record.value(QStringLiteral("muteChanged")).toBool() && !device.isEmpty()) {
            const int saved = record.value(QStringLiteral("savedMute"), -1).toInt();
            const int now = session.isMuted(device, kServerTimeoutMs);
            if (saved >= 0 && now >= 0 && now != saved)
                done = session.setMuted(device, saved == 1, kServerTimeoutMs) && done;
        }
        if (record.value(QStringLiteral("defaultChanged")).toBool() && !device.isEmpty()) {
            QLOG_DEBUG() << "set Audio output device name is " << device;
            // An output that is gone cannot be put back; the record is of no further use then.
            bool exists = false;
            for (const auto &o : session.outputs(kServerTimeoutMs))
                exists = exists || o.id == device;
            if (exists)
                done = session.setDefaultOutput(device, kServerTimeoutMs) && done;
        }
        QLOG_INFO() << "audio output settings of an earlier run restored:" << device << (done ? "done" : "failed");
    }
    if (done)
        QFile::remove(path);
}

}  // namespace

AudioRecorder::AudioRecorder() : m_session(new platform::audio::Session)
{
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::setCallback(void *data, Callback cb)
{
    m_userData = data;
    m_callback = cb;
}

void AudioRecorder::stop()
{
    m_stopRequested = 1;
    m_session->interruptRead();
}

QString AudioRecorder::restoreRecordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/audio-restore.ini");
}

void AudioRecorder::restoreLeftOverChanges()
{
    if (!QFile::exists(restoreRecordPath()))
        return;
    platform::audio::Session s;
    if (!s.open(kServerTimeoutMs)) {
        QLOG_DEBUG() << "sound server not reachable, audio output settings stay as they are:" << s.lastError();
        return;
    }
    restoreFrom(s);
}

void AudioRecorder::record()
{
    // A stop that came before capture began ends it before anything is changed.
    if (m_stopRequested)
        return;
    if (!m_session->open(kServerTimeoutMs)) {
        QLOG_DEBUG() << "AudioRecorder: no sound server:" << m_session->lastError();
        return;
    }
    restoreFrom(*m_session);
    prepare();
    if (!m_device.isEmpty())
        captureLoop();
    finish();
}

void AudioRecorder::prepare()
{
    m_device = m_session->defaultOutput(kServerTimeoutMs);
    if (m_device.isEmpty()) {
        QLOG_DEBUG() << "AudioRecorder: no default output";
        return;
    }
    const QVector<platform::audio::OutputDevice> outputs = m_session->outputs(kServerTimeoutMs);
    QStringList names;
    for (const auto &o : outputs)
        names << o.description;

    QSettings record(restoreRecordPath(), QSettings::IniFormat);
    const int pick = audiorules::selectVirtualOutput(names);
    if (pick >= 0 && outputs.at(pick).id != m_device) {
        const QString id = outputs.at(pick).id;
        QLOG_DEBUG() << "set Audio output device name is " << id;
        // Noted before the change: a crash in between must still lead back to the old default.
        QDir().mkpath(QFileInfo(restoreRecordPath()).absolutePath());
        record.setValue(QStringLiteral("device"), m_device);
        record.setValue(QStringLiteral("defaultChanged"), true);
        syncSettings(record, QStringLiteral("the default output's restore record"));
        m_defaultChanged = m_session->setDefaultOutput(id, kServerTimeoutMs);
        if (!m_defaultChanged) {
            record.setValue(QStringLiteral("defaultChanged"), false);
            syncSettings(record, QStringLiteral("the default output's restore record"));
        }
    }

    m_captureDevice = m_session->defaultOutput(kServerTimeoutMs);
    bool hardwareMute = false;
    for (const auto &o : outputs)
        if (o.id == m_device)
            hardwareMute = o.hardwareMute;
    m_muteAllowed = audiorules::muteKeepsCapture(m_captureDevice == m_device, hardwareMute);
    if (!m_muteAllowed) {
        QLOG_DEBUG() << "AudioRecorder: muting" << m_device << "would silence its own capture; it stays as it is";
    }

    m_savedMute = m_session->isMuted(m_device, kServerTimeoutMs);
    QDir().mkpath(QFileInfo(restoreRecordPath()).absolutePath());
    record.setValue(QStringLiteral("device"), m_device);
    record.setValue(QStringLiteral("savedMute"), m_savedMute);
    record.setValue(QStringLiteral("muteChanged"), true);
    syncSettings(record, QStringLiteral("the mute restore record"));
    if (m_savedMute == 0 && m_muteAllowed)
        m_session->setMuted(m_device, true, kServerTimeoutMs);
}

void AudioRecorder::captureLoop()
{
    int rate = 0, channels = 0;
    for (const auto &o : m_session->outputs(kServerTimeoutMs))
        if (o.id == m_captureDevice) {
            rate = o.sampleRate;
            channels = o.channels;
        }
    if (m_captureDevice.isEmpty() || !m_session->startLoopback(m_captureDevice, kFragmentMs, kServerTimeoutMs)) {
        QLOG_DEBUG() << "AudioRecorder: loopback capture of" << m_captureDevice << "failed:" << m_session->lastError();
        return;
    }
    m_captureFormat.channels = channels;
    m_captureFormat.sampleRate = rate;
    m_captureFormat.bitsPerSample = 32;
    m_captureFormat.kind = 3;
    QLOG_DEBUG() << QString::asprintf(
        "AudioRecorder::nChannels %d, nSamplesPerSec %d , wBitsPerSample %d, nAvgBytesPerSec %d\n", channels, rate, 32,
        rate * channels * 4);

    platform::audio::LoopbackPacket packet;
    std::vector<float> firstTwo;
    // The server hands over whatever it has, in pieces of varying size; the consumer gets
    // packets of exactly 10 ms, as a periodic capture gives them. With varying sizes the
    // encoder, which takes one packet's worth at a time, would leave remainders behind.
    std::vector<float> pending;
    size_t pendingStart = 0;
    int pendingRate = 0, pendingChannels = 0;
    int silentRun = kSilenceHangoverPackets;
    bool ended = false;
    while (!m_stopRequested && !ended) {
        const int r = m_session->readLoopback(packet, kReadWaitMs);
        if (r < 0) {
            QLOG_DEBUG() << "AudioRecorder: loopback capture ended:" << m_session->lastError();
            break;
        }
        if (r == 0 || m_stopRequested)
            continue;
        const float *data = packet.samples.data();
        const int outChannels = std::min(packet.channels, 2);
        if (packet.channels > 2) {
            firstTwo.resize(size_t(packet.frames) * 2);
            audiorules::keepFirstTwoChannels(data, packet.frames, packet.channels, firstTwo.data());
            data = firstTwo.data();
        }
        if (packet.sampleRate != pendingRate || outChannels != pendingChannels) {
            pending.clear();
            pendingStart = 0;
            pendingRate = packet.sampleRate;
            pendingChannels = outChannels;
        }
        pending.insert(pending.end(), data, data + size_t(packet.frames) * size_t(outChannels));

        const int frames = std::max(pendingRate / 100, 1);
        const size_t packetSamples = size_t(frames) * size_t(outChannels);
        while (pending.size() - pendingStart >= packetSamples) {
            const float *chunk = pending.data() + pendingStart;
            pendingStart += packetSamples;

            const int v = getSoundEnable();
            const int mute = v != m_lastSoundSetting ? m_session->isMuted(m_device, kServerTimeoutMs) : -1;
            const audiorules::SoundStep step = audiorules::soundSetting(v, m_lastSoundSetting, mute, m_muteAllowed);
            if (step.setMute) {
                m_session->setMuted(m_device, step.mute, kServerTimeoutMs);
                QLOG_DEBUG() << "SetMute false";
            }

            // Soon after the last sound the loopback still runs and delivers exact zeros; they are
            // not sent, as a capture that only sees played sound would send nothing.
            const bool silent = audiorules::isDigitalSilence(chunk, packetSamples);
            if (!step.deliver || !m_callback || !audiorules::passPacket(silent, silentRun, kSilenceHangoverPackets))
                continue;
            m_lastSampleRate = pendingRate;
            m_lastChannels = outChannels;
            m_lastBytes = 32 * outChannels * frames / 8;
            if (m_callback(m_userData, reinterpret_cast<const uint8_t *>(chunk), m_lastBytes.load(), pendingRate,
                           outChannels)
                < 0) {
                ended = true;
                break;
            }
        }
        pending.erase(pending.begin(), pending.begin() + long(pendingStart));
        pendingStart = 0;
    }
    m_session->stopLoopback();
}

void AudioRecorder::finish()
{
    bool restored = true;
    if (!m_device.isEmpty() && m_savedMute >= 0) {
        const int now = m_session->isMuted(m_device, kServerTimeoutMs);
        if (now >= 0 && now != m_savedMute)
            restored = m_session->setMuted(m_device, m_savedMute == 1, kServerTimeoutMs) && restored;
    }
    if (m_defaultChanged) {
        QLOG_DEBUG() << "set Audio output device name is " << m_device;
        restored = m_session->setDefaultOutput(m_device, kServerTimeoutMs) && restored;
    }
    if (restored)
        QFile::remove(restoreRecordPath());
}
