#pragma once

#include "LineChannel.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Two network namespaces joined by a veth pair, each with its own D-Bus system bus and Avahi
// daemon, for tests that need real DNS-SD without touching the machine's network: the daemons
// run only inside namespaces made here, in a private mount namespace with tmpfs over /run (and
// so /var/run) and over /etc/avahi/services. Namespaces are not named: they end with the last
// process in them, and every process is ended by its id when the pair goes, whatever the test
// did. Every wait is bounded.
//
//     if (auto reason = NetnsAvahi::unavailable()) GTEST_SKIP() << *reason;
//     NetnsAvahi pair;                                   // throws NetnsUnavailable on failure
//     auto browser = pair.spawn(1, [](LineChannel& parent) { ...; return 0; });
namespace tandrel::testing {

class NetnsUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace netns {

inline void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for a child to end, for at most `timeoutMs`; then kills it. Gives its exit status, or
// -1 when it had to be killed or did not exit normally.
inline int reap(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0) {
            return -1;
        }
        sleepMs(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Runs a program (no shell) and gives its exit status; killed after `timeoutMs`.
inline int run(const std::vector<std::string>& argv, int timeoutMs = 10'000) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return reap(pid, timeoutMs);
}

// Starts a program in the background; gives its process id. Its output goes to `logPath`.
inline pid_t launch(const std::vector<std::string>& argv, const std::string& logPath) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A parent that died before prctl() sends no signal: such a child must not start a daemon.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// In a forked child: closes every descriptor but the standard ones and `keep`, so that no other
// process holds the far end of another child's channel open.
inline void closeInheritedExcept(int keep) {
    if (keep > 3) {
        ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
}

inline bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

inline bool onPath(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

inline std::string dbusConfig() {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

inline std::string avahiConfig(const std::string& hostName, const std::string& interface) {
    return "[server]\nhost-name=" + hostName +
           "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=" + interface +
           "\nenable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
           "[wide-area]\nenable-wide-area=no\n"
           "[publish]\npublish-hinfo=no\npublish-workstation=no\n"
           "[reflector]\nenable-reflector=no\n[rlimits]\n";
}

// The body of the process that holds one side's namespaces: it makes them, waits for its veth,
// configures it, starts the bus and the daemon, reports "ready", and ends both daemons when
// the test closes its channel (or dies).
inline int holdSide(LineChannel& parent, const std::string& configDir, const std::string& interface,
                    const std::string& address) {
    auto fail = [&](const std::string& what) {
        parent.send("error " + what);
        return 1;
    };
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return fail("cannot create namespaces");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return fail("cannot make private runtime directories");
    }
    ::mkdir("/run/dbus", 0755);
    ::mkdir("/run/avahi-daemon", 0755);
    if (::access("/etc/avahi/services", F_OK) == 0) {
        ::mount("tmpfs", "/etc/avahi/services", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
    }
    // No duplicate address detection: a link-local address is usable at once.
    writeFile("/proc/sys/net/ipv6/conf/default/accept_dad", "0");
    writeFile("/proc/sys/net/ipv6/conf/all/accept_dad", "0");
    parent.send("namespaces");
    const auto veth = parent.receive(10'000);
    if (!veth || *veth != "veth") {
        return fail("no veth");
    }
    if (run({"ip", "link", "set", "lo", "up"}) != 0 ||
        run({"ip", "addr", "add", address + "/24", "dev", interface}) != 0 ||
        run({"ip", "link", "set", interface, "up"}) != 0) {
        return fail("cannot configure the veth");
    }
    const pid_t bus =
        launch({"dbus-daemon", "--config-file=" + configDir + "/dbus.conf", "--nofork", "--nopidfile", "--nosyslog"},
               configDir + "/daemons.log");
    for (int waited = 0; ::access("/run/dbus/system_bus_socket", F_OK) != 0; waited += 20) {
        if (waited > 10'000) {
            ::kill(bus, SIGKILL);
            reap(bus, 1'000);
            return fail("the bus did not start");
        }
        sleepMs(20);
    }
    const pid_t daemon = launch({"avahi-daemon", "-f", configDir + "/avahi-daemon.conf", "--no-drop-root",
                                 "--no-chroot", "--no-rlimits", "--no-proc-title"},
                                configDir + "/daemons.log");
    parent.send("ready " + std::to_string(bus) + " " + std::to_string(daemon));
    // Hold until the test says stop or closes the channel (it ended or died).
    while (true) {
        const auto line = parent.receive(1'000);
        if ((line && *line == "stop") || parent.peerClosed()) {
            break;
        }
    }
    ::kill(daemon, SIGTERM);
    ::kill(bus, SIGTERM);
    reap(daemon, 3'000);
    reap(bus, 3'000);
    return 0;
}

// Forks a child that runs `body` with a channel to this process and ends with its result; the
// child dies with this process. Gives the child's id and this end of the channel.
inline std::pair<pid_t, int> forkWithChannel(const std::function<int(LineChannel&)>& body) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw NetnsUnavailable("cannot make a socket pair");
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw NetnsUnavailable("cannot fork");
    }
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(1);
        }
        closeInheritedExcept(fds[1]);
        LineChannel parent(fds[1]);
        int status = 1;
        try {
            status = body(parent);
        } catch (const std::exception& failure) {
            parent.send(std::string("error ") + failure.what());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        parent.close();
        ::_exit(status);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

} // namespace netns

// A process started inside one side's namespaces: it runs a function and talks to the test
// over a channel. It is killed if it has not ended when the test lets go of it.
class NamespaceProcess {
public:
    NamespaceProcess(pid_t pid, int fd) : pid_(pid), channel_(fd) {}
    ~NamespaceProcess() { finish(5'000); }

    NamespaceProcess(const NamespaceProcess&) = delete;
    NamespaceProcess& operator=(const NamespaceProcess&) = delete;

    LineChannel& channel() { return channel_; }
    pid_t pid() const { return pid_; }

    // Closes the channel and waits for the exit status (-1 when it had to be killed).
    int finish(int timeoutMs) {
        channel_.close();
        if (pid_ <= 0) {
            return status_;
        }
        status_ = netns::reap(pid_, timeoutMs);
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_;
    LineChannel channel_;
    int status_ = -1;
};

class NetnsAvahi {
public:
    struct Side {
        std::string hostName;
        std::string interface;
        std::string address;
        pid_t holder = -1;
        LineChannel control;
    };

    // Why the pair cannot be made here, or none.
    static std::optional<std::string> unavailable() {
        if (::geteuid() != 0) {
            return "network namespace tests need root (to create namespaces and start avahi-daemon)";
        }
        for (const char* program : {"ip", "dbus-daemon", "avahi-daemon"}) {
            if (!netns::onPath(program)) {
                return std::string("network namespace tests need ") + program;
            }
        }
        return std::nullopt;
    }

    NetnsAvahi() {
        char dir[] = "/tmp/tandrel-netns-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            throw NetnsUnavailable("cannot make a temporary directory");
        }
        configDir_ = dir;
        sides_[0] = Side{"tandrel-a", "veth-a", "10.77.0.1", -1, LineChannel()};
        sides_[1] = Side{"tandrel-b", "veth-b", "10.77.0.2", -1, LineChannel()};
        try {
            start();
        } catch (...) {
            stop();
            throw;
        }
    }

    ~NetnsAvahi() { stop(); }

    NetnsAvahi(const NetnsAvahi&) = delete;
    NetnsAvahi& operator=(const NetnsAvahi&) = delete;

    const Side& side(int index) const { return sides_.at(static_cast<std::size_t>(index)); }

    // What the two sides' daemons wrote so far, for the report of a failed test.
    std::string daemonLogs() const {
        std::string logs;
        for (const auto& side : sides_) {
            std::ifstream in(configDir_ + "/" + side.hostName + "/daemons.log");
            logs += "--- " + side.hostName + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        return logs;
    }

    // Runs `body` in a new process inside side `index`'s network and mount namespaces; its
    // return value is the process's exit status.
    std::unique_ptr<NamespaceProcess> spawn(int index, const std::function<int(LineChannel&)>& body) {
        const pid_t holder = sides_.at(static_cast<std::size_t>(index)).holder;
        const auto [pid, fd] = netns::forkWithChannel([holder, &body](LineChannel& parent) {
            const std::string base = "/proc/" + std::to_string(holder) + "/ns/";
            const int net = ::open((base + "net").c_str(), O_RDONLY | O_CLOEXEC);
            const int mnt = ::open((base + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
            if (net < 0 || mnt < 0 || ::setns(net, CLONE_NEWNET) != 0 || ::setns(mnt, CLONE_NEWNS) != 0) {
                parent.send("error cannot enter the namespaces");
                return 1;
            }
            ::close(net);
            ::close(mnt);
            return body(parent);
        });
        return std::make_unique<NamespaceProcess>(pid, fd);
    }

private:
    void start() {
        for (std::size_t index = 0; index < sides_.size(); ++index) {
            auto& side = sides_[index];
            const std::string dir = configDir_ + "/" + side.hostName;
            ::mkdir(dir.c_str(), 0700);
            if (!netns::writeFile(dir + "/dbus.conf", netns::dbusConfig()) ||
                !netns::writeFile(dir + "/avahi-daemon.conf", netns::avahiConfig(side.hostName, side.interface))) {
                throw NetnsUnavailable("cannot write the daemons' configuration");
            }
            const auto [pid, fd] = netns::forkWithChannel(
                [&](LineChannel& parent) { return netns::holdSide(parent, dir, side.interface, side.address); });
            side.holder = pid;
            side.control = LineChannel(fd);
            expect(side, "namespaces");
        }
        // The pair is made straight inside the two namespaces: it never exists in ours.
        const int made =
            netns::run({"ip", "link", "add", sides_[0].interface, "netns", std::to_string(sides_[0].holder), "type",
                        "veth", "peer", "name", sides_[1].interface, "netns", std::to_string(sides_[1].holder)});
        if (made != 0) {
            throw NetnsUnavailable("cannot create the veth pair");
        }
        for (auto& side : sides_) {
            side.control.send("veth");
        }
        for (auto& side : sides_) {
            expect(side, "ready");
        }
    }

    static void expect(Side& side, const std::string& what) {
        const auto line = side.control.receive(15'000);
        if (!line || !line->starts_with(what)) {
            throw NetnsUnavailable("namespace " + side.hostName + " failed: " + line.value_or("no answer"));
        }
    }

    void stop() {
        for (auto& side : sides_) {
            side.control.send("stop");
        }
        for (auto& side : sides_) {
            if (side.holder > 0) {
                netns::reap(side.holder, 8'000);
                side.holder = -1;
            }
            side.control.close();
        }
        if (!configDir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(configDir_, ignored);
        }
    }

    std::string configDir_;
    std::array<Side, 2> sides_;
};

} // namespace tandrel::testing
