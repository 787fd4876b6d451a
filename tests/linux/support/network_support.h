// What the network line tests stand on: a real ser2net started on a free
// loopback port with a configuration file of the test's own and a
// pseudo-terminal as its serial device, and a small telnet server of the
// test's own that records every byte a client sends. Only loopback
// addresses are used.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {

inline constexpr char kSer2netMissing[] =
    "needs ser2net (the Debian package ser2net, which .ci/run installs): not found";

inline std::string ser2netPath()
{
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A loopback port nobody listens on at the moment.
inline uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof(address);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// A loopback port that refuses connections and that no other process can
// take meanwhile: bound on 127.0.0.1 and, where there is one, on ::1, and
// listened on by neither.
class ClosedPort {
public:
    ClosedPort()
    {
        v4_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof(address);
        if (bind(v4_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            getsockname(v4_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        v6_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port_);
        (void)bind(v6_, reinterpret_cast<const sockaddr*>(&v6), sizeof(v6));
    }
    ~ClosedPort()
    {
        for (const int fd : {v4_, v6_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int v4_ = -1;
    int v6_ = -1;
    uint16_t port_ = 0;
};

// The inode of the socket that listens on the loopback port (IPv4), as the
// kernel's table shows it, or 0. Reading the table leaves the port alone: a
// bind of our own to probe it can hold the port just as ser2net binds it,
// and ser2net then runs on without listening.
inline unsigned long listenerInode(uint16_t port)
{
    constexpr unsigned kListen = 0x0A;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned localPort = 0;
        unsigned state = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), " %*u: %*X:%X %*X:%*X %X %*X:%*X %*X:%*X %*X %*u %*u %lu", &localPort, &state,
                        &inode) == 3 &&
            localPort == port && state == kListen) {
            return inode;
        }
    }
    return 0;
}

// True while process `pid` holds the socket `inode`.
inline bool holdsSocket(pid_t pid, unsigned long inode)
{
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* fds = opendir(directory.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool held = false;
    while (const dirent* entry = readdir(fds)) {
        char target[64];
        const ssize_t size = readlink((directory + "/" + entry->d_name).c_str(), target, sizeof(target));
        if (size > 0 && std::string(target, static_cast<size_t>(size)) == wanted) {
            held = true;
            break;
        }
    }
    closedir(fds);
    return held;
}

inline std::string temporaryDirectory()
{
    char name[] = "/tmp/tavlin-net-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

// ser2net with one connection: `accepter` ("telnet(rfc2217),tcp" or "tcp")
// on 127.0.0.1 and a free port, the device at `device` behind it set to
// 115200n81 whenever ser2net opens it, so that every other setting seen
// there came from the client.
class Ser2net {
public:
    Ser2net(const std::string& accepter, const std::string& device)
        : directory_(temporaryDirectory()), accepter_(accepter), device_(device), port_(freePort())
    {
        writeConfig();
    }
    // ser2net with a configuration of the caller's, in which $PORT stands
    // for the free port found.
    explicit Ser2net(const std::string& configuration)
        : directory_(temporaryDirectory()), configuration_(configuration), port_(freePort())
    {
        writeConfig();
    }
    ~Ser2net()
    {
        stop();
        std::remove((directory_ + "/ser2net.yaml").c_str());
        std::remove((directory_ + "/ser2net.pid").c_str());
        rmdir(directory_.c_str());
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    uint16_t port() const { return port_; }

    // Starts it and waits until it listens. The port was free when found,
    // but another process can take it before ser2net binds it; the first
    // start then moves to another port, a later one keeps the port the
    // client dials.
    bool start()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0 && !started_) {
                port_ = freePort();
                writeConfig();
            }
            switch (launch()) {
            case Launch::Listening:
                started_ = true;
                return true;
            case Launch::Ended:
                return false;
            case Launch::PortLost:
                break;
            }
        }
        return false;
    }

    // SIGTERM, and SIGKILL should it not end within the patience: a ser2net
    // that could not bind its port may not end on SIGTERM.
    void stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
            if (nowMillis() > until) {
                end();
                return;
            }
            usleep(5'000);
        }
        pid_ = -1;
    }

private:
    enum class Launch { Listening, Ended, PortLost };

    void writeConfig() const
    {
        std::ofstream config(directory_ + "/ser2net.yaml");
        if (!configuration_.empty()) {
            config << replaced(configuration_, "$PORT", std::to_string(port_));
            return;
        }
        config << "%YAML 1.1\n---\nconnection: &line\n  accepter: " << accepter_ << ",127.0.0.1," << port_
               << "\n  connector: serialdev," << device_ << ",115200n81,local\n";
    }

    // Runs ser2net until it listens on the port itself, ends, or does not
    // have the port: someone else listens there, or the patience runs out.
    Launch launch()
    {
        const std::string program = ser2netPath();
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // -n in the foreground, -u without UUCP lock files.
            execl(program.c_str(), "ser2net", "-n", "-u", "-c", (directory_ + "/ser2net.yaml").c_str(), "-P",
                  (directory_ + "/ser2net.pid").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const uint64_t until = nowMillis() + kPatienceMillis;
        for (;;) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return Launch::Ended;
            }
            // Until it runs ser2net the child also holds this process's
            // sockets; a listener of ours is not ser2net's.
            const unsigned long inode = listenerInode(port_);
            if (inode != 0 && holdsSocket(pid_, inode) && !holdsSocket(getpid(), inode)) {
                return Launch::Listening;
            }
            if (inode != 0 || nowMillis() > until) {
                end();
                return Launch::PortLost;
            }
            usleep(10'000);
        }
    }

    void end()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string directory_;
    std::string configuration_;
    std::string accepter_;
    std::string device_;
    uint16_t port_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// Telnet bytes, named.
inline constexpr char IAC = '\xFF';
inline constexpr char SB = '\xFA';
inline constexpr char SE = '\xF0';
inline constexpr char WILL = '\xFB';
inline constexpr char WONT = '\xFC';
inline constexpr char DO = '\xFD';
inline constexpr char DONT = '\xFE';
inline constexpr char kComPort = 44;
inline constexpr char kBinary = 0;
inline constexpr char kCompress2 = 86;

// The faults of a server's that the rfc2217 line drops it for, as its
// notice names them.
inline const std::string kCompressedUnasked = "the server sent compressed data unasked";
inline const std::string kSubnegotiationTooLong = "the server sent a subnegotiation too long to keep";

// IAC SB COM-PORT payload IAC SE.
inline std::string comPort(const std::string& payload)
{
    return std::string{IAC, SB, kComPort} + payload + std::string{IAC, SE};
}

// A server on a free loopback port (127.0.0.1, or ::1 for AF_INET6) that
// takes one client at a time and keeps every byte it sends.
class RecordingServer {
public:
    explicit RecordingServer(int family = AF_INET)
    {
        listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t size = sizeof(sockaddr_in);
        if (family == AF_INET6) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            size = sizeof(sockaddr_in6);
        } else {
            reinterpret_cast<sockaddr_in&>(address) = loopback(0);
        }
        if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (listener_ >= 0) {
                close(listener_);
            }
            listener_ = -1;
            return;
        }
        // The port sits at the same place in both forms.
        port_ = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    ~RecordingServer()
    {
        hangUp();
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }

    // Waits for the next client; the last one is hung up first.
    bool accept(int patienceMillis = kPatienceMillis)
    {
        hangUp();
        pollfd in{listener_, POLLIN, 0};
        if (poll(&in, 1, patienceMillis) <= 0) {
            return false;
        }
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }
    void hangUp()
    {
        if (client_ >= 0) {
            close(client_);
            client_ = -1;
        }
        pending_.clear();
    }
    void write(const std::string& bytes) const { (void)!::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // As much of `bytes` as the socket takes now, reading nothing: how much
    // that was.
    size_t writeSome(const std::string& bytes) const
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t put = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put <= 0) {
                break;
            }
            sent += static_cast<size_t>(put);
        }
        return sent;
    }
    // Writes `bytes` and keeps what the client sends meanwhile, as a server
    // that reads its answers does. False when the client goes first, or
    // when they do not all go within the patience.
    bool writeReading(const std::string& bytes)
    {
        size_t sent = 0;
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (sent < bytes.size() && nowMillis() < until) {
            pollfd both{client_, POLLIN | POLLOUT, 0};
            if (poll(&both, 1, 50) <= 0) {
                continue;
            }
            if ((both.revents & POLLIN) != 0) {
                char got[65536];
                const ssize_t size = read(client_, got, sizeof(got));
                if (size <= 0) {
                    return false;
                }
                pending_.append(got, static_cast<size_t>(size));
            }
            if ((both.revents & POLLOUT) != 0) {
                const ssize_t put =
                    ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    return false;
                }
                sent += put > 0 ? static_cast<size_t>(put) : 0;
            }
            if ((both.revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
        }
        return sent == bytes.size();
    }
    // Bytes that have reached the client's socket on this side, not yet
    // taken.
    size_t unread() const
    {
        int count = 0;
        return ioctl(client_, FIONREAD, &count) == 0 ? pending_.size() + static_cast<size_t>(count) : 0;
    }

    // The next `size` bytes the client sent (fewer if they do not come).
    std::string take(size_t size)
    {
        readUntilSize(client_, pending_, size);
        const std::string got = pending_.substr(0, size);
        pending_.erase(0, got.size());
        return got;
    }
    // What else comes within a short while.
    std::string more(int forMillis = 300)
    {
        std::string got = pending_ + readQuietly(client_, forMillis);
        pending_.clear();
        return got;
    }
    // True once the client has closed its side.
    bool closedByClient(int patienceMillis = kPatienceMillis)
    {
        const uint64_t until = nowMillis() + static_cast<uint64_t>(patienceMillis);
        while (nowMillis() < until) {
            pollfd in{client_, POLLIN, 0};
            if (poll(&in, 1, 50) <= 0) {
                continue;
            }
            char bytes[4096];
            const ssize_t got = read(client_, bytes, sizeof(bytes));
            if (got <= 0) {
                return true;
            }
            pending_.append(bytes, static_cast<size_t>(got));
        }
        return false;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    std::string pending_;
};

} // namespace tavlin::testing
