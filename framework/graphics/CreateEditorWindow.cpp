/*
 * Builds an editor surface whose delegate forwards to the given plug-in, redrawn 25 times a
 * second, and returns it for the caller to own.
 */
#include "framework/graphics/CreateEditorWindow.h"

#include <memory>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PluginEditorDelegate.h"

namespace orlune {

IGraphics* CreateEditorWindow(IPlugBase* plug, int width, int height, const ResourceTable& module) {
    constexpr int kFramesPerSecond = 25;
    return new IGraphics(std::make_unique<PluginEditorDelegate>(plug), width, height, kFramesPerSecond, module);
}

}  // namespace orlune
