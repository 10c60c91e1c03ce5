/*
 * Reads and writes WAV files through libsndfile, resamples audio with a windowed-sinc
 * interpolator, and synthesises a demo signal. Reading opens the path through OpenRegularFile,
 * hands the descriptor to libsndfile, and deinterleaves into one vector per channel. Writing first
 * encodes the whole file into memory through libsndfile's virtual I/O, then passes the bytes to
 * WriteWholeFile in one call. Resampling filters each channel separately with a kernel tabulated
 * once. The demo signal adds plucked tones and drum-like hits from a fixed-seed noise source, so
 * it is the same on every call.
 */
#include "tools/host/AudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "tools/host/FileAccess.h"

namespace orlune::host {

bool ReadWav(const std::string& path, AudioBuffer* audio, std::string* error) {
    std::string refusal;
    // The refusal from OpenRegularFile is passed on unchanged.
    const int fd = OpenRegularFile(path, &refusal);
    if (fd < 0) {
        if (error) *error = refusal;
        return false;
    }
    SF_INFO info{};
    // SF_FALSE keeps libsndfile from closing fd, so every path below closes it here.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        if (error) *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        close(fd);
        return false;
    }
    constexpr sf_count_t kMaxFrames = sf_count_t(1) << 28;
    // These limits are checked before any allocation, so the interleaved buffer never exceeds 64 ×
    // 2^28 samples.
    if (info.channels <= 0 || info.channels > 64 || info.frames < 0 || info.frames > kMaxFrames ||
        info.samplerate <= 0) {
        sf_close(file);
        close(fd);
        if (error) *error = path + ": unsupported channel count, length or rate";
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    // A short read gives shorter channels sized to got, with no zero padding.
    sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    close(fd);
    // audio is written only on success; on any failure it is left as it was.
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

namespace {

// A file in memory for libsndfile, which writes a WAV file's sizes into its header on
// closing: the finished file can then go to a pipe, which cannot seek back.
struct MemoryFile {
    // The position may pass the end after a seek. A later write fills the gap with zero bytes,
    // because resize value-initialises the new characters.
    std::string bytes;
    sf_count_t at = 0;

    static sf_count_t Length(void* file) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* file) {
        auto* f = static_cast<MemoryFile*>(file);
        // Anything other than SEEK_CUR or SEEK_END counts as SEEK_SET. A negative result returns
        // -1 and leaves the position unchanged.
        const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? Length(file) : 0;
        if (base + offset < 0) return -1;
        f->at = base + offset;
        return f->at;
    }
    static sf_count_t Read(void* into, sf_count_t count, void* file) {
        auto* f = static_cast<MemoryFile*>(file);
        // With 100 bytes, at = 90 and count = 20, this gives 10; a position past the end gives 0.
        const sf_count_t got = std::max<sf_count_t>(0, std::min(count, Length(file) - f->at));
        std::copy_n(f->bytes.data() + f->at, got, static_cast<char*>(into));
        f->at += got;
        return got;
    }
    static sf_count_t Write(const void* from, sf_count_t count, void* file) {
        auto* f = static_cast<MemoryFile*>(file);
        // A write past the end grows the string. A write after a seek back, such as the header
        // written on closing, overwrites in place.
        if (f->at + count > Length(file)) f->bytes.resize(static_cast<size_t>(f->at + count));
        std::copy_n(static_cast<const char*>(from), count, f->bytes.data() + f->at);
        f->at += count;
        return count;
    }
    static sf_count_t Tell(void* file) { return static_cast<MemoryFile*>(file)->at; }
};

// The whole WAV file of `audio`, or false with `error` set.
bool EncodeWav(const std::string& path, const AudioBuffer& audio, std::string* wav, std::string* error) {
    // The callbacks are in the order of SF_VIRTUAL_IO's members: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{MemoryFile::Length, MemoryFile::Seek, MemoryFile::Read, MemoryFile::Write, MemoryFile::Tell};
    MemoryFile memory;
    const int frames = audio.Frames(), channels = audio.Channels();
    // The reserve is the float samples plus 4096 bytes for the header, so the string rarely
    // reallocates.
    memory.bytes.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(float) + 4096);
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // No PEAK chunk: it holds the time of writing, so two renders of the same thing would
    // differ in four bytes. The chunk is optional; readers take the file as well without it.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Interleaved a block at a time: the file in memory is copy enough.
    constexpr int kBlock = 4096;
    // The buffer is reused for every block. The last block may be shorter and uses only its first
    // n × channels entries.
    std::vector<float> interleaved(static_cast<size_t>(kBlock) * static_cast<size_t>(channels));
    bool samples = true;
    for (int start = 0; samples && start < frames; start += kBlock) {
        const int n = std::min(kBlock, frames - start);
        for (int k = 0; k < n; ++k) {
            for (int c = 0; c < channels; ++c) {
                interleaved[static_cast<size_t>(k * channels + c)] =
                    audio.channels[static_cast<size_t>(c)][static_cast<size_t>(start + k)];
            }
        }
        // The loop stops at the first short write.
        samples = sf_writef_float(file, interleaved.data(), n) == n;
    }
    *error = "cannot write " + path + ": " + (samples ? "the file did not close" : sf_strerror(file));
    // libsndfile writes the final sizes into the header on closing, so a failed close also rejects
    // the file.
    if (sf_close(file) != 0 || !samples) return false;
    *wav = std::move(memory.bytes);
    return true;
}

}  // namespace

bool WriteWav(const std::string& path, const AudioBuffer& audio, std::string* error) {
    std::string wav, why;
    // Because of the short circuit, why holds the message of the first step that failed.
    const bool written = EncodeWav(path, audio, &wav, &why) && WriteWholeFile(path, wav.data(), wav.size(), &why);
    if (!written && error) *error = why;
    return written;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The resampler's kernel: a sinc windowed by a Kaiser window, tabulated over one side in
// steps of 1/kTableSteps zero crossing and read with linear interpolation.
constexpr int kZeroCrossings = 32;
constexpr int kTableSteps = 512;
constexpr double kCutoff = 0.95;  // of the lower rate's Nyquist frequency
constexpr double kKaiserBeta = 9.0;

// Sums the power series of I0, with term k being (x/2)^(2k)/(k!)^2. It stops after 64 terms or
// once a term falls below 1e-17 of the sum.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

std::vector<double> WindowedSincTable() {
    // Entries 0 to 32 × 512 = 16384 are filled, and entry 16385 stays zero, so interpolation at
    // 16384 still has a neighbour.
    std::vector<double> table(static_cast<size_t>(kZeroCrossings * kTableSteps + 2), 0.0);
    const double norm = BesselI0(kKaiserBeta);
    for (int i = 0; i <= kZeroCrossings * kTableSteps; ++i) {
        const double x = static_cast<double>(i) / kTableSteps;
        const double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double r = x / kZeroCrossings;
        table[static_cast<size_t>(i)] = sinc * BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    }
    return table;
}

std::vector<float> ResampleChannel(const std::vector<float>& in, int64_t inRate, int64_t outRate, int64_t outFrames) {
    static const std::vector<double> table = WindowedSincTable();
    const double step = static_cast<double>(inRate) / static_cast<double>(outRate);  // input frames per output frame
    // Going from 44100 to 48000 gives step < 1 and scale = 0.95. Going from 96000 to 48000 gives
    // step = 2 and scale = 0.475, which puts the cutoff below the output's Nyquist frequency.
    const double scale = kCutoff * std::min(1.0, 1.0 / step);  // zero crossings per input frame
    // For scale = 0.475 this is 32 / 0.475 ≈ 67.4 input frames on each side.
    const double halfWidth = kZeroCrossings / scale;            // in input frames
    const auto last = static_cast<int64_t>(in.size()) - 1;
    std::vector<float> out(static_cast<size_t>(outFrames));
    for (int64_t n = 0; n < outFrames; ++n) {
        // The exact integer product is divided once per frame, so the position does not drift as a
        // running sum of step would.
        const double x = static_cast<double>(n * inRate) / static_cast<double>(outRate);
        // The range is clamped to the input, so samples before the start and after the end count
        // as zero.
        const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(x - halfWidth)));
        const int64_t to = std::min(last, static_cast<int64_t>(std::floor(x + halfWidth)));
        double sum = 0.0;
        for (int64_t k = from; k <= to; ++k) {
            const double position = std::abs(x - static_cast<double>(k)) * scale * kTableSteps;
            const auto i = static_cast<size_t>(position);
            // Points at or beyond the kernel's end contribute nothing.
            if (i + 1 >= table.size()) continue;
            const double frac = position - static_cast<double>(i);
            sum += static_cast<double>(in[static_cast<size_t>(k)]) * (table[i] + frac * (table[i + 1] - table[i]));
        }
        // Multiplying by scale keeps the gain at DC at about 1 when the kernel is widened for
        // downsampling.
        out[static_cast<size_t>(n)] = static_cast<float>(sum * scale);
    }
    return out;
}

// Deterministic noise in -1..1.
struct Noise {
    uint32_t state = 12345;
    float Next() {
        // The state wraps modulo 2^32; read as signed and divided by 2^31, it lies in [-1, 1).
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

// Adds 0.9 s of a tone with its second and third harmonics. The attack is linear for 2.5 ms (t ×
// 400 reaches 1 at t = 1/400 s) and the decay is exp(-5t). Samples past the buffer's end are
// dropped.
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

// Adds 0.25 s of a sine whose frequency falls from 180 Hz toward 60 Hz, mixed 60/40 with noise and
// decaying as exp(-30t).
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

AudioBuffer Resample(const AudioBuffer& audio, int sampleRate) {
    // Invalid or equal rates return an unchanged copy.
    if (sampleRate <= 0 || audio.sampleRate <= 0 || sampleRate == audio.sampleRate) return audio;
    AudioBuffer out;
    out.sampleRate = sampleRate;
    // The count is computed in 64 bits and rounded down, so 44100 frames at 44100 Hz become 48000
    // at 48000 Hz.
    const int64_t outFrames = static_cast<int64_t>(audio.Frames()) * sampleRate / audio.sampleRate;
    for (const auto& channel : audio.channels) {
        out.channels.push_back(ResampleChannel(channel, audio.sampleRate, sampleRate, outFrames));
    }
    return out;
}

AudioBuffer DemoSignal(int channels, int sampleRate, double seconds) {
    AudioBuffer audio;
    audio.sampleRate = sampleRate;
    // A negative length gives empty channels, and a negative count gives no channels.
    const auto frames = static_cast<size_t>(std::max(0.0, seconds) * sampleRate);
    audio.channels.assign(static_cast<size_t>(std::max(channels, 0)), std::vector<float>(frames, 0.0f));
    Noise noise;
    const double melody[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23};
    for (int c = 0; c < channels; ++c) {
        auto& out = audio.channels[static_cast<size_t>(c)];
        // Channel 0 plucks every 0.5 s through eight pitches. Channel 1 hits every 0.25 s, every
        // fourth hit louder. Every later channel c plucks at half the pitch every 2 s, starting at
        // 0.5 × c. Events start only before the last second.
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
