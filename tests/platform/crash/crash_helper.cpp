// Installs the crash handler, then dies the way argv[2] says; argv[1] is the dump folder ("-" for
// none). Prints the address it is about to touch, so the test can find it in the dump.
#include "platform/crash.h"

#include <QString>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/mman.h>

namespace {

volatile int g_depth = 0;

void touchProtectedPage()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::printf("address %p\n", page);
    std::fflush(stdout);
    *static_cast<volatile int *>(page) = 1;
}

int recurse(int n)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    g_depth = g_depth + 1;
    if (g_depth < 0)  // never: keeps the compiler from seeing an endless recursion
        return 0;
    return recurse(n + 1) + pad[0];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    platform::crash::install();
    if (std::strcmp(argv[1], "-") != 0 && !platform::crash::setDumpFolder(QString::fromLocal8Bit(argv[1])))
        return 3;
    const char *how = argv[2];
    if (!std::strcmp(how, "segv"))
        touchProtectedPage();
    else if (!std::strcmp(how, "bus"))
        std::raise(SIGBUS);
    else if (!std::strcmp(how, "fpe"))
        std::raise(SIGFPE);
    else if (!std::strcmp(how, "ill"))
        std::raise(SIGILL);
    else if (!std::strcmp(how, "abrt"))
        std::abort();
    else if (!std::strcmp(how, "overflow"))
        return recurse(0);
    else if (!std::strcmp(how, "thread")) {
        std::thread t([] {
            platform::crash::prepareThread();
            touchProtectedPage();
        });
        t.join();
    } else if (!std::strcmp(how, "thread-overflow")) {
        // A thread that never asked for an alternate stack still gets one.
        std::thread t([] { recurse(0); });
        t.join();
    } else if (!std::strcmp(how, "qthread-overflow")) {
        QThread *t = QThread::create([] { recurse(0); });
        t->start();
        t->wait();
    } else if (!std::strcmp(how, "two-threads")) {
        // Two threads fault at nearly the same moment: still one dump.
        std::thread a(touchProtectedPage);
        std::thread b(touchProtectedPage);
        a.join();
        b.join();
    }
    return 4;
}
