#include "spatial/HRTFTable.h"

// The generated table file is pulled in by the assembler; its folder is on the
// assembler's include path (see spatial/CMakeLists.txt).
asm(R"(
    .pushsection .rodata
    .balign 16
    .globl orlune_hrtf_table_begin
    .hidden orlune_hrtf_table_begin
    .type orlune_hrtf_table_begin, @object
orlune_hrtf_table_begin:
    .incbin "HRTFTable.bin"
    .globl orlune_hrtf_table_end
    .hidden orlune_hrtf_table_end
orlune_hrtf_table_end:
    .byte 0
    .size orlune_hrtf_table_begin, orlune_hrtf_table_end - orlune_hrtf_table_begin
    .popsection
)");

extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char orlune_hrtf_table_begin[];
__attribute__((visibility("hidden"))) extern const unsigned char orlune_hrtf_table_end[];
}

namespace orlune {

HRTFTableView EmbeddedHRTFTable() {
    return {orlune_hrtf_table_begin, static_cast<std::size_t>(orlune_hrtf_table_end - orlune_hrtf_table_begin), true};
}

}  // namespace orlune
