#pragma once
// What the plug-in side of the framework needs of an editor. The editor framework derives
// its surface from this; the plug-in owns the editor for its whole life (opening and
// closing the window never destroys it). Window calls come from the host's user-interface
// thread and never take the plug-in's lock; SetParameterFromPlug may come from any thread
// that changes a parameter, so implementations keep what it writes safe to share.

namespace orlune {

class EditorInterface {
public:
    virtual ~EditorInterface() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Opens the window inside the host's parent window; false when it cannot.
    virtual bool OpenWindow(void* parentWindow) = 0;
    virtual void CloseWindow() = 0;
    // Called from the host's idle loop while the window is open.
    virtual void Idle() {}
    // A parameter changed on the plug-in side (host automation, preset, state restore):
    // the controls bound to it take the new normalised value.
    virtual void SetParameterFromPlug(int index, double normalized) = 0;
};

}  // namespace orlune
