#pragma once
// The process-wide picture cache: a picture decoded once per cache key (the file name an
// editor gives) and kept until the process ends. Safe to call from any thread.

#include <string>

#include "framework/graphics/DrawingSurface.h"
#include "framework/graphics/ResourceTable.h"

namespace orlune {

class BitmapCache {
public:
    // The picture cached under `key`, decoding resource `id` of `table` on first use; null
    // when the resource is missing or not a readable PNG.
    static const DrawingSurface* Get(const std::string& key, int id, const ResourceTable& table);
};

}  // namespace orlune
