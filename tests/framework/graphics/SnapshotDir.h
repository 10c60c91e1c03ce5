#pragma once
// Where tests write the pictures they render, for a person to look at: the folder named by
// ORLUNE_SNAPSHOT_DIR, or nowhere when it is not set.

#include <cstdlib>
#include <string>

#include "framework/graphics/PngCodec.h"

namespace orlune {

inline void SaveSnapshot(const std::string& name, const DrawingSurface& s) {
    const char* dir = std::getenv("ORLUNE_SNAPSHOT_DIR");
    if (dir != nullptr && *dir != '\0') PngCodec::WriteFile(std::string(dir) + "/" + name, s);
}

}  // namespace orlune
