#pragma once
// Pictures compiled into the program, found by numeric id (the editor's "module
// resources"). The table and the bytes it points to are static.

#include <cstddef>
#include <cstdint>

namespace orlune {

struct EmbeddedResource {
    int id;
    const char* name;
    const uint8_t* data;
    size_t size;
};

struct ResourceTable {
    const EmbeddedResource* entries = nullptr;
    size_t count = 0;

    const EmbeddedResource* Find(int id) const {
        for (size_t i = 0; i < count; ++i)
            if (entries[i].id == id) return &entries[i];
        return nullptr;
    }
};

}  // namespace orlune
