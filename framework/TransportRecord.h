#pragma once
// The host's transport as the plug-in sees it. IPlugBase::GetTransport overwrites only
// the fields the host reports as valid, so callers pre-fill the values they want when the
// host says nothing.

namespace orlune {

struct TransportRecord {
    double tempo = 120.0;
    double samplePos = -1.0;
    bool hasSamplePos = false;  // the host said where it stands (samplePos is its answer)
    double ppqPos = -1.0;
    double lastBarStartPos = -1.0;
    double cycleStartPos = -1.0;
    double cycleEndPos = -1.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = false;
    bool looping = false;
};

}  // namespace orlune
