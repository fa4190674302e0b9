#include "audiorecorder.h"

#include "audiorules.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/ownfile.h"
#include "foundation/ownini.h"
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
// How long one wait for a packet lasts; a stop or a change of the streams ends it at once. While
// no packet comes the option is looked at this often.
constexpr int kReadWaitMs = 1000;
// Silent packets still sent after the sound or the last playing stream ends (about 60 ms): the
// tail of the sound leaves the encoder now, not in front of the next sound.
constexpr int kSilenceHangoverPackets = 6;
// How long the capture may deliver nothing, with nothing playing, before the hang-over's silence
// is made here: a server whose capture stops with the last stream delivers none of it.
constexpr int kHangoverWaitMs = 200;

// A record is a few lines; anything much larger is not one of ours.
constexpr qint64 kRecordMaxBytes = 64 * 1024;
const QString kRecordWhat = QStringLiteral("the sound output restore record");

bool outputExists(platform::audio::Session &session, const QString &id)
{
    for (const auto &o : session.outputs(kServerTimeoutMs))
        if (o.id == id)
            return true;
    return false;
}

// Moves every stream that plays into `from` to `to`; false only when the server did not answer.
bool moveAllStreams(platform::audio::Session &session, const QString &from, const QString &to,
                    const QSet<uint32_t> &kept)
{
    bool ok = false;
    const QVector<platform::audio::PlaybackStream> streams = session.streams(kServerTimeoutMs, &ok);
    for (const auto &s : streams)
        if (s.output == from && !kept.contains(s.index) && !session.moveStream(s.index, to, kServerTimeoutMs))
            QLOG_DEBUG() << "AudioRecorder: stream" << s.index << "stays on" << from << "(it cannot be moved)";
    return ok;
}

// The record is read as untrusted: only an output that still exists is made the default again,
// and only an output that is a null output of the cast's name, held by the module noted (when one
// is), is removed. A record that cannot be read is logged and removed.
void restoreFrom(platform::audio::Session &session)
{
    const QString path = AudioRecorder::restoreRecordPath();
    // Judged and read through one opened descriptor, never by its name again: no link is
    // followed, a FIFO never holds the capture, and what is read is what was judged.
    const OwnIniFile record(path, kRecordMaxBytes);
    if (record.state() == platform::OwnFile::Missing)
        return;
    if (record.state() != platform::OwnFile::Usable) {
        QLOG_INFO() << "audio output restore record is not a record of ours, removed:" << path;
        QFile::remove(path);
        return;
    }
    QVariantMap values;
    for (const QString &key : audiorules::restoreRecordKeys()) {
        const QVariant value = record.value(key);
        if (value.isValid())
            values.insert(key, value);
    }
    const audiorules::RestoreRecord r = audiorules::readRestoreRecord(values);
    if (!r.problems.isEmpty())
        QLOG_INFO() << "audio output restore record: unusable"
                    << r.problems.join(QStringLiteral(", ")).toUtf8().constData() << "ignored";

    bool done = true;
    const bool deviceExists = !r.device.isEmpty() && outputExists(session, r.device);
    if (r.defaultChanged && deviceExists) {
        QLOG_DEBUG() << "set Audio output device name is " << r.device;
        done = session.setDefaultOutput(r.device, kServerTimeoutMs) && done;
    }
    if (!r.castOutput.isEmpty()) {
        const int module = session.nullOutputModule(r.castOutput, kServerTimeoutMs);
        if (module >= 0 && (r.castModule < 0 || module == r.castModule)) {
            // Its streams go back first; once the output is gone they would land on whatever the
            // server picks.
            const QString to = deviceExists ? r.device : session.defaultOutput(kServerTimeoutMs);
            if (!to.isEmpty() && to != r.castOutput)
                done = moveAllStreams(session, r.castOutput, to, {}) && done;
            done = session.removeNullOutput(r.castOutput, module, kServerTimeoutMs) && done;
        } else if (outputExists(session, r.castOutput)) {
            QLOG_INFO() << "audio output restore record: output" << r.castOutput
                        << "is not the cast output it noted, left as it is";
        }
    }
    if (r.muteChanged && deviceExists && r.savedMute >= 0) {
        const int now = session.isMuted(r.device, kServerTimeoutMs);
        if (now >= 0 && now != r.savedMute)
            done = session.setMuted(r.device, r.savedMute == 1, kServerTimeoutMs) && done;
    }
    QLOG_INFO() << "audio output settings of an earlier run restored:" << r.device << (done ? "done" : "failed");
    // What failed is tried again at the next start; a record of outputs that are gone is of no
    // further use.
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
    QDir().mkpath(QFileInfo(restoreRecordPath()).absolutePath());
    makeCastOutput();

    m_captureDevice = m_castOutput.isEmpty() ? m_device : m_castOutput;
    bool hardwareMute = false;
    for (const auto &o : m_session->outputs(kServerTimeoutMs))
        if (o.id == m_device)
            hardwareMute = o.hardwareMute;
    m_muteAllowed = audiorules::muteKeepsCapture(m_captureDevice == m_device, hardwareMute);
    if (!m_muteAllowed) {
        QLOG_DEBUG() << "AudioRecorder: muting" << m_device << "would silence its own capture; it stays as it is";
    }

    m_savedMute = m_session->isMuted(m_device, kServerTimeoutMs);
    {
        QSettings record(restoreRecordPath(), QSettings::IniFormat);
        record.setValue(QStringLiteral("device"), m_device);
        record.setValue(QStringLiteral("savedMute"), m_savedMute);
        record.setValue(QStringLiteral("muteChanged"), true);
        syncSettings(record, kRecordWhat);
    }
    // The option is followed from the start, not from the first packet: the sound reaches the
    // cast output, and so the capture, only once the streams are there.
    followSoundSetting();
}

void AudioRecorder::makeCastOutput()
{
    const QVector<platform::audio::OutputDevice> outputs = m_session->outputs(kServerTimeoutMs);
    QStringList names;
    for (const auto &o : outputs)
        names << o.description;
    const int pick = audiorules::selectVirtualOutput(names);
    if (pick >= 0 && outputs.at(pick).id != m_device) {
        // The PC's own virtual cable; what already plays into it stays there.
        m_castOutput = outputs.at(pick).id;
        for (const auto &s : m_session->streams(kServerTimeoutMs))
            if (s.output == m_castOutput)
                m_keptStreams.insert(s.index);
        return;
    }
    if (pick >= 0)
        return;  // the virtual cable is the default already: its own monitor is captured

    // A name no output has: an output of the cast's name that no record speaks of is left alone.
    QStringList taken;
    for (const auto &o : outputs)
        taken << o.id;
    const QString id = audiorules::freeCastOutputId(taken);
    QSettings record(restoreRecordPath(), QSettings::IniFormat);
    // Noted before it is made: a crash in between still leads to its removal.
    record.setValue(QStringLiteral("device"), m_device);
    record.setValue(QStringLiteral("castOutput"), id);
    record.remove(QStringLiteral("castModule"));
    syncSettings(record, kRecordWhat);
    m_castModule = m_session->createNullOutput(id, QString::fromLatin1(audiorules::kCastOutputDescription), m_device,
                                               kServerTimeoutMs);
    if (m_castModule >= 0)
        m_castOutput = m_session->nullOutputOf(m_castModule, kServerTimeoutMs);
    if (m_castOutput.isEmpty() || !audiorules::isCastOutputId(m_castOutput)) {
        QLOG_DEBUG() << "AudioRecorder: no output could be made for the cast:" << m_session->lastError()
                     << "; the default output's own sound is captured";
        if (m_castModule >= 0 && !m_castOutput.isEmpty())
            m_session->removeNullOutput(m_castOutput, m_castModule, kServerTimeoutMs);
        m_castOutput.clear();
        m_castModule = -1;
        record.remove(QStringLiteral("castOutput"));
    } else {
        QLOG_DEBUG() << "AudioRecorder: cast output" << m_castOutput << "made";
        record.setValue(QStringLiteral("castOutput"), m_castOutput);
        record.setValue(QStringLiteral("castModule"), m_castModule);
    }
    syncSettings(record, kRecordWhat);
}

bool AudioRecorder::moveStreams(const QString &from, const QString &to)
{
    return moveAllStreams(*m_session, from, to, m_keptStreams);
}

bool AudioRecorder::route(bool toCast)
{
    if (m_castOutput.isEmpty())
        return true;
    const QString &from = toCast ? m_device : m_castOutput;
    const QString &to = toCast ? m_castOutput : m_device;
    if (toCast) {
        QSettings record(restoreRecordPath(), QSettings::IniFormat);
        if (!record.value(QStringLiteral("defaultChanged")).toBool()) {
            // Noted before the change: a crash in between must still lead back to the old default.
            record.setValue(QStringLiteral("defaultChanged"), true);
            syncSettings(record, kRecordWhat);
        }
    }
    // The default first: a stream moved to the default output stays free to follow the default
    // later, where one moved elsewhere would be held there.
    QLOG_DEBUG() << "set Audio output device name is " << to;
    bool ok = m_session->setDefaultOutput(to, kServerTimeoutMs);
    m_routed = toCast;
    m_seenStreamChanges = m_session->streamChanges();
    ok = moveStreams(from, to) && ok;
    if (!toCast && !m_keptStreams.isEmpty()) {
        // The server lets a stream that was on the new default output follow the default from
        // then on; what played into the virtual cable before the cast is put back there, and held
        // there. Moved even where it is still listed on the cable: a server may carry out the
        // change of default a moment later (PipeWire's session manager does) and take the stream
        // along then, unless it was moved to the cable by name.
        for (const auto &st : m_session->streams(kServerTimeoutMs))
            if (m_keptStreams.contains(st.index))
                m_session->moveStream(st.index, m_castOutput, kServerTimeoutMs);
    }
    return ok;
}

bool AudioRecorder::followSoundSetting()
{
    const int v = getSoundEnable();
    const int mute = v != m_lastSoundSetting ? m_session->isMuted(m_device, kServerTimeoutMs) : -1;
    const audiorules::SoundStep step = audiorules::soundSetting(v, m_lastSoundSetting, mute, m_muteAllowed);
    // Moved before the mute when the sound goes to the receiver, after the unmute when it comes
    // back: the streams are never on a muted output, nor heard twice.
    if (step.changed && v == 1)
        route(true);
    if (step.setMute) {
        m_session->setMuted(m_device, step.mute, kServerTimeoutMs);
        QLOG_DEBUG() << "SetMute false";
    }
    if (step.changed && v != 1)
        route(false);
    // A stream that starts on the previous default (a program that names its output) follows the
    // others to the cast output.
    if (m_routed && m_session->streamChanges() != m_seenStreamChanges) {
        m_seenStreamChanges = m_session->streamChanges();
        moveStreams(m_device, m_castOutput);
    }
    return step.deliver;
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
    // The server reports new streams from now on; one that a program started on the previous
    // default since the streams were moved would otherwise be missed.
    if (m_routed) {
        m_seenStreamChanges = m_session->streamChanges();
        moveStreams(m_device, m_castOutput);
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
    uint64_t lastPacketMs = platform::monotonicMs();
    bool ended = false;
    // One packet of 10 ms to the consumer, if it goes; false when the consumer ends the capture.
    auto handOn = [&](const float *chunk, int frames) {
        const size_t packetSamples = size_t(frames) * size_t(pendingChannels);
        const bool deliver = followSoundSetting();
        // While a stream plays every packet goes, zeros included: a program that plays
        // silence is heard as silence. With none playing the loopback still runs for a
        // moment after the last sound and delivers exact zeros; after a short hang-over they
        // are not sent, as a capture that only sees played sound would send nothing.
        const bool silent = audiorules::isDigitalSilence(chunk, packetSamples);
        const bool playing = m_session->playingStreams() > 0;
        if (!deliver || !m_callback || !audiorules::passPacket(silent, playing, silentRun, kSilenceHangoverPackets))
            return true;
        CapturePacket described;
        described.bytes = 32 * pendingChannels * frames / 8;
        described.sampleRate = pendingRate;
        described.channels = pendingChannels;
        m_latestPacket.publish(described);
        return m_callback(m_userData, reinterpret_cast<const uint8_t *>(chunk), described.bytes, pendingRate,
                          pendingChannels)
               >= 0;
    };
    std::vector<float> zeros;
    while (!m_stopRequested && !ended) {
        // After the last sound the hang-over's silence is owed to the encoder; a server that
        // stops delivering as soon as nothing plays (PipeWire) gets a short wait only.
        const bool owesHangover = silentRun < kSilenceHangoverPackets && pendingRate > 0 && m_lastSoundSetting != 0;
        const int r = m_session->readLoopback(packet, owesHangover ? kHangoverWaitMs : kReadWaitMs);
        if (r < 0) {
            QLOG_DEBUG() << "AudioRecorder: loopback capture ended:" << m_session->lastError();
            break;
        }
        if (m_stopRequested)
            continue;
        if (r == 0) {
            // No packet while nothing plays (or the streams changed): the option and new streams
            // are still followed.
            followSoundSetting();
            // The capture fell quiet with nothing playing before the hang-over was through: it
            // is completed with silence, so the end of the sound leaves the encoder now.
            if (owesHangover && m_session->playingStreams() == 0
                && platform::monotonicMs() - lastPacketMs >= uint64_t(kHangoverWaitMs)) {
                const int frames = std::max(pendingRate / 100, 1);
                const size_t packetSamples = size_t(frames) * size_t(pendingChannels);
                // The sound's last piece, shorter than a packet, first: filled up with silence.
                if (pending.size() > pendingStart) {
                    zeros.assign(pending.begin() + long(pendingStart), pending.end());
                    zeros.resize(packetSamples, 0.0f);
                    ended = !handOn(zeros.data(), frames);
                }
                zeros.assign(packetSamples, 0.0f);
                while (silentRun < kSilenceHangoverPackets && !ended) {
                    const int before = silentRun;
                    ended = !handOn(zeros.data(), frames);
                    if (silentRun == before)
                        break;  // not handed on (the option is 0): nothing more is owed
                }
                pending.clear();
                pendingStart = 0;
            }
            continue;
        }
        lastPacketMs = platform::monotonicMs();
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
            if (!handOn(chunk, frames)) {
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
    if (m_routed) {
        restored = route(false) && restored;
    }
    if (!m_device.isEmpty() && m_savedMute >= 0) {
        const int now = m_session->isMuted(m_device, kServerTimeoutMs);
        if (now >= 0 && now != m_savedMute)
            restored = m_session->setMuted(m_device, m_savedMute == 1, kServerTimeoutMs) && restored;
    }
    if (m_castModule >= 0) {
        // A stream that a program started on the cast output by name goes back as well.
        restored = moveStreams(m_castOutput, m_device) && restored;
        restored = m_session->removeNullOutput(m_castOutput, m_castModule, kServerTimeoutMs) && restored;
    }
    if (restored)
        QFile::remove(restoreRecordPath());
}
