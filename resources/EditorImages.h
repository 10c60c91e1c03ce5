#pragma once
// The editor's fifteen pictures (ids 101 to 115), compiled into the program.

#include "framework/graphics/ResourceTable.h"

namespace orlune {

const ResourceTable& EditorImages();

}  // namespace orlune
