#pragma once
// Where the pipeline thread's time goes, taken from inside the pipeline without changing it: this
// program puts its own versions of a few library calls in front of the real ones (the X requests
// of the fast grabber and the loop's screen-size questions, libyuv's conversion, libavcodec's encode calls, the socket writes and the
// pacing sleep), and each adds its wall and CPU time to the calling thread's counters before
// returning the real call's result. Threads that never call begin() count nothing.
namespace pipehooks {

enum Phase { Idle, Grab, Encode };

struct Counters
{
    // Inside grab().
    double grabStartMs = 0;
    double copyStartMs = -1;  // the server is asked to copy the changed area
    double copyEndMs = -1;    // the answer after the copy: the picture is in shared memory
    double asleepMs = 0;      // blocked waiting for the change (the wait's poll)
    double shapeMs = 0;       // reading a new pointer shape
    // Inside encode().
    double convertMs = 0, convertCpuMs = 0;  // libyuv BGRA -> I420
    double x264Ms = 0, x264CpuMs = 0;        // avcodec_send_frame + avcodec_receive_packet
    // Between the phases, on the pipeline thread.
    double lastWriteEndMs = -1;  // the end of the last socket write
    double napMs = 0;            // paced: asleep between frames
    double askMs = 0;            // asking the server for the screen's size between frames
    int writes = 0;              // socket writes (and other writes) between frames
};

// Marks the calling thread as the pipeline thread (once) and sets what it is doing now.
void begin(Phase phase);
Phase phase();
// The calling thread's counters (zeroed by the caller as it sees fit).
Counters &counters();
// The kernel's id of the newest thread that called begin(); 0 before.
long pipelineTid();

double nowMs();
double threadCpuMs();

// False when a real call could not be found (the counters then stay empty).
bool installed();

}  // namespace pipehooks
