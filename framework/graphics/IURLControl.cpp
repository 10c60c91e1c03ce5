/*
 * Passes a press to the graphics object's link opener; without graphics it does nothing.
 */
#include "framework/graphics/IURLControl.h"

#include "framework/graphics/IGraphics.h"

namespace orlune {

void IURLControl::MouseDown(int, int, const MouseModifiers&) {
    if (graphics_ != nullptr) graphics_->OpenLink(url_, backup_, failure_);
}

}  // namespace orlune
