#pragma once
// A private X server for tests that need a display: Xvfb on a free display number,
// started once per test process and stopped at exit. DISPLAY is pointed at it. Tests skip
// when Xvfb is not installed.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
        const int first = 100 + static_cast<int>(getpid() % 400);
        for (int k = 0; k < 40 && pid_ <= 0; ++k) {
            const int n = first + k * 7;
            const std::string num = std::to_string(n);
            struct stat st;
            if (stat(("/tmp/.X" + num + "-lock").c_str(), &st) == 0) continue;
            if (stat(("/tmp/.X11-unix/X" + num).c_str(), &st) == 0) continue;
            const std::string display = ":" + num;
            std::string a0 = program, a1 = display, a2 = "-screen", a3 = "0", a4 = "1280x1024x24", a5 = "-nolisten",
                        a6 = "tcp", a7 = "-noreset";
            char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(),
                            nullptr};
            // The server ends with this process even when the test is killed.
            const pid_t parent = getpid();
            const pid_t pid = fork();
            if (pid < 0) return;
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent) _exit(1);
                const int null = open("/dev/null", O_WRONLY);
                if (null >= 0) {
                    dup2(null, 1);
                    dup2(null, 2);
                }
                execv(program, argv);
                _exit(127);
            }
            // Wait until it answers, or give up on this number when it exits.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool up = false;
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                if (Display* d = XOpenDisplay(display.c_str())) {
                    XCloseDisplay(d);
                    up = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (up) {
                pid_ = pid;
                name_ = display;
                setenv("DISPLAY", display.c_str(), 1);
            } else {
                kill(pid, SIGTERM);
                int status = 0;
                waitpid(pid, &status, 0);
            }
        }
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace orlune
