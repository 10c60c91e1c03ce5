#include "tools/host/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orlune::host {

bool ReadWav(const std::string& path, AudioBuffer* audio, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    constexpr sf_count_t kMaxFrames = sf_count_t(1) << 28;
    if (info.channels <= 0 || info.channels > 64 || info.frames < 0 || info.frames > kMaxFrames ||
        info.samplerate <= 0) {
        sf_close(file);
        if (error) *error = path + ": unsupported channel count, length or rate";
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio->sampleRate = info.samplerate;
    audio->channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
    for (sf_count_t k = 0; k < got; ++k) {
        for (int c = 0; c < info.channels; ++c) {
            audio->channels[static_cast<size_t>(c)][static_cast<size_t>(k)] =
                interleaved[static_cast<size_t>(k * info.channels + c)];
        }
    }
    return true;
}

bool WriteWav(const std::string& path, const AudioBuffer& audio, std::string* error) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.Channels();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error) *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const int frames = audio.Frames();
    std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
    for (int k = 0; k < frames; ++k) {
        for (int c = 0; c < info.channels; ++c) {
            interleaved[static_cast<size_t>(k * info.channels + c)] =
                audio.channels[static_cast<size_t>(c)][static_cast<size_t>(k)];
        }
    }
    sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    if (written != frames) {
        if (error) *error = "short write to " + path;
        return false;
    }
    return true;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise in -1..1.
struct Noise {
    uint32_t state = 12345;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

void AddPluck(std::vector<float>& out, int rate, double start, double frequency, double level) {
    const int begin = static_cast<int>(start * rate);
    const int length = static_cast<int>(0.9 * rate);
    for (int k = 0; k < length && begin + k < static_cast<int>(out.size()); ++k) {
        double t = static_cast<double>(k) / rate;
        double env = std::exp(-t * 5.0) * std::min(1.0, t * 400.0);
        double tone = std::sin(2 * kPi * frequency * t) + 0.3 * std::sin(4 * kPi * frequency * t) +
                      0.12 * std::sin(6 * kPi * frequency * t);
        out[static_cast<size_t>(begin + k)] += static_cast<float>(level * env * tone);
    }
}

void AddHit(std::vector<float>& out, int rate, double start, double level, Noise& noise) {
    const int begin = static_cast<int>(start * rate);
    const int length = static_cast<int>(0.25 * rate);
    for (int k = 0; k < length && begin + k < static_cast<int>(out.size()); ++k) {
        double t = static_cast<double>(k) / rate;
        double env = std::exp(-t * 30.0);
        double body = std::sin(2 * kPi * (60.0 + 120.0 * std::exp(-t * 40.0)) * t);
        out[static_cast<size_t>(begin + k)] += static_cast<float>(level * env * (0.6 * body + 0.4 * noise.Next()));
    }
}

}  // namespace

AudioBuffer DemoSignal(int channels, int sampleRate, double seconds) {
    AudioBuffer audio;
    audio.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(std::max(0.0, seconds) * sampleRate);
    audio.channels.assign(static_cast<size_t>(std::max(channels, 0)), std::vector<float>(frames, 0.0f));
    Noise noise;
    const double melody[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23};
    for (int c = 0; c < channels; ++c) {
        auto& out = audio.channels[static_cast<size_t>(c)];
        if (c == 0) {
            for (int i = 0; i * 0.5 < seconds - 1.0; ++i) AddPluck(out, sampleRate, i * 0.5, melody[i % 8], 0.4);
        } else if (c == 1) {
            for (int i = 0; i * 0.25 < seconds - 1.0; ++i) {
                AddHit(out, sampleRate, i * 0.25, (i % 4 == 0) ? 0.45 : 0.2, noise);
            }
        } else {
            double start = 0.5 * c;
            for (int i = 0; start + i < seconds - 1.0; i += 2) {
                AddPluck(out, sampleRate, start + i, melody[(c + i) % 8] / 2.0, 0.2);
            }
        }
    }
    return audio;
}

}  // namespace orlune::host
