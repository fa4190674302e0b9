// The audio stream's costs: CPU per second of captured sound (resampling, framing and AAC-ELD
// encoding) beside the bare encoder doing the same frames in the same run, both warmed up; and,
// where a sound server is reachable, the latency from a tone's onset in the output to the first
// datagram that decodes to it, beside a control measured in the same run: a plain recorder of the
// same monitor (10 ms fragments, as the capture uses) noticing the tone. p50, p90 and p99 over
// each of five rounds of 12 onsets; the target on the median of the rounds, with their range. The
// codec's own algorithmic delay is 16.3 ms at these settings.
//   bench_audio [--latency]   (--latency: the onsets only)
#include "mirror/audio/aacencoder.h"
#include "mirror/audio/desktop_audio.h"

#include "bench/common/measure.h"

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Enters the report as printed text only: it is neither subtracted from a measured latency nor
// used in the verdict.
constexpr double kCodecDelayMs = 16.3;

// Counts the CPU of the calling thread alone, so the work to be measured must run on the thread
// that takes both readings. Time spent asleep or in other threads does not show.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// A monotonic clock shared by the playing, receiving and control threads, so their times can be
// subtracted from each other and a change of the wall clock cannot bend a latency.
int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Something like music: three tones moving in pitch, with a little noise.
std::vector<float> programme(int rate, double seconds)
{
    const int frames = int(rate * seconds);
    std::vector<float> out(size_t(frames) * 2);
    // The fixed seed gives the same noise on each run, so costs are compared on the same signal.
    // The unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits give a value in [0, 1), which becomes noise within +-0.01. With the
        // tones' 0.2 + 0.15 + 0.1 the peak stays below 0.47, so the signal does not clip.
        const double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.02;
        const double v = 0.2 * std::sin(2 * M_PI * (220 + 30 * std::sin(t)) * t) + 0.15 * std::sin(2 * M_PI * 660 * t)
                         + 0.1 * std::sin(2 * M_PI * (1800 + 200 * std::sin(3 * t)) * t) + noise;
        out[size_t(i) * 2] = float(v);
        out[size_t(i) * 2 + 1] = float(v * 0.9);
    }
    return out;
}

// CPU ms per second of sound through the whole encode path, fed in 10 ms packets.
double pathCost(int rate, double seconds)
{
    // Made before the clock is read, so that generating the sound is not charged to the encoder.
    const std::vector<float> pcm = programme(rate, seconds);
    AacEncoderState *s = aacEncoderCreate();
    if (!s)
        return -1;
    std::vector<uint8_t> out(65536);
    // 480 frames at 48 kHz and 441 at 44.1 kHz. The loop takes whole packets only and drops a
    // shorter tail.
    const int packet = rate / 100;
    const double start = threadCpuMs();
    for (size_t f = 0; f + size_t(packet) <= pcm.size() / 2; f += size_t(packet)) {
        int outLen = 0;
        // The length is in bytes: two channels of 4-byte floats make 8 bytes a frame, so 480
        // frames are 3840 bytes.
        aacEncoderEncode(s, reinterpret_cast<const uint8_t *>(pcm.data() + f * 2), packet * 8, out.data(), &outLen,
                         rate, 2);
    }
    const double cost = threadCpuMs() - start;
    aacEncoderFree(s);
    return cost / seconds;
}

// The bare encoder with the same settings, fed 16-bit frames at 44.1 kHz directly.
double bareEncoderCost(double seconds)
{
    const std::vector<float> pcm = programme(44100, seconds);
    std::vector<int16_t> s16(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        s16[i] = int16_t(std::lround(std::clamp(pcm[i], -1.0f, 1.0f) * 32767));
    HANDLE_AACENCODER h = nullptr;
    aacEncOpen(&h, 0, 2);
    aacEncoder_SetParam(h, AACENC_AOT, AOT_ER_AAC_ELD);
    aacEncoder_SetParam(h, AACENC_SAMPLERATE, 44100);
    aacEncoder_SetParam(h, AACENC_CHANNELMODE, MODE_2);
    // Fixes the frame at 480 samples per channel; the loop below must advance by the same number.
    aacEncoder_SetParam(h, AACENC_GRANULE_LENGTH, 480);
    aacEncoder_SetParam(h, AACENC_SBR_MODE, 0);
    aacEncoder_SetParam(h, AACENC_BITRATE, 192000);
    aacEncoder_SetParam(h, AACENC_AFTERBURNER, 1);
    aacEncoder_SetParam(h, AACENC_TRANSMUX, TT_MP4_RAW);
    // A call without buffers makes the library apply the parameters set above. It comes after the
    // last of them and before the clock starts, so the set-up is not measured.
    aacEncEncode(h, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> buf(8192);
    const double start = threadCpuMs();
    for (size_t f = 0; f + 480 <= s16.size() / 2; f += 480) {
        void *in = s16.data() + f * 2, *outp = buf.data();
        // Sizes here are in bytes while the argument below counts samples over both channels: 480
        // frames are 960 samples, or 1920 bytes.
        INT inId = IN_AUDIO_DATA, inSize = 960 * 2, inEl = 2, outId = OUT_BITSTREAM_DATA, outSize = INT(buf.size()),
            outEl = 1;
        AACENC_BufDesc ib{1, &in, &inId, &inSize, &inEl}, ob{1, &outp, &outId, &outSize, &outEl};
        AACENC_InArgs ia{960, 0};
        AACENC_OutArgs oa{};
        aacEncEncode(h, &ib, &ob, &ia, &oa);
    }
    const double cost = threadCpuMs() - start;
    aacEncClose(&h);
    return cost / seconds;
}

// One received datagram or recorded fragment: when it came and how strong each of the two test
// tones is in it. The strengths stay 0 for a datagram that did not decode, so it can never pass
// for a tone.
struct Arrival
{
    int64_t atUs;
    double freq1000;
    double freq1500;
};

// Power at a single frequency, found with a two-term recurrence instead of a full transform. A
// step of 2 reads the left channel of interleaved stereo. The result grows with n: a sine of
// amplitude 0.5 over 480 samples gives about 0.25 * 480 / 4 = 30, far above the 0.01 threshold
// used later. The rate is fixed at 44.1 kHz.
double goertzel(const int16_t *x, int n, int step, double freq)
{
    const double c = 2 * std::cos(2 * M_PI * freq / 44100);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = x[i * step] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / n;
}

struct Percentiles
{
    size_t n = 0;
    double p50 = NAN, p90 = NAN, p99 = NAN;
};

Percentiles percentiles(const std::vector<double> &v)
{
    Percentiles p;
    p.n = v.size();
    p.p50 = bench::percentile(v, 50);
    p.p90 = bench::percentile(v, 90);
    p.p99 = bench::percentile(v, 99);
    return p;
}

// Starts as not ok with NaN figures, which is what an early return hands back. The last member
// holds the differences taken onset by onset, not the difference of the other two.
struct LatencyRound
{
    bool ok = false;
    Percentiles ours, control, over;
};

// One round of tone onsets: bursts - 2 measured (the first two warm the path up).
LatencyRound latency(int bursts)
{
    // This thread plays the bursts and notes when each tone should sound, while one thread decodes
    // the datagrams and another reads the monitor. The matching is done after both have been
    // joined.
    LatencyRound round;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname then reads it back for
    // the sender below.
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    // Without a timeout the receiver could block in recv once the datagrams stop and never see the
    // done flag, and the join would hang.
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    // Guards the two arrival lists, each filled by its own thread. The onsets and their
    // frequencies are touched by this thread alone.
    std::mutex m;
    std::vector<Arrival> arrivals, controlArrivals;
    std::atomic<bool> done{false};
    std::thread rx([&] {
        HANDLE_AACDECODER dec = aacDecoder_Open(TT_MP4_RAW, 1);
        UCHAR asc[4] = {0xf8, 0xe8, 0x50, 0x00};
        UCHAR *conf = asc;
        UINT confLen = 4;
        // Raw frames carry no configuration of their own, so the decoder has to be given it before
        // the first frame.
        aacDecoder_ConfigRaw(dec, &conf, &confLen);
        uint8_t buf[4096];
        while (!done) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Covers a timeout (-1) as well as a datagram with nothing after its 12 leading bytes,
            // which are not part of what the decoder gets.
            if (n <= 12)
                continue;
            // Taken before decoding, so the decoder's own time does not count as latency.
            const int64_t at = nowUs();
            UCHAR *p = buf + 12;
            UINT size = UINT(n - 12), valid = size;
            INT_PCM pcm[4096];
            Arrival a{at, 0, 0};
            if (aacDecoder_Fill(dec, &p, &size, &valid) == AAC_DEC_OK
                && aacDecoder_DecodeFrame(dec, pcm, 4096, 0) == AAC_DEC_OK) {
                a.freq1000 = goertzel(pcm, 480, 2, 1000);
                a.freq1500 = goertzel(pcm, 480, 2, 1500);
            }
            std::lock_guard<std::mutex> l(m);
            arrivals.push_back(a);
        }
        aacDecoder_Close(dec);
    });

    // The control: a plain recorder of the same monitor, in 10 ms fragments.
    pa_sample_spec recSpec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr recAttr;
    // All bits set means "server's default" for each field; only the fragment size is then chosen:
    // 10 ms, or 441 frames of 4 bytes = 1764 bytes.
    std::memset(&recAttr, 0xff, sizeof recAttr);
    recAttr.fragsize = uint32_t(pa_usec_to_bytes(10000, &recSpec));
    int recErr = 0;
    pa_simple *rec = pa_simple_new(nullptr, "bench_audio", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "control", &recSpec,
                                   nullptr, &recAttr, &recErr);
    if (!rec)
        std::printf("latency: no control recorder (%s)\n", pa_strerror(recErr));
    std::thread control([&] {
        if (!rec)
            return;
        // As long as one fragment. The read returns once the chunk is full, so the time stamped
        // after it includes the wait for those 10 ms to fill.
        std::vector<int16_t> chunk(441 * 2);
        while (!done) {
            int err = 0;
            if (pa_simple_read(rec, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0)
                break;
            Arrival a{nowUs(), goertzel(chunk.data(), 441, 2, 1000), goertzel(chunk.data(), 441, 2, 1500)};
            std::lock_guard<std::mutex> l(m);
            controlArrivals.push_back(a);
        }
    });

    desktop_audio audio(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
    audio.startRecorder();
    // Lets the capture get going before the first burst is played.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 2};
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    // A short playback buffer makes the blocking writes below pace the loop at about the speed of
    // the sound.
    attr.tlength = uint32_t(pa_usec_to_bytes(10000, &spec));
    int err = 0;
    pa_simple *play =
        pa_simple_new(nullptr, "bench_audio", PA_STREAM_PLAYBACK, nullptr, "onsets", &spec, nullptr, &attr, &err);
    if (!play) {
        std::printf("latency: no playback stream (%s)\n", pa_strerror(err));
        // Both threads use locals of this function, so they must be told to end and be joined
        // before it returns.
        done = true;
        rx.join();
        control.join();
        if (rec)
            pa_simple_free(rec);
        close(fd);
        return round;
    }
    const int chunk = 220;  // 5 ms
    std::vector<float> buf(size_t(chunk) * 2);
    std::vector<int64_t> onsets;
    std::vector<double> freqs;
    long phase = 0;
    for (int burst = 0; burst < bursts; ++burst) {
        // Neighbouring bursts differ in pitch, so the tail of one cannot be taken for the start of
        // the next.
        const double freq = burst % 2 ? 1500 : 1000;
        for (int c = 0; c < 90; ++c) {  // 300 ms of silence, then 150 ms of tone
            const bool on = c >= 60;
            for (int i = 0; i < chunk; ++i) {
                const float v = on ? float(0.5 * std::sin(2 * M_PI * freq * double(phase + i) / 44100)) : 0.0f;
                buf[size_t(i) * 2] = buf[size_t(i) * 2 + 1] = v;
            }
            phase += chunk;
            pa_simple_write(play, buf.data(), buf.size() * sizeof(float), &err);
            if (c == 60) {
                // Asked right after the first tone chunk is written. With a latency of 15000 us
                // the chunk ends 15000 us from now; it lasts 4988 us, so the onset lies 10012 us
                // ahead.
                const pa_usec_t lat = pa_simple_get_latency(play, &err);
                // The latency covers everything written so far; the onset is one chunk before it ends.
                onsets.push_back(nowUs() + int64_t(lat) - int64_t(chunk) * 1000000 / 44100);
                freqs.push_back(freq);
            }
        }
    }
    // Waits until the last burst has been played; the pause after it leaves time for its datagrams
    // to arrive while the receiver still runs.
    pa_simple_drain(play, &err);
    pa_simple_free(play);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    audio.stopRecorder();
    done = true;
    rx.join();
    control.join();
    // Freed only after the join, as the control thread reads from it until then.
    if (rec)
        pa_simple_free(rec);
    close(fd);

    // The first arrival after an onset that carries the onset's tone.
    const auto firstTone = [&](const std::vector<Arrival> &from, size_t b, double threshold) {
        // The 50 ms before the onset allow for an error in the estimated time. Bursts start about
        // 450 ms apart, so the windows of two onsets do not overlap.
        const int64_t lo = onsets[b] - 50000, hi = onsets[b] + 300000;
        for (const Arrival &a : from) {
            if (a.atUs < lo || a.atUs > hi)
                continue;
            const double want = freqs[b] == 1000 ? a.freq1000 : a.freq1500;
            const double other = freqs[b] == 1000 ? a.freq1500 : a.freq1000;
            // The tone must be present and also ten times stronger than the other one, which rules
            // out broadband sound. Arrivals are stored in the order they came, so the first match
            // is the earliest.
            if (want > threshold && want > 10 * other)
                return double(a.atUs - onsets[b]) / 1000.0;
        }
        return double(NAN);
    };
    std::vector<double> ours, ctrl, over;
    std::lock_guard<std::mutex> l(m);
    for (size_t b = 2; b < onsets.size(); ++b) {
        const double o = firstTone(arrivals, b, 0.01);
        const double c = firstTone(controlArrivals, b, 0.01);
        if (!std::isnan(o))
            ours.push_back(o);
        if (!std::isnan(c))
            ctrl.push_back(c);
        // Only onsets seen on both sides are compared: 30 ms for ours and 12 ms for the control
        // give 18.
        if (!std::isnan(o) && !std::isnan(c))
            over.push_back(o - c);
    }
    round.ours = percentiles(ours);
    round.control = percentiles(ctrl);
    round.over = percentiles(over);
    // Three quarters of the measured onsets must be found on each side: with 14 bursts, 9 of 12.
    round.ok = round.ours.n >= size_t(bursts - 2) * 3 / 4 && round.control.n >= size_t(bursts - 2) * 3 / 4;
    return round;
}

// Rounds of onsets; the target on the median of the rounds' p50 above the control, with its range.
void latencyRounds(int rounds, int bursts)
{
    if (!getenv("PULSE_SERVER")) {
        std::printf("latency: skipped (no sound server; run inside the lab)\n");
        return;
    }
    std::printf("\nlatency from a tone's onset (ms), %d rounds of %d onsets: p50 / p90 / p99\n", rounds, bursts - 2);
    std::printf("%-6s | %-23s | %-23s | %-23s\n", "round", "control: plain recorder", "ours: first datagram",
                "ours minus control");
    std::vector<double> p50Over, p99Over, oursP50, controlP50;
    for (int i = 0; i < rounds; ++i) {
        const LatencyRound r = latency(bursts);
        const auto three = [](const Percentiles &p) {
            return QByteArray::number(p.p50, 'f', 1) + " / " + QByteArray::number(p.p90, 'f', 1) + " / "
                   + QByteArray::number(p.p99, 'f', 1);
        };
        std::printf("%-6d | %-23s | %-23s | %-23s%s\n", i + 1, three(r.control).constData(), three(r.ours).constData(),
                    three(r.over).constData(), r.ok ? "" : " (too few onsets seen)");
        // A round with too few onsets is printed but kept out of the medians.
        if (!r.ok)
            continue;
        // The difference of the two medians; the table's last column shows the median of the
        // per-onset differences, which can be slightly different.
        p50Over.push_back(r.ours.p50 - r.control.p50);
        p99Over.push_back(r.ours.p99 - r.control.p99);
        oursP50.push_back(r.ours.p50);
        controlP50.push_back(r.control.p50);
    }
    std::printf("%-48s %8.1f  (the floor of ours above the control)\n", "AAC-ELD algorithmic delay", kCodecDelayMs);
    const bench::Spread over = bench::spreadOf(p50Over), over99 = bench::spreadOf(p99Over);
    // With no usable round the target cannot hold, and the line below prints "no figure" in place
    // of a verdict.
    const bool held = over.rounds > 0 && over.median <= 12.0;
    std::printf("target onset -> decodable datagram p50 <= control + 12 ms: ours %.1f ms, control %.1f ms, "
                "ours - control %s: %s\n",
                bench::spreadOf(oursP50).median, bench::spreadOf(controlP50).median,
                bench::spreadText(over, " ms", 1).constData(), over.rounds ? bench::verdict(held) : "no figure");
    std::printf("(p99 above the control: %s)\n", bench::spreadText(over99, " ms", 1).constData());
    if (!held)
        std::printf("  where the time goes: codec delay %.1f ms; the rest is capture fragments, "
                    "resampling into 480-sample frames and the encoder thread's wake-up\n",
                    kCodecDelayMs);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // --latency: the onsets only (the client's benchmark runs that part from here).
    if (argc > 1 && qstrcmp(argv[1], "--latency") == 0) {
        // 14 bursts leave the 12 measured onsets of each round.
        latencyRounds(5, 14);
        return 0;
    }
    const double seconds = 20;
    // Warm-up of both sides (code pages, the encoder's tables), then the measured runs.
    bareEncoderCost(2);
    pathCost(44100, 2);
    // The reference for both ratios below, run in the same process and on the same thread as the
    // paths compared with it.
    const double bare = bareEncoderCost(seconds);
    const double path48 = pathCost(48000, seconds);
    const double path44 = pathCost(44100, seconds);
    std::printf("CPU per second of sound (ms, this thread)  cost   ratio to bare encoder\n");
    std::printf("%-36s %8.2f   %5.2f\n", "bare fdk encoder, 44.1 kHz s16 (ref)", bare, 1.0);
    std::printf("%-36s %8.2f   %5.2f\n", "whole path, 44.1 kHz float", path44, path44 / bare);
    std::printf("%-36s %8.2f   %5.2f\n", "whole path, 48 kHz float", path48, path48 / bare);
    // Milliseconds per second divided by 10 are percent: 5 ms/s is 0.5% of a core.
    std::printf("%-36s %7.2f%%\n", "share of one core at 48 kHz", path48 / 10.0);
    latencyRounds(5, 14);
    return 0;
}
