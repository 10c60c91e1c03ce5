/*
 * Looks a picture up by key under one static lock, and on a miss finds the resource, decodes the
 * PNG and stores it. Stored pictures are never removed, so returned pointers stay valid while the
 * process runs.
 */
#include "framework/graphics/BitmapCache.h"

#include <map>
#include <memory>
#include <mutex>

#include "framework/graphics/PngCodec.h"

namespace orlune {

const DrawingSurface* BitmapCache::Get(const std::string& key, int id, const ResourceTable& table) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<DrawingSurface>> pictures;
    std::lock_guard<std::mutex> g(lock);
    auto it = pictures.find(key);
    if (it != pictures.end()) return it->second.get();
    const EmbeddedResource* res = table.Find(id);
    if (res == nullptr) return nullptr;
    auto s = std::make_unique<DrawingSurface>();
    // A failed decode stores nothing, so the next call for that key tries again.
    if (!PngCodec::Decode(res->data, res->size, *s)) return nullptr;
    return pictures.emplace(key, std::move(s)).first->second.get();
}

}  // namespace orlune
