// What the network line tests stand on: a real ser2net started on a free
// loopback port with a configuration file of the test's own and a
// pseudo-terminal as its serial device, and a small telnet server of the
// test's own that records every byte a client sends. Only loopback
// addresses are used.
#pragma once

#include <arpa/inet.h>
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

#include "tests/linux/pty_program.h"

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

// True while something listens on the loopback port: a bind of our own is
// refused.
inline bool listening(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool taken = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0;
    close(fd);
    return taken;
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
        : directory_(temporaryDirectory()), port_(freePort())
    {
        std::ofstream config(directory_ + "/ser2net.yaml");
        config << "%YAML 1.1\n---\nconnection: &line\n  accepter: " << accepter << ",127.0.0.1," << port_
               << "\n  connector: serialdev," << device << ",115200n81,local\n";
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

    // Starts it and waits until it listens.
    bool start()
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
        while (!listening(port_)) {
            if (nowMillis() > until || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return false;
            }
            usleep(10'000);
        }
        return true;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::string directory_;
    uint16_t port_;
    pid_t pid_ = -1;
};

// Telnet bytes, named.
inline constexpr char IAC = '\xFF';
inline constexpr char SB = '\xFA';
inline constexpr char SE = '\xF0';
inline constexpr char WILL = '\xFB';
inline constexpr char DO = '\xFD';
inline constexpr char DONT = '\xFE';
inline constexpr char kComPort = 44;
inline constexpr char kBinary = 0;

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
