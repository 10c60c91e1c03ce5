/*
 * Draws the fixed text; an empty text counts as painted without drawing.
 */
#include "framework/graphics/ITextControl.h"

#include "framework/graphics/IGraphics.h"

namespace orlune {

bool ITextControl::Paint(IGraphics& g) { return text_.empty() || g.DrawTextInRect(style_, text_, rect_); }

}  // namespace orlune
