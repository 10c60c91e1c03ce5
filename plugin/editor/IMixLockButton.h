#pragma once
// A 10 x 10 button showing "U" (unlocked) or "L" (locked) that switches the plug-in's
// mix-lock flag: while it is on, loading a preset or a state keeps the current "Mix". The
// flag is not a parameter; the plug-in owns it (atomic: the state restore reads it on
// another thread) and the button only writes it.

#include <atomic>

#include "framework/graphics/IControl.h"

namespace orlune {

class IMixLockButton : public IControl {
public:
    IMixLockButton(EditorDelegate* plug, int x, int y, std::atomic<bool>* lock, const TextStyle& style);
    void MouseDown(int x, int y, const MouseModifiers& mod) override;
    bool Paint(IGraphics& g) override;

private:
    std::atomic<bool>* lock_;
};

}  // namespace orlune
