#pragma once
// A fixed text drawn in its style from the rectangle's top edge; no parameter.

#include <string>

#include "framework/graphics/IControl.h"

namespace orlune {

class ITextControl : public IControl {
public:
    ITextControl(EditorDelegate* plug, const ScreenRect& rect, const TextStyle& style, std::string text)
        : IControl(plug, rect), text_(std::move(text)) {
        style_ = style;
    }

    bool Paint(IGraphics& g) override;
    void SetText(const std::string& t) {
        text_ = t;
        MarkDirty(false);
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace orlune
