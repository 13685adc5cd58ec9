#pragma once

#include "support/LineChannel.h"
#include "support/NetnsAvahi.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// One user's app: `tandrel_driven` started inside one side of a NetnsAvahi pair, offscreen, with
// a home of its own. The test acts as the user through the driver (the window's controls by
// object name) and reads the app's markers from its log.
namespace tandrel::testing {

// Polls `done` every 50 ms until it holds or `timeoutMs` has passed.
inline bool eventually(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The environment of a user whose home is `root`.
inline std::vector<std::pair<std::string, std::string>> userEnvironment(const std::filesystem::path& root) {
    return {{"HOME", root.string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_CACHE_HOME", (root / "cache").string()},
            {"XDG_STATE_HOME", (root / "state").string()},
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"XDG_DOCUMENTS_DIR", (root / "Belgeler").string()},
            {"XDG_PICTURES_DIR", (root / "Resimler").string()},
            {"XDG_VIDEOS_DIR", (root / "Videolar").string()}};
}

class DrivenApp {
public:
    // `machine` is the host name the app sees, so each user's device has its own name.
    DrivenApp(NetnsAvahi& pair, int side, std::filesystem::path home, std::string machine) : home_(std::move(home)) {
        std::filesystem::create_directories(home_ / "runtime");
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
        log_ = home_ / "app.log";
        const std::string logPath = log_.string();
        const auto environment = userEnvironment(home_);
        process_ = pair.spawn(side, [logPath, environment, machine](LineChannel&) {
            if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(machine.data(), machine.size()) != 0) {
                return 126;
            }
            // The channel is the one descriptor past the standard three: it becomes the driver's.
            int channel = -1;
            for (int fd = 3; fd < 1024 && channel < 0; ++fd) {
                if (::fcntl(fd, F_GETFD) >= 0) {
                    channel = fd;
                }
            }
            ::fcntl(channel, F_SETFD, 0);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
            ::setenv("TANDREL_DRIVER_FD", std::to_string(channel).c_str(), 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            char* argv[] = {const_cast<char*>(TANDREL_DRIVEN_PATH), nullptr};
            ::execv(TANDREL_DRIVEN_PATH, argv);
            return 127;
        });
    }

    const std::filesystem::path& home() const { return home_; }
    pid_t pid() const { return process_->pid(); }

    // What the app wrote so far.
    std::string log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool logged(const std::string& text, int timeoutMs) const {
        return eventually([&] { return log().find(text) != std::string::npos; }, timeoutMs);
    }

    // One driver command and its answer; none when the app did not answer in time.
    std::optional<std::string> ask(const std::string& command) {
        if (!process_->channel().send(command)) {
            return std::nullopt;
        }
        return process_->channel().receive(10'000);
    }

    bool shows(const std::string& name) { return ask("find " + name) == "ok"; }

    // A click once the control stands still (a dialog may still be opening).
    bool click(const std::string& name) {
        std::optional<std::string> answer;
        for (int tries = 0; tries < 20 && (answer = ask("click " + name)) == "moving"; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return answer == "ok";
    }

    std::string property(const std::string& name, const std::string& property) {
        const auto answer = ask("prop " + name + " " + property);
        return answer && answer->starts_with("ok ") ? answer->substr(3) : std::string();
    }

    // The visible items whose names start with `prefix`.
    std::vector<std::string> names(const std::string& prefix) {
        std::vector<std::string> found;
        const auto answer = ask("names " + prefix);
        if (!answer || !answer->starts_with("ok")) {
            return found;
        }
        std::size_t start = 2;
        while (start < answer->size()) {
            const auto end = answer->find(' ', start + 1);
            const auto name = answer->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (!name.empty()) {
                found.push_back(name);
            }
            start = end == std::string::npos ? answer->size() : end;
        }
        return found;
    }

    // Clicks once the control is shown and enabled.
    bool clickWhenShown(const std::string& name, int timeoutMs) {
        return eventually([&] { return click(name); }, timeoutMs);
    }

    void kill() { ::kill(process_->pid(), SIGKILL); }
    int quit(int timeoutMs) {
        ::kill(process_->pid(), SIGTERM);
        return process_->finish(timeoutMs);
    }

private:
    std::filesystem::path home_;
    std::filesystem::path log_;
    std::unique_ptr<NamespaceProcess> process_;
};

} // namespace tandrel::testing
