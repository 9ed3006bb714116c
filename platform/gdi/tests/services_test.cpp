#include <cstring>

#include <gtest/gtest.h>

#include "gdi/ddi.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {

class Services : public plat::testing::Machine {};

void print(PCHAR prefix, PCHAR format, ...) {
    va_list ap;
    va_start(ap, format);
    EngDebugPrint(prefix, format, ap);
    va_end(ap);
}

TEST_F(Services, EngineMemoryIsTaggedPoolThatFaultInjectionReaches) {
    const ULONG tag = MakePoolTag("DKEL");
    auto* p = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY | FL_NONPAGED_MEMORY, 64, tag));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(plat::nt::pool_live_bytes(tag), 64u);

    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(EngAllocMem(0, 16, tag), nullptr);
    EngFreeMem(p);
    EngFreeMem(nullptr);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u) << plat::nt::pool_leak_report();
    EXPECT_TRUE(plat::nt::pool_errors().empty());
}

TEST_F(Services, DebugPrintGoesToTheCaptureWithItsPrefix) {
    print(const_cast<PCHAR>("cordix: "), const_cast<PCHAR>("mode %lix%li, %li bpp\n"), 1024L, 768L, 32L);
    EXPECT_EQ(plat::nt::debug_output(), "cordix: mode 1024x768, 32 bpp\n");
}

TEST_F(Services, GuardedCopyFailsCleanlyOnBadUserMemory) {
    ULONG pid = plat::gdi::current_process();
    auto* user = static_cast<uint8_t*>(plat::gdi::user_alloc(pid, 64));
    ASSERT_NE(user, nullptr);
    std::memset(user, 0x5A, 64);
    uint8_t out[64] = {};
    EXPECT_TRUE(PlatCopyFromUser(out, user, 64));
    EXPECT_EQ(out[63], 0x5A);

    // Past the end of the block, an invalid part, NULL, another process's memory: no copy at all.
    std::memset(out, 0, sizeof out);
    EXPECT_FALSE(PlatCopyFromUser(out, user + 1, 64));
    EXPECT_FALSE(PlatCopyFromUser(out, nullptr, 4));
    ASSERT_TRUE(plat::gdi::user_invalidate(user + 32, 8));
    EXPECT_FALSE(PlatCopyFromUser(out, user + 30, 4));
    EXPECT_TRUE(PlatCopyFromUser(out, user, 32));
    ULONG other = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(other));
    EXPECT_FALSE(PlatCopyFromUser(out, user, 4));
    EXPECT_FALSE(PlatCopyToUser(user, out, 4));
    EXPECT_EQ(out[40], 0);

    // System memory always copies.
    uint8_t kernel[4] = {1, 2, 3, 4};
    EXPECT_TRUE(PlatCopyFromUser(out, kernel, 4));
    EXPECT_EQ(out[3], 4);
}

TEST_F(Services, UserMemoryBelongsToTheCurrentProcessAndEndsWithIt) {
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    EXPECT_EQ(EngGetCurrentProcessId(), reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(pid)));
    void* p = EngAllocUserMem(100, MakePoolTag("Q7  "));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat::gdi::user_blocks(pid), 1u);
    EXPECT_TRUE(PlatCopyToUser(p, "abc", 4));
    EXPECT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(plat::gdi::user_blocks(pid), 0u);
    EXPECT_FALSE(plat::gdi::process_enter(pid));
    EXPECT_TRUE(plat::gdi::errors().empty());
}

TEST_F(Services, SecuredMemoryIsRecordedUntilReleased) {
    static char banner[148] = "banner";
    HANDLE h = EngSecureMem(banner, sizeof banner);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(plat::gdi::is_secured(banner, 148));
    EXPECT_FALSE(plat::gdi::is_secured(banner, 149));
    EngUnsecureMem(h);
    EXPECT_FALSE(plat::gdi::is_secured(banner, 1));
    EXPECT_EQ(plat::gdi::live_secured(), 0u);
    EngUnsecureMem(h);
    EXPECT_EQ(plat::gdi::errors().size(), 1u);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(Services, ProcessorFeaturesFollowTheSimulatedProcessor) {
    // Packed integers (edx 23), streaming SIMD (edx 25), time-stamp counter (edx 4).
    plat::nt::cpu_set_leaf(1, 0x6F2, 0, 0, (1u << 23) | (1u << 25) | (1u << 4));
    plat::nt::cpu_set_leaf(0x80000000u, 0x80000001u, 0, 0, 0);
    plat::nt::cpu_set_leaf(0x80000001u, 0, 0, 0, 1u << 31);
    DWORD features = 0;
    ASSERT_TRUE(EngQuerySystemAttribute(EngProcessorFeature, &features));
    EXPECT_EQ(features, DWORD(KF_PACKED_INTEGER | KF_STREAMING_SIMD | KF_RDTSC | KF_TRX));

    plat::nt::cpu_set_leaf(1, 0x6F2, 0, 0, 0);
    plat::nt::cpu_set_leaf(0x80000000u, 0, 0, 0, 0);
    ASSERT_TRUE(EngQuerySystemAttribute(EngProcessorFeature, &features));
    EXPECT_EQ(features, 0u);

    // A processor without CPUID reports nothing, whatever its leaves would say.
    plat::nt::cpu_set_leaf(1, 0x6F2, 0, 0, (1u << 23) | (1u << 4));
    plat::nt::cpu_set_present(false);
    ASSERT_TRUE(EngQuerySystemAttribute(EngProcessorFeature, &features));
    EXPECT_EQ(features, 0u);

    plat::gdi::fail_system_attribute(true);
    EXPECT_FALSE(EngQuerySystemAttribute(EngProcessorFeature, &features));
}

TEST_F(Services, FloatingPointStateIsSavedAndRestoredOnce) {
    ULONG size = EngSaveFloatingPointState(nullptr, 0);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> area(size);
    EXPECT_FALSE(EngSaveFloatingPointState(area.data(), size - 1));
    EXPECT_TRUE(EngSaveFloatingPointState(area.data(), size));
    EXPECT_TRUE(EngRestoreFloatingPointState(area.data()));
    EXPECT_FALSE(EngRestoreFloatingPointState(area.data()));
    EXPECT_EQ(plat::gdi::fp_saves(), 1u);
    EXPECT_EQ(plat::gdi::fp_restores(), 1u);

    plat::gdi::fp_set_save_size(0);
    EXPECT_EQ(EngSaveFloatingPointState(nullptr, 0), 0u);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(Services, PerformanceCounterRunsOnTheVirtualClock) {
    LONGLONG frequency = 0, before = 0, after = 0;
    EngQueryPerformanceFrequency(&frequency);
    ASSERT_GT(frequency, 0);
    EngQueryPerformanceCounter(&before);
    plat::nt::advance_us(1000);
    EngQueryPerformanceCounter(&after);
    EXPECT_EQ(after - before, frequency / 1000);
}

}  // namespace
