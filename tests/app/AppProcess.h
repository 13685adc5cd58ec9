#pragma once

#include "support/LineChannel.h"
#include "support/TemporaryHome.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The `tandrel` executable as a user starts it: offscreen, with its own home, in a network and
// mount namespace of its own with an empty /run, so it reaches no DNS-SD daemon and sends
// nothing into the machine's network. Its standard output comes back line by line.
namespace tandrel::testing {

class AppProcess {
public:
    // Why apps cannot be started so here, or none.
    static std::optional<std::string> unavailable() {
        if (::geteuid() != 0) {
            return "starting the app in a private network namespace needs root";
        }
        return std::nullopt;
    }

    // Runs with this process's environment: the test's TemporaryHome is the app's home. Its
    // standard error stays the test's unless `captureErrors` asks for it line by line too.
    explicit AppProcess(const std::vector<std::string>& arguments, bool captureErrors = false) {
        int fds[2];
        int errorFds[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 ||
            (captureErrors && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, errorFds) != 0)) {
            return;
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
                ::_exit(126);
            }
            ::dup2(fds[1], STDOUT_FILENO);
            if (errorFds[1] >= 0) {
                ::dup2(errorFds[1], STDERR_FILENO);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv{const_cast<char*>(TANDREL_APP_PATH)};
            for (const auto& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(TANDREL_APP_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        output_ = LineChannel(fds[0]);
        if (errorFds[1] >= 0) {
            ::close(errorFds[1]);
            errors_ = LineChannel(errorFds[0]);
        }
    }

    ~AppProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool started() const { return pid_ > 0; }
    LineChannel& output() { return output_; }
    // Standard error, when captured.
    LineChannel& errors() { return errors_; }

    void signal(int number) { ::kill(pid_, number); }

    // The exit status once the process has ended within `timeoutMs`; -1 when it was killed or
    // had to be.
    int wait(int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10'000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    LineChannel output_;
    LineChannel errors_;
};

} // namespace tandrel::testing
