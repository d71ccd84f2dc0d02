#include "alarm/notifier_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tulvo {

namespace {

// The path with its links resolved, so that two names of one directory
// share a lock; a directory that is not there (removed a moment ago) by
// its parent's resolved path.
std::string resolved(const std::string& dir) {
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real) != nullptr) return real;
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return dir;
    if (::realpath(dir.substr(0, slash).c_str(), real) == nullptr) return dir;
    return std::string(real) + dir.substr(slash);
}

sockaddr_un address_of(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte stays 0: a name in the abstract space, no file.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

}  // namespace

std::string notifier_lock_name(const std::string& dir) {
    const std::string head = "tulvo-alarm/" + std::to_string(::getuid());
    const std::string path = resolved(dir);
    constexpr size_t room = sizeof(sockaddr_un::sun_path) - 1;
    if (head.size() + path.size() <= room) return head + path;
    // FNV-1a: a long path still names one lock.
    uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : path) hash = (hash ^ c) * 1099511628211ULL;
    char text[24];
    std::snprintf(text, sizeof text, "/#%016llx", static_cast<unsigned long long>(hash));
    return head + text;
}

NotifierLock take_notifier_lock(const std::string& dir) {
    NotifierLock lock;
    const std::string name = notifier_lock_name(dir);
    socklen_t length = 0;
    const sockaddr_un address = address_of(name, length);
    lock.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!lock.fd) {
        lock.why = std::string("cannot make the notifier's lock: ") + std::strerror(errno);
        return lock;
    }
    // Listening, so that another notifier can ask the kernel who holds it;
    // nobody is ever accepted.
    if (::bind(lock.fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(lock.fd.get(), 8) == 0) {
        lock.held = true;
        return lock;
    }
    const int error = errno;
    lock.fd.reset();
    if (error != EADDRINUSE) {
        lock.why = std::string("cannot take the notifier's lock: ") + std::strerror(error);
        return lock;
    }
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ucred peer{};
    socklen_t size = sizeof peer;
    if (probe && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        lock.holder = peer.pid;
    return lock;
}

}  // namespace tulvo
