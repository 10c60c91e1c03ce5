#pragma once
// One program slot: whether it holds a preset, its name (at most 255 characters) and its
// state, the parameter values in index order as written by the plug-in's state writer.

#include <string>

#include "framework/StateChunk.h"

namespace orlune {

struct PresetRecord {
    static constexpr int kMaxNameLength = 255;

    bool initialised = false;
    std::string name;
    StateChunk state;
};

}  // namespace orlune
