/*
 * Talks to a display device served by another process: requests and answers travel over a local
 * socket, while shared data is read from a shared memory object. A client finds an interface path,
 * opens a Device on it with a handshake, and then sends controls whose answers are matched by id.
 * For the memory, a random object name is published in a file, which SectionView::open() reads and
 * checks before it maps the object. Both sides derive their paths from the user's private folder,
 * so they meet only if they agree on it.
 */
#include "platform/vdisplay.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/userscope.h"
#include "platform/x11.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace vdisplay {

namespace {

// The device's sockets and the section's published name live in the user's private folder: the
// runtime folder when only this user can enter it, else a folder of our own (see userscope.h).
std::string runtimeBase()
{
    return QFile::encodeName(currentUserScope().privateDir).toStdString();
}

// The peer at the other end of a local socket runs as this user.
bool peerIsUs(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    // These credentials are recorded by the kernel, not sent by the peer.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A socket path must fit in sun_path, so the class's first group names it.
std::string classTag(const std::string &interfaceClass)
{
    // "{ABCD1234-0000-...}" gives "abcd1234". Classes with the same first group therefore share a
    // path.
    std::string tag;
    for (char c : interfaceClass) {
        if (c == '{')
            continue;
        if (c == '-' || c == '}')
            break;
        tag += c;
    }
    return lower(tag.empty() ? std::string("device") : tag);
}

int connectTo(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte is needed for the closing zero. A longer path is refused, because cutting it would
    // name another socket.
    if (path.size() >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message borders, so one recv returns one whole message and no framing
    // is needed.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || !peerIsUs(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendRequest(int fd, uint32_t kind, uint32_t id, uint32_t code)
{
    const wire::Request req{kind, id, code};
    // With MSG_NOSIGNAL a closed peer gives an error here; otherwise SIGPIPE could end the
    // process.
    return ::send(fd, &req, sizeof(req), MSG_NOSIGNAL) == ssize_t(sizeof(req));
}

// One answer within timeoutMs; false on time-out, error or a closed connection.
bool receiveAnswer(int fd, wire::Answer *answer, size_t *length, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    const ssize_t n = ::recv(fd, answer, sizeof(*answer), MSG_DONTWAIT);
    // Covers an error (-1), a closed connection (0) and an answer too short to hold a status. The
    // cast keeps the comparison signed, so -1 does not turn into a huge number.
    if (n < ssize_t(wire::kAnswerHeader))
        return false;
    *length = size_t(n);
    return true;
}

// Opens a connection and says hello; the connection when the interface accepts it, else -1.
int handshake(const std::string &path, uint32_t kind)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return -1;
    wire::Answer answer{};
    size_t length = 0;
    // The hello uses id 0, which control() never gives out, and waits at most two seconds for its
    // answer.
    if (!sendRequest(fd, kind, 0, 0) || !receiveAnswer(fd, &answer, &length, 2000) || answer.status != kErrorSuccess) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The 64-bit FNV-1a hash. Its value goes into names that separate processes must work out alike,
// so it has to stay the same from run to run.
uint64_t fnv1a(const std::string &s)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string interfacePath(const std::string &interfaceClass, int index)
{
    const std::string base = runtimeBase();
    if (base.empty())
        return std::string();
    return base + "/vdisplay-" + classTag(interfaceClass) + "." + std::to_string(index);
}

bool isClientAllowed(int fd)
{
    return peerIsUs(fd);
}

// The probing connection is closed again, so the device may be gone by the time the path is
// opened. An interface that connects but stays silent costs two seconds before the next index is
// tried.
std::string firstPresentInterface(const std::string &interfaceClass)
{
    for (int i = 0; i < kMaxInterfaces; ++i) {
        const std::string path = interfacePath(interfaceClass, i);
        const int fd = handshake(path, wire::kProbe);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return std::string();
}

// Takes over both descriptors; the destructor closes them.
Device::Device(int fd, int cancelFd) : m_fd(fd), m_cancelFd(cancelFd)
{
}

Device::~Device()
{
    ::close(m_fd);
    ::close(m_cancelFd);
}

Device *Device::open(const std::string &path)
{
    const int fd = handshake(path, wire::kOpen);
    if (fd < 0)
        return nullptr;
    // An eventfd can be polled together with the socket, which lets cancel() wake a waiting
    // control() from another thread.
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return new Device(fd, cancelFd);
}

// Sends one request and waits for the answer with its id. There is room for a single pending id,
// so controls on one Device must not overlap; cancel() may come from another thread. A negative
// timeoutMs waits without limit.
uint32_t Device::control(uint32_t code, void *out, size_t outSize, int timeoutMs)
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = ++m_nextId;
        // Zero means that nothing is pending, so it is skipped when the counter comes round.
        if (id == 0)
            id = ++m_nextId;
        // Set before sending, so a cancel() that arrives before the poll is not lost: the eventfd
        // stays readable until it is read.
        m_pendingId = id;
    }
    auto finish = [this](uint32_t result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingId = 0;
        return result;
    };
    if (!sendRequest(m_fd, wire::kControl, id, code))
        return finish(kErrorDeviceNotConnected);

    const uint64_t deadline = monotonicMs() + uint64_t(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const uint64_t now = monotonicMs();
            // Worked out anew on each pass, so skipped messages do not extend the wait: with a
            // limit of 500 ms, a stray answer after 200 leaves 300.
            wait = now >= deadline ? 0 : int(deadline - now);
        }
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        const int rc = ::poll(p, 2, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return finish(kErrorGenFailure);
        if (rc == 0)
            return finish(kErrorGenFailure);
        if (p[1].revents & POLLIN) {
            // Reading resets the counter; otherwise each later poll would return at once.
            uint64_t count = 0;
            (void)!::read(m_cancelFd, &count, sizeof(count));
            bool cancelled;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A wake-up may be left over from an earlier control that finished just as it was
                // cancelled. Its id does not match, and the wait goes on.
                cancelled = m_cancelledId == id;
            }
            if (cancelled) {
                // The device may still answer this id; that late answer is skipped by id.
                sendRequest(m_fd, wire::kCancel, id, code);
                return finish(kErrorOperationAborted);
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            wire::Answer answer{};
            const ssize_t n = ::recv(m_fd, &answer, sizeof(answer), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return finish(kErrorDeviceNotConnected);
            if (n >= ssize_t(wire::kAnswerHeader) && answer.id == id) {
                // Copies the least of the stated length, the bytes received and the caller's room:
                // 64 stated, 32 received and room for 16 copy 16. The caller is not told how many
                // were copied.
                size_t length = std::min<size_t>(answer.length, size_t(n) - wire::kAnswerHeader);
                length = std::min(length, outSize);
                if (out && length)
                    std::memcpy(out, answer.payload, length);
                return finish(answer.status);
            }
            // An answer to a cancelled control, or noise: not ours.
        }
    }
}

// Only marks the id and wakes the waiter; control() itself tells the device and returns the
// aborted status. With nothing pending it does nothing.
void Device::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pendingId == 0)
        return;
    m_cancelledId = m_pendingId;
    const uint64_t one = 1;
    (void)!::write(m_cancelFd, &one, sizeof(one));
}

// For uid 1000, "Global\Foo/Bar" becomes "/vdisplay-1000-", 16 hex digits, then "-Foo_Bar". Other
// slashes are replaced because a shared memory name may have just the leading one. The digits come
// from the private folder, so processes using different folders get different names.
std::string sectionObjectName(const std::string &sectionName)
{
    std::string name = sectionName;
    const size_t slash = name.find('\\');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    for (char &c : name)
        if (c == '/')
            c = '_';
    // The longest text is 38 characters, with a ten-digit uid, plus the closing zero.
    char scope[40];
    std::snprintf(scope, sizeof(scope), "/vdisplay-%u-%016llx-", unsigned(getuid()),
                  static_cast<unsigned long long>(fnv1a(runtimeBase())));
    return scope + name;
}

std::string newSectionObjectName(const std::string &sectionName)
{
    unsigned char random[16];
    size_t got = 0;
    while (got < sizeof(random)) {
        const ssize_t n = ::getrandom(random + got, sizeof(random) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Without random bytes there is no name at all, rather than one that could be foretold.
        if (n <= 0)
            return std::string();
        got += size_t(n);
    }
    std::string out = sectionObjectName(sectionName) + "-";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : random) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string sectionNameFile(const std::string &sectionName)
{
    const std::string base = runtimeBase();
    if (base.empty())
        return std::string();
    char tag[24];
    // Hashing gives a file name of fixed length whatever characters the section name holds. The
    // whole name is hashed, so "A\x" and "B\x" get separate files although their object names
    // share a stem.
    std::snprintf(tag, sizeof(tag), "%016llx", static_cast<unsigned long long>(fnv1a(sectionName)));
    return base + "/vdisplay-section-" + tag;
}

bool publishSection(const std::string &sectionName, const std::string &objectName)
{
    const std::string file = sectionNameFile(sectionName);
    if (file.empty())
        return false;
    // The name is written to a second file and renamed over the first, so a reader finds either
    // the old name or the complete new one. A leftover from an interrupted run is removed first,
    // as O_EXCL would refuse it.
    const std::string temp = file + ".new";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, objectName.data(), objectName.size()) == ssize_t(objectName.size());
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string publishedSection(const std::string &sectionName)
{
    const std::string file = sectionNameFile(sectionName);
    if (file.empty())
        return std::string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    ::close(fd);
    // A full buffer may mean that the name was cut off, so 255 bytes is the longest accepted.
    if (n <= 0 || size_t(n) >= sizeof(buf))
        return std::string();
    const std::string name(buf, size_t(n));
    // Only a name of this section's own form: one leading slash, nothing that walks elsewhere.
    const std::string prefix = sectionObjectName(sectionName) + "-";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.find('/', 1) != std::string::npos)
        return std::string();
    return name;
}

SectionView *SectionView::open(const std::string &sectionName)
{
    const std::string object = publishedSection(sectionName);
    if (object.empty())
        return nullptr;
    const int fd = ::shm_open(object.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    struct stat st
    {};
    // Only an object that is this user's alone: anything else may be shrunk under the reader.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0
        || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    // The mapping outlives the descriptor, which can be closed at once. The size is fixed here, so
    // later growth of the object is not seen.
    void *view = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return nullptr;
    return new SectionView(static_cast<const uint8_t *>(view), size_t(st.st_size));
}

SectionView::~SectionView()
{
    ::munmap(const_cast<uint8_t *>(m_data), m_size);
}

// An empty list counts as success if the display can be reached; false means that there is no
// display to ask.
bool displayTargets(QVector<DisplayTarget> *out)
{
    out->clear();
    const QVector<MonitorInfo> mons = monitors();
    if (mons.isEmpty() && !x11::sharedDisplay())
        return false;
    for (const MonitorInfo &m : mons)
        out->push_back(DisplayTarget{m.name, true});
    return true;
}

}  // namespace vdisplay
}  // namespace platform
