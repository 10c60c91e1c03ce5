/*
 * Returns one cached Font per (face, size, bold) key from a locked function-local map, creating it
 * from the embedded typeface on first request. A failed creation is not stored, so it is tried
 * again on the next call.
 */
#include "framework/graphics/FontCache.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "framework/graphics/Font.h"

namespace orlune {

Font* FontCache::Get(const std::string& face, int pixelSize, bool bold) {
    // Runs PrepareLibrary exactly once, thread-safely, before any font is made.
    static const bool prepared = (Font::PrepareLibrary(), true);
    (void)prepared;
    static std::mutex lock;
    static std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Font>> fonts;
    if (pixelSize <= 0 || pixelSize > 512) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    auto key = std::make_tuple(face, pixelSize, bold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    const EmbeddedTypeface t = bold ? EmbeddedSansBold() : EmbeddedSans();
    std::unique_ptr<Font> f = Font::Create(t.data, t.size, pixelSize);
    Font* raw = f.get();
    if (raw != nullptr) fonts.emplace(std::move(key), std::move(f));
    return raw;
}

}  // namespace orlune
