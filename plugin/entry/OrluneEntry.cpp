// The plug-in module's entry points.
#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"

extern "C" __attribute__((visibility("default"))) orlune::vst2::AEffect* VSTPluginMain(
    orlune::vst2::HostCallback host) {
    return orlune::CreateVSTInstance<orlune::Orlune>(host);
}

// Older hosts look for `main`: the same function under a second name.
asm(".globl main\n\t.type main, @function\n\t.set main, VSTPluginMain");
