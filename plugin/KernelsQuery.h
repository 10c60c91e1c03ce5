#pragma once
// The plug-in's vendor-specific call (effVendorSpecific) that names the instruction tier its
// kernels use: index kKernelsQuery, ptr a text buffer of `value` bytes. The plug-in writes
// "sse2", "avx2" or "avx512" (ProcessorTier's names) and answers 1; 0, and nothing written,
// when the buffer is missing or too small. Hosts of other plug-ins get 0 for it.

#include <cstdint>

#include "framework/vst2/VstInterface.h"

namespace orlune {

inline constexpr int32_t kKernelsQuery = vst2::FourCC('O', 'r', 'K', 'n');

}  // namespace orlune
