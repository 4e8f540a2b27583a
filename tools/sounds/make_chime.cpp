// Writes the new-message sound: pinewick-make-chime <out.wav>.
// Two soft bell notes a fourth apart (G5, then C6), each with a short raised-cosine
// attack, an exponential decay and a few quieter partials; the second rings out
// over the first. The sum is normalised to a peak of -6 dBFS and faded to silence at
// the end, then stored as 16-bit PCM mono at 22.05 kHz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kLength = 0.70;   // seconds
constexpr double kPeak = 0.5012;   // -6 dBFS
constexpr double kAttack = 0.006;  // seconds
constexpr double kEndFade = 0.040; // seconds

struct Partial {
    double ratio;     // frequency relative to the note
    double amplitude; // relative to the fundamental
    double decay;     // time constant relative to the note's
};

// A warm bell: the octave and twelfth, and a faint inharmonic partial for the shimmer.
constexpr Partial kPartials[] = {
    {1.0, 1.0, 1.0},
    {2.0, 0.28, 0.55},
    {3.0, 0.08, 0.35},
    {4.2, 0.04, 0.25},
};

struct Note {
    double start;     // seconds
    double frequency; // Hz
    double level;
    double decay; // time constant of the fundamental, seconds
};

constexpr Note kNotes[] = {
    {0.000, 783.99, 0.80, 0.13},  // G5
    {0.140, 1046.50, 1.00, 0.17}, // C6
};

double RaisedCosine(double x) { // 0 -> 0, 1 -> 1
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

std::vector<double> Render() {
    const int count = static_cast<int>(kLength * kRate);
    std::vector<double> samples(static_cast<size_t>(count), 0.0);
    for (const Note& note : kNotes) {
        for (int i = static_cast<int>(note.start * kRate); i < count; ++i) {
            const double t = static_cast<double>(i) / kRate - note.start;
            const double attack = RaisedCosine(t / kAttack);
            double value = 0.0;
            for (const Partial& partial : kPartials) {
                value += partial.amplitude * std::exp(-t / (note.decay * partial.decay)) *
                         std::sin(2.0 * std::numbers::pi * note.frequency * partial.ratio * t);
            }
            samples[static_cast<size_t>(i)] += note.level * attack * value;
        }
    }
    const int fade = static_cast<int>(kEndFade * kRate);
    for (int i = 0; i < fade; ++i)
        samples[static_cast<size_t>(count - 1 - i)] *= RaisedCosine(static_cast<double>(i) / fade);

    double peak = 0.0;
    for (const double s : samples)
        peak = std::max(peak, std::abs(s));
    for (double& s : samples)
        s *= kPeak / peak;
    return samples;
}

void PutLe(std::vector<char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::vector<char> Wav(const std::vector<double>& samples) {
    const auto dataSize = static_cast<uint32_t>(samples.size() * 2);
    std::vector<char> out;
    const auto tag = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    tag("RIFF");
    PutLe(out, 36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    PutLe(out, 16, 4);        // size of the format block
    PutLe(out, 1, 2);         // PCM
    PutLe(out, 1, 2);         // mono
    PutLe(out, kRate, 4);     // sample rate
    PutLe(out, kRate * 2, 4); // bytes per second
    PutLe(out, 2, 2);         // bytes per frame
    PutLe(out, 16, 2);        // bits per sample
    tag("data");
    PutLe(out, dataSize, 4);
    for (const double s : samples) {
        const long value = std::lround(s * 32767.0);
        PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(value)), 2);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.wav>\n", argv[0]);
        return 2;
    }
    const std::vector<char> wav = Wav(Render());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
