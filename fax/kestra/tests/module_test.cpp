// The built module, loaded the way the telephony provider loads it: by name through the module
// loader, its entry points bound by ordinal.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/kestra.h"

namespace {
class KestraModuleTest : public plat::testing::Machine {};

struct LineArgs {  // the head of the line block, as a caller lays it out
    int32_t status_class, code, unit;
    uint8_t rest[200];
};

TEST_F(KestraModuleTest, EntryPointsAreBoundByOrdinalAndByName) {
    plat::win32::set_module_dir(KESTRA_MODULE_DIR);
    HMODULE m = LoadLibraryA("KESTRA.DLL");
    ASSERT_NE(m, nullptr) << GetLastError();
    EXPECT_FALSE(plat::win32::thread_calls_enabled("kestra"));

    struct Bound {
        WORD ordinal;
        const char* name;
    } bound[] = {  // the forty the telephony provider imports, and one exported value
        {103, "VellDebugFuncSet"}, {153, "VellDataCP"}, {163, "VellFaxBeginReceive"}, {165, "VellFaxBeginSendRaw"},
        {166, "VellFaxBeginSendTiff"}, {171, "VellFaxEndOfDocument"}, {172, "VellFaxEndReception"},
        {173, "VellFaxGetRemoteInfo"}, {174, "VellFaxHeader"}, {177, "VellFaxNextPageRaw"},
        {178, "VellFaxNextPageTiff"}, {183, "VellFaxRcvPageTiff"}, {190, "VellFaxSendData"},
        {194, "VellFaxSendPageTiff"}, {195, "VellFaxSetLocalId"}, {198, "VellFaxSetReceiveFmt"},
        {205, "VellFaxWaitForTraining"}, {215, "VellLineAlert"}, {216, "VellLineAnswer"}, {217, "VellLineAttach"},
        {218, "VellLineCallProgressDisable"}, {219, "VellLineCallProgressEnable"}, {220, "VellLineConfig"},
        {221, "VellLineDetach"}, {222, "VellLineDialString"}, {229, "VellLineReset"},
        {230, "VellLineTerminateCall"}, {231, "VellLineWaitForCall"}, {232, "VellLinesAvail"},
        {234, "VellLoopCurrentDetectEnable"}, {248, "VellTiffClose"}, {249, "VellTiffOpen"},
        {250, "VellTiffReadIFD"}, {251, "VellTiffReadImage"}, {252, "VellTiffReadRes"}, {253, "VellTiffWriteIFD"},
        {254, "VellTiffWriteImage"}, {255, "VellTiffWriteRes"}, {259, "VellToneGet"}, {264, "VellDebugModeSet"},
        {108, "_p_vell_priority"}};
    static_assert(std::size(bound) == 41);
    for (auto& b : bound) {
        FARPROC by_ordinal = GetProcAddress(m, MAKEINTRESOURCEA(b.ordinal));
        EXPECT_NE(by_ordinal, nullptr) << b.name;
        EXPECT_EQ(by_ordinal, GetProcAddress(m, b.name)) << b.name;
    }
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(290)), nullptr);  // an unused ordinal

    // Drive a line through the bound entry points.
    sim::kestra::ChannelSpec spec;
    spec.unit = 2;
    spec.firmware_present = true;
    sim::kestra::Board board({spec});
    using Attach = void* (*)(LineArgs*);
    using Detach = void (*)(void*, LineArgs*);
    auto attach = reinterpret_cast<Attach>(GetProcAddress(m, MAKEINTRESOURCEA(217)));
    auto detach = reinterpret_cast<Detach>(GetProcAddress(m, MAKEINTRESOURCEA(221)));
    LineArgs a{};
    a.unit = -1;
    void* line = attach(&a);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(a.unit, 2);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(GetProcAddress(m, MAKEINTRESOURCEA(108))), 0x80);
    EXPECT_EQ(plat::win32::priority_class(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    LineArgs d{};
    detach(line, &d);
    EXPECT_EQ(d.status_class, 0);
    EXPECT_EQ(plat::win32::open_handles(), 0u);
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
