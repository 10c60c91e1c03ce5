#pragma once
// A private X server for tests that need a display: Xvfb on a display number it picks
// itself, started once per test process and stopped at exit. DISPLAY is pointed at it.
// Tests skip when Xvfb is not installed.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace orlune {

class XvfbServer {
public:
    static XvfbServer& Instance() {
        static XvfbServer server;
        return server;
    }
    bool Available() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }

    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

private:
    XvfbServer() {
        const char* program = "/usr/bin/Xvfb";
        if (access(program, X_OK) != 0) return;
        // The server takes the first free display number itself (its lock files make that
        // safe against other servers starting at the same time) and writes it to the pipe
        // once it accepts connections.
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string a0 = program, a1 = "-displayfd", a2 = std::to_string(fds[1]), a3 = "-screen", a4 = "0",
                    a5 = "1280x1024x24", a6 = "-nolisten", a7 = "tcp", a8 = "-noreset";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(),
                        a8.data(), nullptr};
        // The server ends with this process even when the test is killed.
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(program, argv);
            _exit(127);
        }
        close(fds[1]);
        // The number, then a newline; end of file first means the server did not start.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        const std::string display = ":" + number;
        Display* d = number.empty() ? nullptr : XOpenDisplay(display.c_str());
        if (d == nullptr) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            return;
        }
        XCloseDisplay(d);
        pid_ = pid;
        name_ = display;
        setenv("DISPLAY", display.c_str(), 1);
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace orlune
