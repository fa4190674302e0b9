// vmon-standin: plays the virtual display driver on Linux. See README.

#include "vmonstandin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void usage()
{
    std::fputs("usage: vmon-standin [--index N] [--size WxH] [--position X,Y] [--interval MS]\n"
               "                    [--no-xrandr] [--exit-on-eof] [--version]\n",
               stderr);
}

bool number(const char *text, int *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // strtol returns LONG_MAX or LONG_MIN on overflow, so the range check also turns those down
    // without a look at errno. Text left after the digits, as in 12ms, fails on *end.
    if (!end || *end || v < 0 || v > 1000000)
        return false;
    *out = int(v);
    return true;
}
}  // namespace

int main(int argc, char **argv)
{
    VmonStandin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // usage text and exit code 2.
        const bool hasValue = i + 1 < argc;
        if (arg == "--version") {
            std::printf("%d\n", VMON_STANDIN_VERSION);
            return 0;
        } else if (arg == "--index" && hasValue) {
            if (!number(argv[++i], &options.index))
                return usage(), 2;
        } else if (arg == "--interval" && hasValue) {
            if (!number(argv[++i], &options.intervalMs) || options.intervalMs == 0)
                return usage(), 2;
        } else if (arg == "--size" && hasValue) {
            // 1280x720 fills width 1280 and height 720; the range is checked later, in start().
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2)
                return usage(), 2;
        } else if (arg == "--position" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &options.x, &options.y) != 2)
                return usage(), 2;
            options.placed = true;
        } else if (arg == "--no-xrandr") {
            options.xrandr = false;
        } else if (arg == "--exit-on-eof") {
            options.exitOnEof = true;
        } else {
            usage();
            return 2;
        }
    }
    VmonStandin standin(options);
    // Exit code 1 means that setup failed, or from run() that poll() did; 2 is kept for a bad
    // command line.
    if (!standin.start())
        return 1;
    return standin.run();
}
