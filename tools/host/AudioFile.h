#pragma once
// Multichannel audio held as one float vector per channel, read from and written to WAV
// files through libsndfile, converted to another sample rate, and the built-in demo signal
// the host renders when it is given no input file.

#include <string>
#include <vector>

namespace orlune::host {

struct AudioBuffer {
    int sampleRate = 48000;
    std::vector<std::vector<float>> channels;

    int Frames() const { return channels.empty() ? 0 : static_cast<int>(channels[0].size()); }
    int Channels() const { return static_cast<int>(channels.size()); }
};

bool ReadWav(const std::string& path, AudioBuffer* audio, std::string* error);
// Writes 32-bit float WAV, made whole in memory and then written as FileAccess writes a
// file (a pipe takes it too). The same audio gives the same bytes on every run.
bool WriteWav(const std::string& path, const AudioBuffer& audio, std::string* error);

// The audio at `sampleRate`: band-limited interpolation with a Kaiser-windowed sinc of 32
// zero crossings a side, cut off at 95 % of the lower rate's Nyquist frequency. Measured
// from 48000 to 44100 Hz: flat within 0.02 dB to 19.3 kHz, 0.25 dB down at 19.8 kHz,
// 6.6 dB at 21 kHz, and a tone from 22.9 kHz up, which would fold back, 90 dB down. The
// length scales with the rate; the first output frame is the first input frame.
AudioBuffer Resample(const AudioBuffer& audio, int sampleRate);

// A demo signal of `seconds` at `sampleRate` for `channels` inputs: a plucked melody on
// the first channel, a percussive pattern on the second, soft tones entering one after
// another on the others. Peaks stay below -6 dBFS.
AudioBuffer DemoSignal(int channels, int sampleRate, double seconds);

}  // namespace orlune::host
