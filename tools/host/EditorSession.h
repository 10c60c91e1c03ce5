#pragma once
// Opens a hosted plug-in's editor in a real X11 window, the way a Linux host does: a
// top-level window of the host's, handed to the editor-open call, idle calls every 20 ms,
// editor-close when the window is closed or the time is up (a menu still open then is
// closed first: EditorDeadline). Optionally clicks at editor positions (as the X server
// would deliver them), closes and reopens the editor once, and captures what the editor
// drew in its window to a PNG file (from the window's offscreen copy, whatever covers it
// on the screen), which ends the session unless it has a time of its own. Reports every
// automation the plug-in sends.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/host/HostedPlugin.h"

namespace orlune::host {

struct EditorSessionOptions {
    // How long the editor stays open, never ending before the script is done: 0 until the
    // window is closed; none given, until then or until a capture is written.
    std::optional<double> seconds;
    std::vector<std::pair<int, int>> clicks;
    bool reopen = false;
    std::string capture;  // PNG file of the editor's picture after the clicks
    bool quiet = false;
};

// 0 on success; otherwise prints why and returns 1.
int RunEditorSession(HostedPlugin& plugin, const EditorSessionOptions& options);

}  // namespace orlune::host
