#pragma once
// The nine reverb modes as the editor's menus name them, in mode order 0..8.

#include <array>

namespace orlune {

inline constexpr std::array<const char*, 9> kReverbModeNames{"Velvet", "Lime",   "Twister", "Indigo", "Solarium",
                                                             "Osmose", "Hedera", "Zyphire", "Neptune"};

}  // namespace orlune
