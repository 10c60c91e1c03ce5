#pragma once
// What every chunk handed to a plug-in must keep: a refused chunk leaves every preset, name,
// current value and the current program as they were; an accepted one restores what it
// holds. What it holds is read by a small reader of the chunk layout of its own (not the
// framework's), which also says which chunks are to be accepted. Shared by the libFuzzer
// target and the fixed cases of the test suites.

#include <string>
#include <vector>

#include "framework/IPlugBase.h"

namespace orlune::testing {

// Everything a chunk may change.
struct InstanceState {
    std::vector<double> values;
    std::vector<PresetRecord> presets;
    int currentPreset = 0;
};

InstanceState Capture(const IPlugBase& plug);
// The first difference between two states, bit for bit; empty when they are the same.
std::string Difference(const InstanceState& got, const InstanceState& want);

// Hands `chunk` to the plug-in as a bank chunk (bank) or a program chunk and checks the
// property. Empty when it holds, otherwise what broke.
std::string CheckChunk(IPlugBase& plug, const StateChunk& chunk, bool bank);

}  // namespace orlune::testing
