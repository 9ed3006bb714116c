// The driver's sample-rate converter next to speexdsp at the quality whose filter is as long as the
// driver's, on every rate pair the driver converts, mono and stereo, as one large call (a second of
// input) and as real-time 10 ms blocks. Before timing, each case measures both converters' SNR on a
// 1 kHz sine and their aliasing on a swept sine; the timed work is converting that second of sine.
// libsamplerate's linear converter, on the same blocks as floats, is timed beside them for reference.
#include <bench/report.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ambrel/driver/swsrc.h"
#include "plat/nt.h"

namespace {

constexpr ULONG kDriverRate = 48000;
constexpr ULONG kOtherRates[] = {8000, 11025, 16000, 22050, 32000, 44100};
constexpr double kAmplitude = 16000;

struct Pair {
    ULONG in, out, channels;
    ULONG block;  // input frames per call
};

// The signal on every channel of `frames` frames at `rate`: phase(i) in cycles.
template <typename Phase>
std::vector<short> Signal(const Pair& p, size_t frames, Phase phase) {
    std::vector<short> x(frames * p.channels);
    for (size_t i = 0; i < frames; ++i)
        for (ULONG ch = 0; ch < p.channels; ++ch)
            x[i * p.channels + ch] = (short)std::lround(kAmplitude * std::sin(2 * M_PI * phase(i)));
    return x;
}

// Feeds all of `in` to `convert` in the pair's blocks, into `out` (large enough): convert(from, frames,
// to, room) answers the frames it used and made. Returns the frames made.
template <typename Sample, typename Convert>
size_t Blocks(const Pair& p, const std::vector<Sample>& in, std::vector<Sample>& out, Convert convert) {
    size_t frames = in.size() / p.channels, pos = 0, produced = 0;
    while (pos < frames) {
        auto [used, made] = convert(&in[pos * p.channels], std::min<size_t>(p.block, frames - pos),
                                    &out[produced * p.channels], out.size() / p.channels - produced);
        if (used == 0 && made == 0) break;
        pos += used;
        produced += made;
    }
    return produced;
}

// Each converter keeps its state across calls, as a stream's does.
class Ambrel {
public:
    explicit Ambrel(const Pair& p) : p_(p) {
        ULONG error = 0;
        src_ = std::make_unique<CSoftwareSrc>(p.in, p.out, p.channels, &SrcDefaultFilter, &context_, &error);
    }
    // Converts all of `in` into `out` (large enough); returns the frames produced.
    size_t Convert(const std::vector<short>& in, std::vector<short>& out) {
        return Blocks(p_, in, out, [&](const short* from, size_t frames, short* to, size_t room) {
            ULONG n = (ULONG)frames, made = (ULONG)room;
            src_->Convert(reinterpret_cast<const BYTE*>(from), &n, reinterpret_cast<BYTE*>(to), &made);
            return std::pair<size_t, size_t>{n, made};
        });
    }
    // Output samples per input frame.
    double Step() const { return src_->Converter()->TimeStep() / 32768.0; }
    // Input frames one output frame's filter spans.
    ULONG Taps() const {
        ULONG step = p_.out >= p_.in ? 32768 : src_->Converter()->FilterStep();
        return 2 * (ULONG)std::ceil(SrcDefaultFilter.WingLength * 128.0 / step);
    }

private:
    Pair p_;
    ULONG context_ = 0;
    std::unique_ptr<CSoftwareSrc> src_;
};

class Speex {
public:
    Speex(const Pair& p, int quality) : p_(p) {
        int err = 0;
        st_ = speex_resampler_init(p.channels, p.in, p.out, quality, &err);
        speex_resampler_skip_zeros(st_);
    }
    ~Speex() { speex_resampler_destroy(st_); }
    Speex(const Speex&) = delete;
    Speex& operator=(const Speex&) = delete;
    size_t Convert(const std::vector<short>& in, std::vector<short>& out) {
        return Blocks(p_, in, out, [&](const short* from, size_t frames, short* to, size_t room) {
            spx_uint32_t n = (spx_uint32_t)frames, made = (spx_uint32_t)room;
            speex_resampler_process_interleaved_int(st_, from, &n, to, &made);
            return std::pair<size_t, size_t>{n, made};
        });
    }
    double Step() const { return (double)p_.in / p_.out; }
    ULONG Taps() const { return 2 * (ULONG)speex_resampler_get_input_latency(st_); }

private:
    Pair p_;
    SpeexResamplerState* st_ = nullptr;
};

// libsamplerate's linear converter streaming float frames.
class LinearFloat {
public:
    explicit LinearFloat(const Pair& p) : p_(p) {
        int err = 0;
        st_ = src_new(SRC_LINEAR, (int)p.channels, &err);
    }
    ~LinearFloat() { src_delete(st_); }
    LinearFloat(const LinearFloat&) = delete;
    LinearFloat& operator=(const LinearFloat&) = delete;
    size_t Convert(const std::vector<float>& in, std::vector<float>& out) {
        return Blocks(p_, in, out, [&](const float* from, size_t frames, float* to, size_t room) {
            SRC_DATA d{};
            d.data_in = from;
            d.input_frames = (long)frames;
            d.data_out = to;
            d.output_frames = (long)room;
            d.src_ratio = (double)p_.out / p_.in;
            if (src_process(st_, &d) != 0) return std::pair<size_t, size_t>{0, 0};
            return std::pair<size_t, size_t>{(size_t)d.input_frames_used, (size_t)d.output_frames_gen};
        });
    }

private:
    Pair p_;
    SRC_STATE* st_ = nullptr;
};

// speexdsp's quality whose filter is as long as the driver's when converting up (8 taps); both
// lengthen it by the same ratio converting down.
int SpeexMatchedQuality() {
    for (int q = SPEEX_RESAMPLER_QUALITY_MIN; q <= SPEEX_RESAMPLER_QUALITY_MAX; ++q)
        if (Speex(Pair{44100, kDriverRate, 1, 441}, q).Taps() == Ambrel(Pair{44100, kDriverRate, 1, 441}).Taps())
            return q;
    return SPEEX_RESAMPLER_QUALITY_MIN;
}

// Signal to noise in dB of each channel (the worst) against the best-fitting sine of `cycles` per
// output frame, edges left out.
double Snr(const std::vector<short>& y, ULONG channels, double cycles) {
    double worst = 1e9;
    size_t frames = y.size() / channels;
    for (ULONG ch = 0; ch < channels; ++ch) {
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t i = 200; i + 200 < frames; ++i) {
            double s = std::sin(2 * M_PI * cycles * i), c = std::cos(2 * M_PI * cycles * i), v = y[i * channels + ch];
            ss += s * s, sc += s * c, cc += c * c, ys += v * s, yc += v * c;
        }
        double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double signal = 0, noise = 0;
        for (size_t i = 200; i + 200 < frames; ++i) {
            double fit = a * std::sin(2 * M_PI * cycles * i) + b * std::cos(2 * M_PI * cycles * i);
            double e = y[i * channels + ch] - fit;
            signal += fit * fit, noise += e * e;
        }
        worst = std::min(worst, 10 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return worst;
}

// Power spectrum of channel 0 (Hann window) over the largest power of two of frames in the middle.
std::vector<double> Spectrum(const std::vector<short>& y, ULONG channels) {
    size_t frames = y.size() / channels, n = 1;
    while (2 * n + 400 <= frames) n *= 2;
    std::vector<std::complex<double>> a(n);
    size_t first = (frames - n) / 2;
    for (size_t i = 0; i < n; ++i)
        a[i] = y[(first + i) * channels] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len *= 2) {
        std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v, a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> power(n / 2);
    for (size_t k = 0; k < n / 2; ++k) power[k] = std::norm(a[k]);
    return power;
}

// Aliasing in dB of a swept sine. Converting up: a sweep over the input's pass band, and the power
// the output holds above the input's Nyquist frequency (images) against all of it. Converting down:
// a sweep over what the output cannot hold, and the power that still comes out against the input's.
template <typename Converter>
double Aliasing(const Pair& p, Converter& c) {
    double nyquistIn = p.in / 2.0, nyquistOut = p.out / 2.0;
    double f0 = p.out > p.in ? 0.05 * nyquistIn : 1.1 * nyquistOut, f1 = p.out > p.in ? 0.9 * nyquistIn : 0.95 * nyquistIn;
    double seconds = 1.0;
    auto phase = [&](size_t i) {
        double t = (double)i / p.in;
        return f0 * t + (f1 - f0) * t * t / (2 * seconds);
    };
    std::vector<short> x = Signal(p, (size_t)(seconds * p.in), phase);
    std::vector<short> y((size_t)(seconds * p.out + 1000) * p.channels);
    y.resize(c.Convert(x, y) * p.channels);
    if (p.out > p.in) {
        std::vector<double> power = Spectrum(y, p.channels);
        double all = 0, images = 0;
        for (size_t k = 0; k < power.size(); ++k) {
            all += power[k];
            if ((double)k / power.size() * nyquistOut > 1.02 * nyquistIn) images += power[k];
        }
        return 10 * std::log10(std::max(images, 1e-9) / all);
    }
    double in = 0, out = 0;
    for (short v : x) in += (double)v * v;
    for (short v : y) out += (double)v * v;
    return 10 * std::log10(std::max(out / y.size(), 1e-9) / (in / x.size()));
}

// A case's state: both converters, the second of 1 kHz sine and the output buffers.
struct Work {
    Work(const Pair& p, int quality)
        : pair(p), ambrel(p), speex(p, quality), linear(p),
          sine(Signal(p, p.in, [&](size_t i) { return 1000.0 * i / p.in; })),
          ambrelOut((p.out + 1000) * p.channels), speexOut((p.out + 1000) * p.channels),
          sineFloat(sine.size()), linearOut((p.out + 1000) * p.channels) {
        src_short_to_float_array(sine.data(), sineFloat.data(), (int)sine.size());
    }
    Pair pair;
    Ambrel ambrel;
    Speex speex;
    LinearFloat linear;
    std::vector<short> sine, ambrelOut, speexOut;
    std::vector<float> sineFloat, linearOut;
};

}  // namespace

int main(int argc, char** argv) {
    plat::nt::reset();
    const int quality = SpeexMatchedQuality();
    bench::Table table("ambrel converter next to speexdsp quality " + std::to_string(quality) +
                           " (same filter length), 1 s of input per call; check: SNR on 1 kHz and aliasing of a "
                           "swept sine, ambrel|speexdsp",
                       "ambrel", "speexdsp", "taps, SNR dB, alias dB");
    table.ReferenceColumn("libsamplerate linear (floats)");
    std::vector<std::unique_ptr<Work>> works;
    for (bool up : {true, false})
        for (ULONG other : kOtherRates)
            for (ULONG channels : {1u, 2u})
                for (bool blocks : {false, true}) {
                    ULONG in = up ? other : kDriverRate, out = up ? kDriverRate : other;
                    Pair p{in, out, channels, blocks ? in / 100 : in};
                    auto& w = *works.emplace_back(std::make_unique<Work>(p, quality));
                    // Quality on fresh converters, so the timed ones start as a stream does.
                    Ambrel a(p);
                    Speex s(p, quality);
                    std::vector<short> ya((p.out + 1000) * channels), ys(ya.size());
                    ya.resize(a.Convert(w.sine, ya) * channels);
                    ys.resize(s.Convert(w.sine, ys) * channels);
                    double snrA = Snr(ya, channels, 1000.0 * a.Step() / in), snrS = Snr(ys, channels, 1000.0 * s.Step() / in);
                    Ambrel a2(p);
                    Speex s2(p, quality);
                    double aliasA = Aliasing(p, a2), aliasS = Aliasing(p, s2);
                    char check[96];
                    std::snprintf(check, sizeof check, "%lu|%lu  %5.1f|%5.1f  %6.1f|%6.1f", a.Taps(), s.Taps(), snrA, snrS,
                                  aliasA, aliasS);
                    char name[64];
                    std::snprintf(name, sizeof name, "%lu>%lu %s %s", in, out, channels == 1 ? "mono" : "stereo",
                                  blocks ? "10ms" : "large");
                    // The converters must do the work: a clean sine out of both, the same way.
                    bool ok = snrA > 40 && snrS > 40 && ya.size() > 0.99 * p.out * channels &&
                              ys.size() > 0.99 * p.out * channels;
                    table.Add(
                        name, [&w] { benchmark::DoNotOptimize(w.ambrel.Convert(w.sine, w.ambrelOut)); },
                        [&w] { benchmark::DoNotOptimize(w.speex.Convert(w.sine, w.speexOut)); }, check, ok);
                    table.AddReference(name, [&w] { benchmark::DoNotOptimize(w.linear.Convert(w.sineFloat, w.linearOut)); });
                }
    return table.Run(argc, argv);
}
