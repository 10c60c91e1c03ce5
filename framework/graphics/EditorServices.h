#pragma once
// The three services an editor asks of the window system, as small interfaces: a popup
// menu, a text prompt and opening a link. The window provides real ones; tests provide
// doubles. Each call is made on the editor's user-interface thread and returns when the
// user has answered.

#include <string>

#include "framework/graphics/ScreenRect.h"
#include "framework/graphics/TextStyle.h"

namespace orlune {

class MenuRecord;

class PopupMenuPresenter {
public:
    virtual ~PopupMenuPresenter() = default;
    // Shows the menu below `anchor` (editor pixels) and waits for the user. Returns the
    // menu or sub-menu in which an item was chosen, with that item's index set as its
    // chosen index, or null when dismissed.
    virtual MenuRecord* Present(MenuRecord& menu, const ScreenRect& anchor) = 0;
};

class ValuePrompt {
public:
    virtual ~ValuePrompt() = default;
    // Shows a one-line text field over `where`, holding `initial`. True and the text when
    // the user commits, false when cancelled.
    virtual bool Prompt(const ScreenRect& where, const std::string& initial, const TextStyle& style,
                        std::string& result) = 0;
};

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Opens a web link in the user's browser; false when that could not be started.
    virtual bool Open(const std::string& url) = 0;
    // Tells the user that a link could not be opened.
    virtual void ReportFailure(const std::string& /*message*/) {}
};

}  // namespace orlune
