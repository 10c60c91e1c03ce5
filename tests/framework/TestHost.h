/*
 * Every member is static inline, so one set of counters is shared by all plug-in instances and all
 * tests in the process, and a test calls Clear before counting. Buffers keeps one owned vector per
 * channel and a parallel array of raw pointers, which stands in for a host's float** or double**
 * argument.
 */
#pragma once
// Helpers shared by the framework's tests: a host callback that records what the plug-in
// tells its host, and plain audio buffers.

#include <cstdint>
#include <vector>

#include "framework/vst2/VstInterface.h"

namespace orlune::testing {

struct RecordingHost {
    static inline int automations = 0;
    static inline int lastIndex = -1;
    static inline float lastValue = 0.0f;
    static inline int updateDisplays = 0;

    static void Clear() {
        automations = 0;
        lastIndex = -1;
        lastValue = 0.0f;
        updateDisplays = 0;
    }

    // Answers the version query with the SDK's version constant, counts automation and
    // display-update requests, and returns 0 for every other opcode.
    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
        switch (opcode) {
            case vst2::audioMasterVersion:
                return vst2::kVstVersion;
            case vst2::audioMasterAutomate:
                ++automations;
                lastIndex = index;
                lastValue = opt;
                return 0;
            case vst2::audioMasterUpdateDisplay:
                ++updateDisplays;
                return 1;
            default:
                return 0;
        }
    }
};

template <typename T>
struct Buffers {
    std::vector<std::vector<T>> data;
    std::vector<T*> pointers;
    Buffers(int channels, int frames, T value = T(0))
        : data(static_cast<size_t>(channels), std::vector<T>(static_cast<size_t>(frames), value)) {
        // A copied Buffers keeps these pointers, so a copy's get() still addresses the source's
        // vectors.
        for (auto& d : data) pointers.push_back(d.data());
    }
    T** get() { return pointers.data(); }
};

}  // namespace orlune::testing
