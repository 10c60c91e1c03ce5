/*
 * Builds the shared oscillator tables on the first Get() call, sampling one sine cycle in double
 * and storing unipolar, sine and cosine entries as float.
 */
#include "fdn/ModTables.h"

namespace orlune {

const ModTables& ModTables::Get() {
    // A function-local static, so it is built once and C++11 makes its initialization thread-safe.
    static const ModTables tables;
    return tables;
}

ModTables::ModTables()
    : unipolar(static_cast<size_t>(kSize)), sine(static_cast<size_t>(kSize)), cosine(static_cast<size_t>(kSize)) {
    const double w = 0.00019174759848570515;  // 2 pi / 32768
    for (int32_t k = 0; k < kSize; ++k) {
        const double x = static_cast<double>(k) * w;
        const double s = std::sin(x);
        const auto i = static_cast<size_t>(k);
        unipolar[i] = static_cast<float>((1.0 + s) * 0.5);
        sine[i] = static_cast<float>(s);
        cosine[i] = static_cast<float>(std::cos(x));
    }
}

}  // namespace orlune
