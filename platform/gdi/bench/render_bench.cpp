// Renderer against pixman at 1920x1080x32: solid fill, copy, pattern fill, alpha blend and stretch.
// Each pair runs in the same process; the ratios (renderer throughput / pixman throughput) are
// printed after the table.
#include <benchmark/benchmark.h>
#include <gdi/ddi.h>
#include <pixman.h>
#include <plat/gdi.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr LONG kW = 1920, kH = 1080;

struct Image {
    Image(LONG cx, LONG cy) : bits(static_cast<size_t>(cx) * cy, 0x80402010u) {
        so.sizlBitmap = SIZEL{cx, cy};
        so.cjBits = static_cast<ULONG>(bits.size() * 4);
        so.pvBits = so.pvScan0 = bits.data();
        so.lDelta = cx * 4;
        so.iBitmapFormat = BMF_32BPP;
        so.iType = STYPE_BITMAP;
        so.fjBitmap = BMF_TOPDOWN;
        px = pixman_image_create_bits(PIXMAN_a8r8g8b8, cx, cy, bits.data(), cx * 4);
    }
    ~Image() { pixman_image_unref(px); }
    std::vector<uint32_t> bits;
    SURFOBJ so{};
    pixman_image_t* px;
};

const int64_t kFrameBytes = int64_t(kW) * kH * 4;

void Renderer_SolidFill(benchmark::State& state) {
    Image dst(kW, kH);
    BRUSHOBJ bo{};
    bo.iSolidColor = 0x00336699;
    RECTL r{0, 0, kW, kH};
    for (auto _ : state)
        EngBitBlt(&dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, nullptr, 0xF0F0);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Pixman_SolidFill(benchmark::State& state) {
    Image dst(kW, kH);
    for (auto _ : state) pixman_fill(dst.bits.data(), kW, 32, 0, 0, kW, kH, 0x00336699);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Renderer_Copy(benchmark::State& state) {
    Image src(kW, kH), dst(kW, kH);
    RECTL r{0, 0, kW, kH};
    POINTL pt{0, 0};
    for (auto _ : state) EngCopyBits(&dst.so, &src.so, nullptr, nullptr, &r, &pt);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Pixman_Copy(benchmark::State& state) {
    Image src(kW, kH), dst(kW, kH);
    for (auto _ : state) pixman_blt(src.bits.data(), dst.bits.data(), kW, kW, 32, 32, 0, 0, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Renderer_PatternFill(benchmark::State& state) {
    Image dst(kW, kH), pat(8, 8);
    for (size_t i = 0; i < pat.bits.size(); ++i) pat.bits[i] = 0x01020304u * static_cast<uint32_t>(i);
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(&dst.so, &pat.so);
    RECTL r{0, 0, kW, kH};
    POINTL org{3, 5};
    for (auto _ : state)
        EngBitBlt(&dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org,
                  0xF0F0);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Pixman_PatternFill(benchmark::State& state) {
    Image dst(kW, kH), pat(8, 8);
    for (size_t i = 0; i < pat.bits.size(); ++i) pat.bits[i] = 0x01020304u * static_cast<uint32_t>(i);
    pixman_image_set_repeat(pat.px, PIXMAN_REPEAT_NORMAL);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_SRC, pat.px, nullptr, dst.px, -3, -5, 0, 0, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Renderer_AlphaBlend(benchmark::State& state) {
    Image src(kW, kH), dst(kW, kH);
    BLENDOBJ bl{};
    bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
    RECTL r{0, 0, kW, kH};
    for (auto _ : state) EngAlphaBlend(&dst.so, &src.so, nullptr, nullptr, &r, &r, &bl);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Pixman_AlphaBlend(benchmark::State& state) {
    Image src(kW, kH), dst(kW, kH);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, src.px, nullptr, dst.px, 0, 0, 0, 0, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Renderer_Stretch(benchmark::State& state) {
    Image src(kW / 2, kH / 2), dst(kW, kH);
    RECTL rd{0, 0, kW, kH}, rs{0, 0, kW / 2, kH / 2};
    for (auto _ : state)
        EngStretchBlt(&dst.so, &src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr,
                      COLORONCOLOR);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

void Pixman_Stretch(benchmark::State& state) {
    Image src(kW / 2, kH / 2), dst(kW, kH);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src.px, &t);
    pixman_image_set_filter(src.px, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_SRC, src.px, nullptr, dst.px, 0, 0, 0, 0, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}

BENCHMARK(Renderer_SolidFill)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_SolidFill)->Unit(benchmark::kMillisecond);
BENCHMARK(Renderer_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Renderer_PatternFill)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_PatternFill)->Unit(benchmark::kMillisecond);
BENCHMARK(Renderer_AlphaBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_AlphaBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(Renderer_Stretch)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_Stretch)->Unit(benchmark::kMillisecond);

// Collects the time per iteration of every run, then prints renderer / pixman throughput per work.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One time per benchmark: the mean over repetitions when there are several.
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
                seconds_[name] = r.GetAdjustedRealTime();
                means_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && means_.count(name) == 0) {
                seconds_[name] = r.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nrenderer throughput / pixman throughput (at least 0.8 asked for fills and copies)\n");
        for (const auto& [name, renderer] : seconds_) {
            if (name.rfind("Renderer_", 0) != 0) continue;
            std::string work = name.substr(9);
            auto p = seconds_.find("Pixman_" + work);
            if (p != seconds_.end()) std::printf("  %-12s %.2f\n", work.c_str(), p->second / renderer);
        }
    }

private:
    std::map<std::string, double> seconds_;  // per iteration, in the benchmarks' common unit
    std::set<std::string> means_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
