#pragma once
// Instance creation for the exported VST entry point: under one process-wide lock, build
// the plug-in, fill preset slots still empty with "Empty" and hand back the effect record
// (at least one program). Any failure gives null; no exception leaves it.

#include <memory>
#include <mutex>

#include "framework/IPlugVST.h"

namespace orlune {

// The process-wide lock that serialises instance creation.
std::mutex& InstanceCreationMutex();

template <class Plugin>
vst2::AEffect* CreateVSTInstance(vst2::HostCallback host) noexcept {
    try {
        std::lock_guard<std::mutex> lock(InstanceCreationMutex());
        std::unique_ptr<Plugin> plugin(new Plugin(host));
        plugin->FillEmptyPresets("Empty", plugin->NumPresets());
        vst2::AEffect* effect = plugin.release()->Effect();
        if (effect->numPrograms < 1) effect->numPrograms = 1;
        return effect;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace orlune
