// Throughput of the driver's sample-rate converter next to libsamplerate's fastest sinc converter,
// on 10 seconds of 44.1 kHz stereo converted to 48 kHz, and the signal-to-noise ratio of each on a
// 1 kHz sine.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "ambrel/driver/swsrc.h"

namespace {

constexpr ULONG kRateIn = 44100, kRateOut = 48000, kChannels = 2;
constexpr size_t kFrames = 10 * kRateIn;
constexpr ULONG kBlock = 4410;  // 100 ms, as a stream copies it

std::vector<short> StereoSine(double hz) {
    std::vector<short> x(kFrames * kChannels);
    for (size_t i = 0; i < kFrames; ++i)
        x[2 * i] = x[2 * i + 1] = (short)std::lround(16000 * std::sin(2 * M_PI * hz * i / kRateIn));
    return x;
}

std::vector<short> ConvertAmbrel(const std::vector<short>& in) {
    ULONG context = 0, error = 0;
    CSoftwareSrc src(kRateIn, kRateOut, kChannels, &SrcDefaultFilter, &context, &error);
    std::vector<short> out(in.size() * 2);
    size_t pos = 0, produced = 0;
    while (pos < kFrames) {
        ULONG frames = (ULONG)std::min<size_t>(kBlock, kFrames - pos);
        ULONG room = (ULONG)((out.size() / kChannels) - produced);
        src.Convert(reinterpret_cast<const BYTE*>(&in[pos * kChannels]), &frames,
                    reinterpret_cast<BYTE*>(&out[produced * kChannels]), &room);
        if (frames == 0 && room == 0) break;
        pos += frames;
        produced += room;
    }
    out.resize(produced * kChannels);
    return out;
}

std::vector<float> ConvertLibsamplerate(const std::vector<float>& in) {
    std::vector<float> out(in.size() * 2);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = (long)(in.size() / kChannels);
    d.data_out = out.data();
    d.output_frames = (long)(out.size() / kChannels);
    d.src_ratio = (double)kRateOut / kRateIn;
    if (src_simple(&d, SRC_SINC_FASTEST, kChannels) != 0) return {};
    out.resize(d.output_frames_gen * kChannels);
    return out;
}

void BM_AmbrelConverter(benchmark::State& state) {
    auto in = StereoSine(1000);
    for (auto _ : state) benchmark::DoNotOptimize(ConvertAmbrel(in));
    state.SetItemsProcessed((int64_t)state.iterations() * kFrames);
}
BENCHMARK(BM_AmbrelConverter)->Unit(benchmark::kMillisecond);

void BM_LibsamplerateSincFastest(benchmark::State& state) {
    auto s = StereoSine(1000);
    std::vector<float> in(s.size());
    src_short_to_float_array(s.data(), in.data(), (int)s.size());
    for (auto _ : state) benchmark::DoNotOptimize(ConvertLibsamplerate(in));
    state.SetItemsProcessed((int64_t)state.iterations() * kFrames);
}
BENCHMARK(BM_LibsamplerateSincFastest)->Unit(benchmark::kMillisecond);

// Signal to noise of the left channel against the best-fitting 1 kHz sine sampled every `step`
// input frames (the converter's own output period).
double Snr(const std::vector<double>& y, double step) {
    auto at = [&](double delay, double* amplitude) {
        double xy = 0, yy = 0;
        for (size_t i = 1000; i + 1000 < y.size(); ++i) {
            double u = std::sin(2 * M_PI * 1000 * (i * step - delay) / kRateIn);
            xy += y[i] * u;
            yy += u * u;
        }
        double a = xy / yy, signal = 0, noise = 0;
        for (size_t i = 1000; i + 1000 < y.size(); ++i) {
            double ideal = a * std::sin(2 * M_PI * 1000 * (i * step - delay) / kRateIn);
            signal += ideal * ideal;
            noise += (y[i] - ideal) * (y[i] - ideal);
        }
        if (amplitude) *amplitude = a;
        return 10 * std::log10(signal / noise);
    };
    double best = -1e9, best_delay = 0;
    for (int d = -64; d <= 64; ++d)
        if (double v = at(d, nullptr); v > best) best = v, best_delay = d;
    for (double d = best_delay - 1; d <= best_delay + 1; d += 0.01) best = std::max(best, at(d, nullptr));
    return best;
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;  // ms
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    plat::nt::reset();
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double ours = reporter.seconds["BM_AmbrelConverter"], theirs = reporter.seconds["BM_LibsamplerateSincFastest"];
    if (ours > 0 && theirs > 0) {
        std::printf("ambrel converter:            %8.1f Mframes/s\n", kFrames / ours / 1e6);
        std::printf("libsamplerate sinc fastest:  %8.1f Mframes/s\n", kFrames / theirs / 1e6);
        std::printf("throughput ratio (ambrel / libsamplerate): %.2f\n", theirs / ours);
    }

    auto s = StereoSine(1000);
    auto a = ConvertAmbrel(s);
    std::vector<double> left;
    for (size_t i = 0; i < a.size(); i += 2) left.push_back(a[i]);
    ULONG context = 0, error = 0;
    CSoftwareSrc probe(kRateIn, kRateOut, kChannels, &SrcDefaultFilter, &context, &error);
    double step = probe.Converter()->TimeStep() / 32768.0;
    std::printf("ambrel converter SNR on a 1 kHz sine: %.1f dB (against its own output period, %.6f input frames)\n",
                Snr(left, step), step);
    std::printf("ambrel converter SNR against the exact 48 kHz period:  %.1f dB\n", Snr(left, (double)kRateIn / kRateOut));

    std::vector<float> in(s.size());
    src_short_to_float_array(s.data(), in.data(), (int)s.size());
    auto b = ConvertLibsamplerate(in);
    std::vector<double> lleft;
    for (size_t i = 0; i < b.size(); i += 2) lleft.push_back(b[i] * 32768.0);
    std::printf("libsamplerate SNR on a 1 kHz sine:    %.1f dB\n", Snr(lleft, (double)kRateIn / kRateOut));
    return 0;
}
