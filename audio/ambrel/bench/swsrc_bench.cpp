// Throughput of the driver's sample-rate converter next to the resamplers of its class (speexdsp at
// its shortest filter, libsamplerate's linear mode) and libsamplerate's fastest sinc mode, on 10
// seconds of 44.1 kHz stereo converted to the driver's own output rate (its time step fixes it a
// little under 48 kHz). Each converts the same input to the same number of output frames; the table
// gives the median time of the repetitions and the signal-to-noise ratio of each on a 1 kHz sine.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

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

// The driver's time step: input frames per output frame in Q15, so the others run at the same ratio.
ULONG DriverTimeStep() {
    ULONG context = 0, error = 0;
    CSoftwareSrc probe(kRateIn, kRateOut, kChannels, &SrcDefaultFilter, &context, &error);
    return probe.Converter()->TimeStep();
}
const ULONG kTimeStep = DriverTimeStep();

// speexdsp's quality whose filter is as long as the driver's (8 taps: 3.5 table frames per wing, four
// frames each side). The library gives no table of lengths in its header, but its input latency is
// half the filter length, so the quality is read from the installed library: 0 there.
int SpeexMatchedQuality() {
    for (int q = SPEEX_RESAMPLER_QUALITY_MIN; q <= SPEEX_RESAMPLER_QUALITY_MAX; ++q) {
        int err = 0;
        SpeexResamplerState* st = speex_resampler_init(kChannels, kRateIn, kRateOut, q, &err);
        int latency = st ? speex_resampler_get_input_latency(st) : 0;
        if (st) speex_resampler_destroy(st);
        if (2 * latency == 8) return q;
    }
    return SPEEX_RESAMPLER_QUALITY_MIN;
}
const int kSpeexQuality = SpeexMatchedQuality();

std::vector<short> StereoSine(double hz) {
    std::vector<short> x(kFrames * kChannels);
    for (size_t i = 0; i < kFrames; ++i)
        x[2 * i] = x[2 * i + 1] = (short)std::lround(16000 * std::sin(2 * M_PI * hz * i / kRateIn));
    return x;
}
const std::vector<short> kSine = StereoSine(1000);
const std::vector<float> kSineFloat = [] {
    std::vector<float> f(kSine.size());
    src_short_to_float_array(kSine.data(), f.data(), (int)kSine.size());
    return f;
}();

std::vector<short> ConvertAmbrel(const std::vector<short>& in) {
    ULONG context = 0, error = 0;
    CSoftwareSrc src(kRateIn, kRateOut, kChannels, &SrcDefaultFilter, &context, &error);
    std::vector<short> out((kFrames / kRateIn * kRateOut + kBlock) * kChannels);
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
// Every converter produces this many frames.
const size_t kOutFrames = ConvertAmbrel(kSine).size() / kChannels;

std::vector<short> ConvertSpeex(const std::vector<short>& in) {
    int err = 0;
    // Ratio in/out as the driver's time step gives it; the nominal rates only size the filter.
    SpeexResamplerState* st = speex_resampler_init_frac(kChannels, kTimeStep, 32768, kRateIn, kRateOut,
                                                        kSpeexQuality, &err);
    if (!st) return {};
    speex_resampler_skip_zeros(st);
    std::vector<short> out(kOutFrames * kChannels);
    spx_uint32_t in_len = (spx_uint32_t)(in.size() / kChannels), out_len = (spx_uint32_t)kOutFrames;
    speex_resampler_process_interleaved_int(st, in.data(), &in_len, out.data(), &out_len);
    speex_resampler_destroy(st);
    out.resize(out_len * kChannels);
    return out;
}

std::vector<float> ConvertLibsamplerate(const std::vector<float>& in, int type) {
    std::vector<float> out(kOutFrames * kChannels);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = (long)(in.size() / kChannels);
    d.data_out = out.data();
    d.output_frames = (long)kOutFrames;
    d.src_ratio = 32768.0 / kTimeStep;
    if (src_simple(&d, type, kChannels) != 0) return {};
    out.resize(d.output_frames_gen * kChannels);
    return out;
}

void BM_Ambrel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ConvertAmbrel(kSine));
}
void BM_Speex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ConvertSpeex(kSine));
}
void BM_LibsamplerateLinear(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ConvertLibsamplerate(kSineFloat, SRC_LINEAR));
}
void BM_LibsamplerateSincFastest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ConvertLibsamplerate(kSineFloat, SRC_SINC_FASTEST));
}
constexpr int kRepetitions = 7;
BENCHMARK(BM_Ambrel)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Speex)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibsamplerateLinear)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibsamplerateSincFastest)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Signal to noise of the left channel against the best-fitting 1 kHz sine sampled every `step`
// input frames (the driver's own output period).
double Snr(const std::vector<double>& y, double step) {
    auto at = [&](double delay) {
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
        return 10 * std::log10(signal / noise);
    };
    double best = -1e9, best_delay = 0;
    for (int d = -64; d <= 64; ++d)
        if (double v = at(d); v > best) best = v, best_delay = d;
    for (double d = best_delay - 1; d <= best_delay + 1; d += 0.01) best = std::max(best, at(d));
    return best;
}
template <typename T>
double LeftSnr(const std::vector<T>& out, double scale) {
    std::vector<double> left;
    for (size_t i = 0; i < out.size(); i += kChannels) left.push_back(out[i] * scale);
    return Snr(left, kTimeStep / 32768.0);
}

// Keeps the median time of each benchmark's repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.aggregate_name == "median")
                median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median_ms;
};

}  // namespace

int main(int argc, char** argv) {
    plat::nt::reset();
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    struct Row {
        const char* name;
        const char* bench;
        double snr;
    } rows[] = {
        {"ambrel converter (8 taps)", "BM_Ambrel", LeftSnr(ConvertAmbrel(kSine), 1.0)},
        {"speexdsp (matched quality)", "BM_Speex", LeftSnr(ConvertSpeex(kSine), 1.0)},
        {"libsamplerate linear", "BM_LibsamplerateLinear",
         LeftSnr(ConvertLibsamplerate(kSineFloat, SRC_LINEAR), 32768.0)},
        {"libsamplerate sinc fastest", "BM_LibsamplerateSincFastest",
         LeftSnr(ConvertLibsamplerate(kSineFloat, SRC_SINC_FASTEST), 32768.0)},
    };
    double ours = reporter.median_ms["BM_Ambrel"];
    std::printf("\n%zu frames of 44.1 kHz stereo to %zu frames (%.6f input frames each); speexdsp quality %d\n",
                kFrames, kOutFrames, kTimeStep / 32768.0, kSpeexQuality);
    std::printf("%-28s %10s %12s %16s %9s\n", "converter", "median ms", "Mframes/s", "ambrel ratio", "SNR dB");
    for (const auto& r : rows) {
        double ms = reporter.median_ms[r.bench];
        if (ms <= 0 || ours <= 0) continue;
        std::printf("%-28s %10.2f %12.1f %16.2f %9.1f\n", r.name, ms, kFrames / ms / 1e3, ms / ours, r.snr);
    }
    return 0;
}
