/*
 * Serves a display driver's control requests over a Unix packet socket and puts the frames in a
 * shared memory section. start() claims an interface path and opens the listening, signal and
 * timer descriptors; run() then handles everything from one poll loop. A wait request is parked in
 * its Client until tick() draws a frame and answers it, unless a frame that client has not had yet
 * is there already. The clients' plugged flags together decide whether the timer runs and the
 * monitor is declared. Commands from standard input change the same state, and stats() reports the
 * counters.
 */
#include "vmonstandin.h"
#include "picture.h"

#include "platform/vdisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace vd = platform::vdisplay;

namespace {
const char kInterfaceClass[] = "{6BECE1F8-DD56-48ED-864A-978523ADF9CC}";
// This name stays fixed while makeSection() gives the memory object behind it a new name each
// time; publishSection() is handed both.
const char kSectionName[] = "Global\\{E41DE636-99CE-479D-9240-F0E11C65E02C}";

enum : uint32_t {
    kPlugIn = 0x222404,
    kWaitFrame = 0x222408,
    kReleaseFrame = 0x22240C,
    kPlugOut = 0x222410,
};
enum : uint32_t {
    kFlagFrame = 1u << 0,
    kFlagRelease = 1u << 2,
    kFlagNewSection = 1u << 5,
};
constexpr size_t kWaitAnswerSize = 44;
const uint32_t kErrorInvalidFunction = 1;
const uint32_t kErrorAccessDenied = 5;

// Flushed line by line, because stdout into a pipe is block buffered and a program waiting for
// "ready" or a command's reply would otherwise not see it.
void say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Writes the low byte first whatever the host's byte order: 99999, or 0x1869F, becomes 9F 86 01
// 00.
void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Finds out by connecting whether somebody listens at the path. A socket file whose owner died
// refuses the connection and so counts as free. A path too long for sun_path also gives false, and
// start() reports that case itself.
bool accepts(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

bool parseNumber(const std::string &text, unsigned long long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets a script write a control code in hex, such as 0x222408, as well as in decimal.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || !end || *end)
        return false;
    *out = v;
    return true;
}
}  // namespace

VmonStandin::VmonStandin(const Options &options) : m_options(options), m_monitor(new XMonitor)
{
}

VmonStandin::~VmonStandin()
{
    m_monitor.reset();
    for (auto &entry : m_clients)
        ::close(entry.first);
    dropSection();
    // Only the instance that holds the listening socket removes the files. One that gave up
    // because the path was served already must leave the other's socket, pid file and section name
    // in place.
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
        ::unlink((m_path + ".pid").c_str());
        ::unlink(vd::sectionNameFile(kSectionName).c_str());
    }
    if (m_timer >= 0)
        ::close(m_timer);
    if (m_signals >= 0)
        ::close(m_signals);
}

bool VmonStandin::start()
{
    if (m_options.width <= 0 || m_options.height <= 0 || m_options.width > 16384 || m_options.height > 16384) {
        std::fprintf(stderr, "vmon-standin: bad monitor size\n");
        return false;
    }
    // Number 0 is asked for here only to learn whether there is a folder at all; the number to
    // serve is chosen below.
    const std::string first = vd::interfacePath(kInterfaceClass, 0);
    if (first.empty()) {
        std::fprintf(stderr, "vmon-standin: no folder of this user's own to serve the device in\n");
        return false;
    }

    // A number asked for by the user is taken or refused, with no fallback to another one.
    if (m_options.index >= 0) {
        m_path = vd::interfacePath(kInterfaceClass, m_options.index);
        if (accepts(m_path)) {
            std::fprintf(stderr, "vmon-standin: %s is served already\n", m_path.c_str());
            return false;
        }
    } else {
        // Stops at the first path nobody answers on: with 0 and 1 served, 2 is taken.
        for (int i = 0; i < vd::kMaxInterfaces && m_path.empty(); ++i) {
            const std::string path = vd::interfacePath(kInterfaceClass, i);
            if (!accepts(path))
                m_path = path;
        }
        if (m_path.empty()) {
            std::fprintf(stderr, "vmon-standin: every interface number is taken\n");
            return false;
        }
    }

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "vmon-standin: socket path too long: %s\n", m_path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    ::unlink(m_path.c_str());  // a socket left by a stand-in that died
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // bind() creates the socket file with the umask applied, so 0077 keeps other users out from
    // the moment it exists. The umask belongs to the whole process and is put back at once.
    const mode_t old = ::umask(0077);
    const bool bound = m_listen >= 0 && ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    if (!bound || ::listen(m_listen, 16) != 0) {
        std::fprintf(stderr, "vmon-standin: cannot serve %s: %s\n", m_path.c_str(), std::strerror(errno));
        if (m_listen >= 0)
            ::close(m_listen);
        // Tells the destructor that the files at this path are not ours to remove.
        m_listen = -1;
        return false;
    }
    // The pid file is optional: if it cannot be opened, serving goes on without it. O_NOFOLLOW
    // makes the open fail on a symbolic link instead of truncating the file it points to.
    const int pidFd = ::open((m_path + ".pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (pidFd >= 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        (void)!::write(pidFd, pid.data(), pid.size());
        ::close(pidFd);
    }

    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Without the block, the default action would end the process before signalfd could report the
    // signal. Blocked, it becomes a readable descriptor, run() returns and the destructor can
    // clean up.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    m_signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);

    // Disarmed until a client plugs the monitor in (updateClock).
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);

    // The section is made at the first plug-in: there is one per user, as the driver has one.
    if (m_options.xrandr)
        m_monitor->removeLeftover();
    // Said only after listen() has succeeded, so whoever reads this line can connect straight
    // away.
    say("ready " + m_path);
    return true;
}

int VmonStandin::run()
{
    for (;;) {
        // Built anew on each pass because clients come and go. The first five slots keep fixed
        // positions, which the checks below rely on.
        std::vector<pollfd> fds;
        fds.push_back({m_listen, POLLIN, 0});
        fds.push_back({m_timer, POLLIN, 0});
        fds.push_back({m_signals, POLLIN, 0});
        // poll() skips a negative descriptor and reports nothing for it, so a closed script keeps
        // its slot and the numbering holds.
        fds.push_back({m_scriptOpen ? 0 : -1, POLLIN, 0});
        fds.push_back({m_monitor->connection(), POLLIN, 0});
        const size_t firstClient = fds.size();
        for (const auto &entry : m_clients)
            fds.push_back({entry.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[2].revents & POLLIN)
            return 0;
        // The session's X server is gone, and the monitor with it: nobody is left to serve.
        if ((fds[4].revents & (POLLIN | POLLHUP | POLLERR)) && !m_monitor->readConnection())
            return 0;
        if (fds[0].revents & POLLIN)
            acceptClient();
        if (fds[1].revents & POLLIN) {
            // The read makes the timer unreadable again. The count is ignored, so several periods
            // missed in a row still give one tick.
            uint64_t expirations = 0;
            (void)!::read(m_timer, &expirations, sizeof(expirations));
            tick();
        }
        if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
            readScript();
            // Without --exit-on-eof the end of the script only stops the commands, and clients are
            // served as before.
            if (!m_scriptOpen && m_options.exitOnEof)
                return 0;
            if (m_quit)
                return 0;
        }
        // Goes over the polled list and not m_clients, since readClient() may erase entries from
        // that map. Clients accepted in this pass are not in the list and get their turn in the
        // next one.
        for (size_t i = firstClient; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readClient(fds[i].fd);
        // A request made while serving a client may have found the connection closed.
        if (m_monitor->lost())
            return 0;
    }
}

void VmonStandin::acceptClient()
{
    // Takes all waiting connections; the listening socket is non-blocking, so accept4() fails once
    // none is left and ends the loop.
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!vd::isClientAllowed(fd)) {
            ::close(fd);
            continue;
        }
        // Connections refused by isClientAllowed() do not show up in the count.
        ++m_connections;
        Client c;
        c.fd = fd;
        m_clients[fd] = c;
    }
}

void VmonStandin::readClient(int fd)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    Client &c = it->second;
    vd::wire::Request req{};
    // The packet socket keeps message borders, so one recv() takes one request. Further requests
    // stay queued and make the next poll() return at once.
    const ssize_t n = ::recv(fd, &req, sizeof(req), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // This erases the Client that c refers to, so nothing may use c afterwards.
        dropClient(fd);
        return;
    }
    if (n != ssize_t(sizeof(req)))
        return;
    switch (req.kind) {
    case vd::wire::kProbe:
        answer(fd, req.id, vd::kErrorSuccess, nullptr, 0);
        break;
    case vd::wire::kOpen:
        ++m_opens;
        // Opening again while refuse-open is on also takes away an access granted earlier.
        c.opened = !m_refuseOpen;
        answer(fd, req.id, c.opened ? vd::kErrorSuccess : kErrorAccessDenied, nullptr, 0);
        break;
    case vd::wire::kControl:
        if (!c.opened)
            answer(fd, req.id, kErrorAccessDenied, nullptr, 0);
        else
            handleControl(c, req.id, req.code);
        break;
    case vd::wire::kCancel:
        ++m_cancels;
        // A cancel that comes after its wait was answered matches nothing and is only counted. The
        // cancel itself gets no answer; the id is kept for the late mode in handleControl().
        if (c.pendingWait == req.id) {
            c.pendingWait = 0;
            c.cancelledWait = req.id;
        }
        break;
    default:
        break;
    }
}

void VmonStandin::dropClient(int fd)
{
    ::close(fd);
    m_clients.erase(fd);
    // Must follow the erase: if this was the last plugged client, the clock stops and the monitor
    // goes. The section is kept, and plugouts in the stats does not count this case.
    updateMonitor();
}

// Sends the header and only the payload bytes in use. The length must fit the payload array, which
// is not checked here. MSG_DONTWAIT keeps a client that does not read from stalling the loop for
// the others.
void VmonStandin::answer(int fd, uint32_t id, uint32_t status, const void *payload, size_t length)
{
    vd::wire::Answer a{};
    a.id = id;
    a.status = status;
    a.length = uint32_t(length);
    if (payload && length)
        std::memcpy(a.payload, payload, length);
    ::send(fd, &a, vd::wire::kAnswerHeader + length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void VmonStandin::handleControl(Client &c, uint32_t id, uint32_t code)
{
    auto failure = m_failures.find(code);
    if (failure != m_failures.end()) {
        // A positive count runs down and the entry goes at zero: after "fail 0x222408 2" two waits
        // fail and the third is served. A count of -1 never reaches the decrement and lasts until
        // "fail off".
        if (failure->second > 0 && --failure->second == 0)
            m_failures.erase(failure);
        if (code == kWaitFrame)
            ++m_waits;
        answer(c.fd, id, vd::kErrorGenFailure, nullptr, 0);
        return;
    }
    switch (code) {
    case kPlugIn:
        answer(c.fd, id, plugIn(c) ? vd::kErrorSuccess : vd::kErrorGenFailure, nullptr, 0);
        break;
    case kPlugOut:
        plugOut(c);
        answer(c.fd, id, vd::kErrorSuccess, nullptr, 0);
        break;
    case kReleaseFrame:
        ++m_releases;
        c.awaitingRelease = false;
        answer(c.fd, id, vd::kErrorSuccess, nullptr, 0);
        break;
    case kWaitFrame:
        ++m_waits;
        // The last frame was sent with the release flag and no release came before this wait.
        // Clearing the mark counts each omission once.
        if (c.awaitingRelease) {
            ++m_missingRelease;
            c.awaitingRelease = false;
        }
        // The answer to the old id goes out before the new wait is parked, with a size of 99999 by
        // 99999 that matches no section.
        if (m_late && c.cancelledWait) {
            // What a driver that finished the frame just as it was cancelled would send.
            uint8_t bogus[kWaitAnswerSize] = {};
            put32(bogus + 0, kFlagFrame | kFlagNewSection);
            put32(bogus + 8, 99999);
            put32(bogus + 12, 99999);
            answer(c.fd, c.cancelledWait, vd::kErrorSuccess, bogus, sizeof(bogus));
        }
        // Cleared whether late is on or not, so one cancel leads to one late answer at most.
        c.cancelledWait = 0;
        // Zero stands for no parked wait, so request ids have to be non-zero.
        c.pendingWait = id;
        // A frame made since this client's last one is handed out at once.
        if (c.plugged && !m_hold && m_frame != 0 && c.lastFrame != m_frame)
            answerWait(c);
        break;
    default:
        answer(c.fd, id, kErrorInvalidFunction, nullptr, 0);
        break;
    }
}

// Needs a parked wait. The payload holds flags at byte 0, width at 8, height at 12, pitch at 16
// and the frame number at 20; the other bytes stay zero.
void VmonStandin::answerWait(Client &c)
{
    uint8_t payload[kWaitAnswerSize] = {};
    uint32_t flags = 0;
    // With noframe on, the section is not marked as seen either, so the new-section flag still
    // comes with the first real frame.
    if (!m_noFrame) {
        flags |= kFlagFrame;
        // Each client is told of a new section once, with its first frame after the generation
        // changed.
        if (c.seenSection != m_sectionGeneration) {
            flags |= kFlagNewSection;
            c.seenSection = m_sectionGeneration;
        }
        if (m_release) {
            flags |= kFlagRelease;
            c.awaitingRelease = true;
        }
    }
    put32(payload + 0, flags);
    put32(payload + 8, uint32_t(m_sectionWidth));
    // With undersize on, a section of 1080 rows is announced as 2160, more than it holds.
    put32(payload + 12, uint32_t(m_undersize ? m_sectionHeight * 2 : m_sectionHeight));
    // In mode 1 the client is told 0 although the rows are padded as layoutPitch() says.
    put32(payload + 16, m_pitchMode == 1 ? 0u : uint32_t(layoutPitch()));
    put32(payload + 20, m_frame);
    answer(c.fd, c.pendingWait, vd::kErrorSuccess, payload, sizeof(payload));
    c.pendingWait = 0;
    // Lets handleControl() see whether a newer frame exists: a client last given frame 5 gets
    // frame 7 at once, while one that had 7 waits for the next tick.
    c.lastFrame = m_frame;
    ++m_answered;
}

void VmonStandin::tick()
{
    // A frame is drawn only for a client that asks for one: until it asks again the client is
    // reading the section, and the picture stays as it was handed out.
    bool asked = false;
    for (const auto &entry : m_clients)
        asked = asked || (entry.second.plugged && entry.second.pendingWait);
    // While hold is on the waits stay parked; the timer keeps running, so the first tick after
    // hold ends answers them.
    if (!asked || m_hold)
        return;
    // One drawing serves every waiting client, and it has to be finished before the first of them
    // is answered.
    renderFrame();
    for (auto &entry : m_clients) {
        Client &c = entry.second;
        if (c.plugged && c.pendingWait)
            answerWait(c);
    }
}

bool VmonStandin::plugIn(Client &c)
{
    // Plugging in twice counts once and still succeeds.
    if (!c.plugged) {
        c.plugged = true;
        ++m_plugIns;
    }
    // The section outlives plug-outs and is shared by all clients, so only a missing one is made.
    if (!m_section && !makeSection()) {
        std::fprintf(stderr, "vmon-standin: cannot create the section: %s\n", std::strerror(errno));
        c.plugged = false;
        return false;
    }
    updateMonitor();
    return true;
}

// Succeeds for a client that is not plugged in too, without counting it.
void VmonStandin::plugOut(Client &c)
{
    if (c.plugged) {
        c.plugged = false;
        ++m_plugOuts;
    }
    updateMonitor();
}

bool VmonStandin::anyPlugged() const
{
    for (const auto &entry : m_clients)
        if (entry.second.plugged)
            return true;
    return false;
}

void VmonStandin::updateClock()
{
    const bool wanted = anyPlugged();
    // Setting the timer restarts its period, so a second client plugging in must not do it, or the
    // first one's next frame would be put off.
    if (wanted == m_clockRunning && m_clockIntervalMs == m_options.intervalMs)
        return;
    // Left all zero, this disarms the timer.
    itimerspec period{};
    if (wanted) {
        // The nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns. An
        // interval of 0 would disarm the timer, which is why the option and the command both
        // refuse it.
        period.it_interval.tv_sec = time_t(m_options.intervalMs / 1000);
        period.it_interval.tv_nsec = long(m_options.intervalMs % 1000) * 1000000L;
        period.it_value = period.it_interval;
    }
    ::timerfd_settime(m_timer, 0, &period, nullptr);
    m_clockRunning = wanted;
    m_clockIntervalMs = m_options.intervalMs;
}

// To be called after any change to a plugged flag. It compares what is wanted with what is
// declared, so repeated calls do no harm.
void VmonStandin::updateMonitor()
{
    updateClock();
    const bool wanted = anyPlugged();
    if (wanted && m_options.xrandr && !m_monitor->declared()) {
        if (m_monitor->declare(m_options.width, m_options.height, m_options.placed, m_options.x, m_options.y))
            say("monitor " + std::string(m_monitor->capturable() ? "screen" : "synthetic"));
        else
            say("monitor none");
    } else if (!wanted && m_monitor->declared()) {
        m_monitor->remove();
        say("monitor removed");
    }
}

size_t VmonStandin::layoutPitch() const
{
    const size_t tight = size_t(m_options.width) * 4;
    switch (m_pitchMode) {
    case 1:
        // Rounds the row up to a multiple of 16 pixels: 1366 pixels become 1376, or 5504 bytes in
        // place of 5464.
        return (size_t(m_options.width) + 15) / 16 * 16 * 4;
    case 2:
        // A later "size" may need longer rows than the pitch set before: 6000 bytes suit a width
        // of 1280, but 1920 needs 7680, so the tight pitch wins.
        return m_explicitPitch >= tight ? m_explicitPitch : tight;
    default:
        return tight;
    }
}

bool VmonStandin::makeSection()
{
    // Comes before m_sectionName is replaced, as the old object is unlinked by that name. If a
    // later step fails there is no section at all, and the next plug-in tries again.
    dropSection();
    const size_t pitch = layoutPitch();
    const size_t size = pitch * size_t(m_options.height);
    // A fresh random name each time: nobody else can have made it first, and a section is never
    // resized in place (see dropSection).
    m_sectionName = vd::newSectionObjectName(kSectionName);
    if (m_sectionName.empty())
        return false;
    const int fd = ::shm_open(m_sectionName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A new object has length zero, and touching the mapping beyond its end would raise SIGBUS.
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        ::shm_unlink(m_sectionName.c_str());
        return false;
    }
    void *view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        ::shm_unlink(m_sectionName.c_str());
        return false;
    }
    // Published only once the object has its full size and is mapped. The members are set after
    // this last step that can fail, so each failure path undoes just its local work.
    if (!vd::publishSection(kSectionName, m_sectionName)) {
        ::munmap(view, size);
        ::close(fd);
        ::shm_unlink(m_sectionName.c_str());
        return false;
    }
    m_sectionFd = fd;
    m_section = static_cast<uint8_t *>(view);
    m_sectionSize = size;
    m_sectionWidth = m_options.width;
    m_sectionHeight = m_options.height;
    // Makes answerWait() send the new-section flag to each client again.
    ++m_sectionGeneration;
    // A reader that maps the new section before the next frame sees the current picture.
    if (m_frame)
        picture::render(m_section, m_sectionWidth, m_sectionHeight, pitch, m_frame);
    return true;
}

void VmonStandin::dropSection()
{
    if (!m_section)
        return;
    // Readers keep their views of the old object; it goes away with the last of them. It is
    // never shrunk in place, which would fault a reader.
    ::munmap(m_section, m_sectionSize);
    ::close(m_sectionFd);
    ::shm_unlink(m_sectionName.c_str());
    // The null pointer makes a second call do nothing and lets plugIn() see that a section is
    // needed.
    m_section = nullptr;
    m_sectionFd = -1;
    m_sectionSize = 0;
}

void VmonStandin::renderFrame()
{
    ++m_frame;
    // Zero means that no frame exists yet, so the counter skips it when it wraps around.
    if (m_frame == 0)
        ++m_frame;
    if (!m_section)
        return;
    // Fits the section because the commands that change width or pitch rebuild it at once; if that
    // fails, m_section is null and the check above returns.
    const size_t pitch = layoutPitch();
    // The screen is copied only if the monitor's rectangle has exactly the section's size. On a
    // mismatch or a failed capture the drawn picture takes its place.
    if (m_monitor->capturable() && m_monitor->rect().width() == m_sectionWidth
        && m_monitor->rect().height() == m_sectionHeight && m_monitor->capture(m_section, pitch))
        return;
    picture::render(m_section, m_sectionWidth, m_sectionHeight, pitch, m_frame);
}

void VmonStandin::readScript()
{
    char buf[1024];
    // Read once per poll() result, since a second read could block on an empty standard input.
    const ssize_t n = ::read(0, buf, sizeof(buf));
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_scriptOpen = false;
        return;
    }
    m_scriptBuffer.append(buf, size_t(n));
    size_t nl;
    // One read may bring several lines or part of one; an unfinished line stays in the buffer
    // until its newline arrives.
    while ((nl = m_scriptBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_scriptBuffer.substr(0, nl);
        m_scriptBuffer.erase(0, nl + 1);
        if (!line.empty())
            say(command(line));
    }
    // Keeps input without newlines from growing the buffer without bound.
    if (m_scriptBuffer.size() > 4096)
        m_scriptBuffer.clear();
}

// Runs one command and returns its one-line reply. Words after the third are ignored.
std::string VmonStandin::command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    // Anything but on or off leaves the flag as it was.
    auto onOff = [&](bool *flag) {
        if (a != "on" && a != "off")
            return std::string("error ") + verb + " wants on or off";
        *flag = a == "on";
        return "ok " + verb;
    };
    unsigned long long n = 0, m = 0;

    if (verb == "stats")
        return stats();
    if (verb == "quit") {
        // run() looks at this after readScript() returns, so the reply and any lines already
        // buffered are still dealt with.
        m_quit = true;
        return "ok quit";
    }
    if (verb == "fail") {
        if (a == "off") {
            m_failures.clear();
            return "ok fail";
        }
        if (!parseNumber(a, &n))
            return "error fail wants a control code";
        long long count = -1;
        if (!b.empty()) {
            if (!parseNumber(b, &m) || m == 0 || m > 1000000)
                return "error fail wants a count";
            count = (long long)m;
        }
        // Replaces a count set earlier for the same code.
        m_failures[uint32_t(n)] = int(count);
        return "ok fail";
    }
    if (verb == "refuse-open")
        return onOff(&m_refuseOpen);
    if (verb == "release")
        return onOff(&m_release);
    if (verb == "noframe")
        return onOff(&m_noFrame);
    if (verb == "hold")
        return onOff(&m_hold);
    if (verb == "undersize")
        return onOff(&m_undersize);
    if (verb == "late")
        return onOff(&m_late);
    if (verb == "pitch") {
        if (a == "tight")
            m_pitchMode = 0;
        else if (a == "zero")
            m_pitchMode = 1;
        else if (parseNumber(a, &n) && n >= size_t(m_options.width) * 4 && n <= 1u << 20) {
            m_pitchMode = 2;
            m_explicitPitch = size_t(n);
        } else
            return "error pitch wants tight, zero or a byte count of at least width x 4";
        // The pitch is part of the section's layout, so a new section is made even when no client
        // is plugged in.
        return makeSection() ? "ok pitch" : "error section";
    }
    if (verb == "size") {
        if (!parseNumber(a, &n) || !parseNumber(b, &m) || n == 0 || m == 0 || n > 16384 || m > 16384)
            return "error size wants width and height";
        m_options.width = int(n);
        m_options.height = int(m);
        // The declared monitor still has the old size. Once removed, updateMonitor() declares it
        // anew if a client is plugged in.
        if (m_monitor->declared()) {
            m_monitor->remove();
            updateMonitor();
        }
        return makeSection() ? "ok size" : "error section";
    }
    if (verb == "recreate")
        return makeSection() ? "ok recreate" : "error section";
    if (verb == "interval") {
        if (!parseNumber(a, &n) || n == 0 || n > 60000)
            return "error interval wants milliseconds";
        m_options.intervalMs = int(n);
        // Takes effect at once when the clock runs; otherwise the next plug-in uses it.
        updateClock();
        return "ok interval";
    }
    return "error unknown command " + verb;
}

// Here open counts clients whose latest open was granted, plugged is just 1 or 0, and section is
// the generation number, which also grows when a section is replaced.
std::string VmonStandin::stats() const
{
    int clients = 0;
    for (const auto &entry : m_clients)
        clients += entry.second.opened ? 1 : 0;
    std::ostringstream out;
    out << "stats connections=" << m_connections << " open=" << clients << " opens=" << m_opens
        << " plugins=" << m_plugIns << " plugouts=" << m_plugOuts << " plugged=" << (anyPlugged() ? 1 : 0)
        << " waits=" << m_waits << " answered=" << m_answered << " releases=" << m_releases << " cancels=" << m_cancels
        << " missing_release=" << m_missingRelease << " frame=" << m_frame
        << " monitor=" << (m_monitor->declared() ? "xrandr" : "none") << " section=" << m_sectionGeneration;
    return out.str();
}
