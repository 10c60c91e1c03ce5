/*
 * Steps the switch one frame per press and wraps past the last frame.
 */
#include "framework/graphics/ISwitchControl.h"

namespace orlune {

void ISwitchControl::MouseDown(int, int, const MouseModifiers&) {
    double v = Value();
    v += bitmap_.N > 1 ? 1.0 / static_cast<double>(bitmap_.N - 1) : 1.0;
    // With 3 frames each press adds 0.5, so from 1.0 the sum is 1.5 and wraps to 0.
    if (v > 1.001) v = 0.0;
    SetValue(v);
    MarkDirty(true);
}

}  // namespace orlune
