// One round of the extension race: a fresh process whose threads, released together, each open
// the capture connections a cast opens at its start (the pointer watch, the fast capture and the
// fast capture's availability probe) on display connections of their own, use them and close them.
// Exit status 0 when every connection opened and worked; a crash shows as a signal.
//   extensionrace_helper <threads> <opens per thread>

#include "platform/capture.h"
#include "platform/x11.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_ready{0};
std::atomic<bool> g_go{false};
std::atomic<int> g_failures{0};

void fail(const char *what, int thread)
{
    std::fprintf(stderr, "thread %d: %s failed\n", thread, what);
    ++g_failures;
}

void work(int thread, int opens)
{
    ++g_ready;
    // Spun, not slept: every thread leaves the barrier within the same few microseconds.
    while (!g_go.load(std::memory_order_acquire)) {
    }
    for (int i = 0; i < opens; ++i) {
        switch ((thread + i) % 3) {
        case 0: {
            platform::capture::PointerWatch watch;
            platform::capture::CursorImage cursor;
            bool shapeChanged = false;
            if (!watch.open() || !watch.read(&cursor, &shapeChanged))
                fail("pointer watch", thread);
            break;
        }
        case 1:
            if (!platform::capture::fastCaptureAvailable())
                fail("fast capture probe", thread);
            break;
        default: {
            platform::capture::FastCapture capture;
            if (!capture.open())
                fail("fast capture's open", thread);
            else if (capture.waitForChange(0) == platform::capture::FastCapture::WaitResult::Failed)
                fail("fast capture's wait", thread);
            break;
        }
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int threads = std::atoi(argv[1]);
    const int opens = std::atoi(argv[2]);
    // As the program does first thing; the extensions are left for the threads to set up.
    platform::x11::initThreads();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work, t, opens);
    while (g_ready.load() < threads)
        std::this_thread::yield();
    g_go.store(true, std::memory_order_release);
    for (std::thread &w : workers)
        w.join();
    return g_failures.load() == 0 ? 0 : 1;
}
