#pragma once
// Opens web links with the desktop's opener (xdg-open), started directly, never through a
// shell: the link is one argument of the program. Only http and https links made of
// printable characters are opened. The opener runs detached, so no child is left for the
// host to reap, and inherits none of the host's descriptors but the standard three.

#include <string>

#include "framework/graphics/EditorServices.h"

namespace orlune {

class BrowserLinkOpener : public LinkOpener {
public:
    explicit BrowserLinkOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    bool Open(const std::string& url) override;
    static bool IsOpenableLink(const std::string& url);

private:
    std::string program_;
};

}  // namespace orlune
