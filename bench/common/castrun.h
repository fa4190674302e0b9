#pragma once
// The whole client casting, measured beside ffmpeg doing the same job on the same screen:
//   ours: either the client program itself (NorvaltClient, started as a user starts it and driven
//         through its own window: the receiver found in the list, Connect, its PIN, Start casting;
//         see windowwalk.h), or the client's cast controller alone as bench/app starts it
//         (keep-alive, control session, video, audio, pointer and input channels) in a process of
//         its own; either casts the screen to the fake receiver (another process; the video port
//         is read by the bench's own recorder in that process, which notes when each frame's last
//         byte arrived);
//   ffmpeg: x11grab + libx264 with FFEncoder's settings and the same bits per frame, raw H.264
//         to a TCP socket read by the same kind of recorder.
// The picture: a painter process fills the whole screen with a moving texture 60 times a second
// and stamps a counter into a corner as black and white blocks, noting when each stamp was done
// by the server. Latency: from a change painted to the receiver holding a frame that shows it (or
// a later one): the frame's last byte received plus the time the frame takes to decode, each
// frame decoded afterwards by the same decoder on both sides. CPU: the process's (every thread)
// and the X server's over the window, less what the painting costs the server with nobody reading
// (measured before each round).
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class QProcess;

namespace castrun {

// The child processes of a run: returns their exit code, or -1 when argv names none.
// Call first thing in main().
int childMain(int argc, char **argv);

struct Options
{
    QString display;         // every process of the run draws on / reads this X display
    long xPid = 0;           // its server (0: its CPU is not measured)
    QSize screen;            // the primary monitor, at 0,0; the receiver asks for this size
    QString address;         // the receiver's loopback address
    int fps = 30;            // what the receiver asks for; ffmpeg's frame rate
    double warmupMs = 2000;  // start-up and the first key frame: not measured
    double windowMs = 5000;
    bool casting = true;  // false (ours only): connected (keep-alive up), not casting
    // What "ours" is. The program needs the lab's receiver side: discovery finds the receiver
    // only across the lab's link, so the receivers of both sides run there and address is the
    // receiver side's address.
    enum class Ours { CastController, Program };
    Ours ours = Ours::CastController;
};

struct Result
{
    bool ok = false;
    QString note;
    double cpuPerS = -1;     // ms of CPU per second, the process
    double xPerS = -1;       // the X server's for it, the painting taken out
    double rssMb = -1;       // median over the window
    double framesPerS = -1;  // frames the receiver got
    double kbitPerS = -1;
    std::vector<double> latency;  // ms, one per change painted in the window
    double mainThreadPerS = -1;   // ms of CPU per second, the process's first thread (the GUI thread)
    double mainThreadWakesPerS = -1;
    double total() const { return cpuPerS < 0 ? -1 : cpuPerS + (xPerS > 0 ? xPerS : 0); }
};

// The painter (60 Hz motion and the counter) on the options' display, for the rounds of a scene.
class Painter
{
public:
    explicit Painter(const Options &o);
    ~Painter();
    bool running() const { return pid > 0; }
    QString logPath() const { return log; }

private:
    long pid = 0;
    QString log;
    QProcess *painterProcess = nullptr;
};

// The X server's CPU per second with nobody reading the screen (the painter's cost, while it runs).
double serverRate(const Options &o, double ms = 1500);

// painter: null for a still screen (no latency is measured then). serverRate: the painter's cost
// to the server (ms per second), measured once per round for both sides.
Result runClient(const Options &o, const Painter *painter, double serverRate);
Result runFfmpeg(const Options &o, const Painter *painter, double serverRate, const QString &ffmpeg);

// A TCP socket listening on address:port, -1 (said on stderr) when it cannot bind.
int listenOn(const QString &address, int port);
// Reads n bytes; false at the end of the stream or on an error.
bool readFully(int fd, char *dst, size_t n);

// Where each frame of a raw H.264 stream begins: a slice whose first macroblock is 0 (x264's
// slices of one frame follow each other; parameter sets and SEI belong to the frame after them).
std::vector<size_t> frameStarts(const std::vector<unsigned char> &stream);

// An X server of a chosen size, started for a part of a benchmark and stopped with it.
// With a window manager, as a user's desktop has one (the program minimises its window while it
// casts, and its PIN dialog takes the keyboard).
class PrivateDisplay
{
public:
    bool start(QSize size, bool windowManager = false);
    void stop();
    ~PrivateDisplay() { stop(); }
    QString name;
    long pid = 0;

private:
    long m_managerPid = 0;
};

}  // namespace castrun
