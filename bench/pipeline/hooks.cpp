// The calls put in front of the real ones (see hooks.h). The executable exports them, so the
// shared libraries' own calls (libxcb waiting for an answer, Qt's socket writes) come here too;
// on any thread but the pipeline's they only pass the call on.
#include "hooks.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/convert_from_argb.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pipehooks {

namespace {
thread_local bool t_pipeline = false;
thread_local Phase t_phase = Idle;
thread_local int t_depth = 0;  // inside a counted call: what it calls is not counted again
thread_local Counters t_counters;
std::atomic<long> g_tid{0};
std::atomic<bool> g_missing{false};

template <typename F>
F real(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (!p) {
        g_missing = true;
        std::fprintf(stderr, "bench_pipeline: no real %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}
}  // namespace

void begin(Phase p)
{
    if (!t_pipeline) {
        // Each run starts a new pipeline thread; the newest is the one measured.
        t_pipeline = true;
        g_tid = long(syscall(SYS_gettid));
    }
    t_phase = p;
}

Phase phase()
{
    return t_phase;
}

Counters &counters()
{
    return t_counters;
}

long pipelineTid()
{
    return g_tid.load();
}

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

bool installed()
{
    return !g_missing.load();
}

}  // namespace pipehooks

using namespace pipehooks;

namespace {
bool counting(Phase p)
{
    return t_pipeline && t_phase == p && t_depth == 0;
}

struct CallDepth
{
    CallDepth() { ++t_depth; }
    ~CallDepth() { --t_depth; }
};
}  // namespace

extern "C" {

// The fast grabber asks the server to copy what changed into its shared pixmap.
int XCopyArea(Display *dpy, Drawable src, Drawable dst, GC gc, int sx, int sy, unsigned w, unsigned h, int dx, int dy)
{
    static const auto f =
        real<int (*)(Display *, Drawable, Drawable, GC, int, int, unsigned, unsigned, int, int)>("XCopyArea");
    if (counting(Grab) && t_counters.copyStartMs < 0)
        t_counters.copyStartMs = nowMs();
    return f(dpy, src, dst, gc, sx, sy, w, h, dx, dy);
}

// Asked while waiting (the pointer sends no event) and right after the copy, where its answer
// says the copy is done.
Bool XQueryPointer(Display *dpy, Window w, Window *root, Window *child, int *rx, int *ry, int *wx, int *wy,
                   unsigned *mask)
{
    static const auto f =
        real<Bool (*)(Display *, Window, Window *, Window *, int *, int *, int *, int *, unsigned *)>("XQueryPointer");
    const bool count = counting(Grab);
    CallDepth d;
    const Bool r = f(dpy, w, root, child, rx, ry, wx, wy, mask);
    if (count && t_counters.copyStartMs >= 0 && t_counters.copyEndMs < 0)
        t_counters.copyEndMs = nowMs();
    return r;
}

XFixesCursorImage *XFixesGetCursorImage(Display *dpy)
{
    static const auto f = real<XFixesCursorImage *(*)(Display *)>("XFixesGetCursorImage");
    const bool count = counting(Grab);
    const double t = count ? nowMs() : 0;
    CallDepth d;
    XFixesCursorImage *r = f(dpy);
    if (count)
        t_counters.shapeMs += nowMs() - t;
    return r;
}

// The change wait's sleep (inside a counted X call, libxcb's wait for an answer is not).
int poll(struct pollfd *fds, nfds_t n, int timeout)
{
    static const auto f = real<int (*)(struct pollfd *, nfds_t, int)>("poll");
    if (!counting(Grab))
        return f(fds, n, timeout);
    const double t = nowMs();
    const int r = f(fds, n, timeout);
    t_counters.asleepMs += nowMs() - t;
    return r;
}

int nanosleep(const struct timespec *req, struct timespec *rem)
{
    static const auto f = real<int (*)(const struct timespec *, struct timespec *)>("nanosleep");
    if (!counting(Idle))
        return f(req, rem);
    const double t = nowMs();
    const int r = f(req, rem);
    t_counters.napMs += nowMs() - t;
    return r;
}

ssize_t write(int fd, const void *buf, size_t n)
{
    static const auto f = real<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t r = f(fd, buf, n);
    if (counting(Idle)) {
        t_counters.lastWriteEndMs = nowMs();
        ++t_counters.writes;
    }
    return r;
}

// The loop asks for the capture size before every grab: the monitors and the root's size.
XRRMonitorInfo *XRRGetMonitors(Display *dpy, Window w, Bool active, int *count)
{
    static const auto f = real<XRRMonitorInfo *(*)(Display *, Window, Bool, int *)>("XRRGetMonitors");
    if (!counting(Idle))
        return f(dpy, w, active, count);
    const double t = nowMs();
    CallDepth d;
    XRRMonitorInfo *r = f(dpy, w, active, count);
    t_counters.askMs += nowMs() - t;
    return r;
}

Status XGetGeometry(Display *dpy, Drawable w, Window *root, int *x, int *y, unsigned *width, unsigned *height,
                    unsigned *border, unsigned *depth)
{
    static const auto f =
        real<Status (*)(Display *, Drawable, Window *, int *, int *, unsigned *, unsigned *, unsigned *, unsigned *)>(
            "XGetGeometry");
    if (!counting(Idle))
        return f(dpy, w, root, x, y, width, height, border, depth);
    const double t = nowMs();
    CallDepth d;
    const Status r = f(dpy, w, root, x, y, width, height, border, depth);
    t_counters.askMs += nowMs() - t;
    return r;
}

int avcodec_send_frame(AVCodecContext *ctx, const AVFrame *frame)
{
    static const auto f = real<int (*)(AVCodecContext *, const AVFrame *)>("avcodec_send_frame");
    if (!counting(Encode))
        return f(ctx, frame);
    const double t = nowMs(), c = threadCpuMs();
    CallDepth d;
    const int r = f(ctx, frame);
    t_counters.x264Ms += nowMs() - t;
    t_counters.x264CpuMs += threadCpuMs() - c;
    return r;
}

int avcodec_receive_packet(AVCodecContext *ctx, AVPacket *packet)
{
    static const auto f = real<int (*)(AVCodecContext *, AVPacket *)>("avcodec_receive_packet");
    if (!counting(Encode))
        return f(ctx, packet);
    const double t = nowMs(), c = threadCpuMs();
    CallDepth d;
    const int r = f(ctx, packet);
    t_counters.x264Ms += nowMs() - t;
    t_counters.x264CpuMs += threadCpuMs() - c;
    return r;
}

}  // extern "C"

namespace libyuv {
extern "C" int ARGBToI420(const uint8_t *src, int srcStride, uint8_t *y, int yStride, uint8_t *u, int uStride,
                          uint8_t *v, int vStride, int width, int height)
{
    static const auto f =
        real<int (*)(const uint8_t *, int, uint8_t *, int, uint8_t *, int, uint8_t *, int, int, int)>("ARGBToI420");
    if (!counting(Encode))
        return f(src, srcStride, y, yStride, u, uStride, v, vStride, width, height);
    const double t = nowMs(), c = threadCpuMs();
    CallDepth d;
    const int r = f(src, srcStride, y, yStride, u, uStride, v, vStride, width, height);
    t_counters.convertMs += nowMs() - t;
    t_counters.convertCpuMs += threadCpuMs() - c;
    return r;
}
}  // namespace libyuv
