// libFuzzer target: arbitrary bytes handed to a plug-in as a bank chunk and as a program
// chunk. Built with clang by `make fuzz` (not part of the CTest suite, which runs the
// seeded random corruption test instead).
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "framework/VSTEntry.h"
#include "gain/GainPlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orlune;
    static vst2::AEffect* effect = CreateVSTInstance<testing::GainPlugin>(nullptr);
    auto* plug = static_cast<testing::GainPlugin*>(IPlugVST::FromEffect(effect));
    if (size > (1u << 20)) return 0;
    StateChunk chunk(data, static_cast<int>(size));
    plug->SetBankChunk(chunk);
    plug->SetProgramChunk(chunk);
    for (int i = 0; i < plug->NumParams(); ++i) {
        double v = plug->ParameterAt(i)->Value();
        if (std::isnan(v) || v < plug->ParameterAt(i)->Minimum() || v > plug->ParameterAt(i)->Maximum()) std::abort();
    }
    return 0;
}
