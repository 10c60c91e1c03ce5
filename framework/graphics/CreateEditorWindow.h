#pragma once
// The editor surface of a plug-in built on IPlugBase: width by height pixels, redrawn at
// 25 frames per second (the 40 ms tick), loading its pictures from the module's resource
// table. The caller owns the surface until it hands it to IPlugBase::AttachEditor.

#include "framework/graphics/ResourceTable.h"

namespace orlune {

class IGraphics;
class IPlugBase;

IGraphics* CreateEditorWindow(IPlugBase* plug, int width, int height, const ResourceTable& module);

}  // namespace orlune
