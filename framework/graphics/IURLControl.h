#pragma once
// An invisible link area: a press opens the link in the user's browser, or the backup
// link when the first cannot be opened; when neither opens, the failure text is shown.

#include <string>

#include "framework/graphics/IControl.h"

namespace orlune {

class IURLControl : public IControl {
public:
    IURLControl(EditorDelegate* plug, const ScreenRect& rect, std::string url, std::string backupUrl,
                std::string failureText)
        : IControl(plug, rect), url_(std::move(url)), backup_(std::move(backupUrl)), failure_(std::move(failureText)) {}

    void MouseDown(int x, int y, const MouseModifiers& mod) override;
    bool Paint(IGraphics&) override { return true; }
    const std::string& Url() const { return url_; }

private:
    std::string url_;
    std::string backup_;
    std::string failure_;
};

}  // namespace orlune
