#include "framework/graphics/BrowserLinkOpener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace orlune {

bool BrowserLinkOpener::IsOpenableLink(const std::string& url) {
    if (url.size() > 2048) return false;
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

bool BrowserLinkOpener::Open(const std::string& url) {
    if (!IsOpenableLink(url)) return false;
    // Everything the children need is prepared before forking: after fork only
    // async-signal-safe calls are made.
    std::string prog = program_;
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild runs the opener; the child exits at once, so the grandchild is
        // adopted by init and the host never sees it.
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            // The host's own descriptors (audio devices, sockets, its display connection)
            // must not live on in the browser.
            close_range(3, ~0u, 0);
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orlune
