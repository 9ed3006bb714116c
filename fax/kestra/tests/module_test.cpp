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
    sim::kestra::ChannelDesc desc;
    desc.unit = 2;
    desc.firmware_present = true;
    sim::kestra::Board board({desc});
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

TEST_F(KestraModuleTest, TheEntriesOfInterfaceVersionThreeSevenKeepTheirOrdinals) {
    plat::win32::set_module_dir(KESTRA_MODULE_DIR);
    HMODULE m = LoadLibraryA("KESTRA.DLL");
    ASSERT_NE(m, nullptr) << GetLastError();
    struct Bound {
        WORD ordinal;
        const char* name;
    } bound[] = {
        {1, "_37_VellCPGen"}, {2, "_37_VellDataCP"}, {3, "_37_VellDataFSK"}, {4, "_37_VellDownload"},
        {5, "_37_VellDownloadData"}, {7, "_37_VellFaxBegin"}, {10, "_37_VellFaxBeginReceive"},
        {11, "_37_VellFaxBeginSend"}, {13, "_37_VellFaxBeginSendTiff"}, {14, "_37_VellFaxBeginTiff"},
        {15, "_37_VellFaxCheckModeSwitch"}, {16, "_37_VellFaxDownloadFont"}, {17, "_37_VellFaxDownloadFontData"},
        {18, "_37_VellFaxEndOfDocument"}, {19, "_37_VellFaxEndReception"}, {20, "_37_VellFaxGetRemoteInfo"},
        {21, "_37_VellFaxHeader"}, {22, "_37_VellFaxNextPage"}, {24, "_37_VellFaxNextPageTiff"},
        {25, "_37_VellFaxPoll"}, {26, "_37_VellFaxRcvPageTiff"}, {27, "_37_VellFaxReceive"},
        {28, "_37_VellFaxReceiveData"}, {29, "_37_VellFaxReceiveFile"}, {30, "_37_VellFaxReceivePage"},
        {31, "_37_VellFaxReceivePages"}, {32, "_37_VellFaxSend"}, {33, "_37_VellFaxSendData"},
        {34, "_37_VellFaxSendFile"}, {35, "_37_VellFaxSendPage"}, {36, "_37_VellFaxSendPageTiff"},
        {37, "_37_VellFaxSetLocalId"}, {38, "_37_VellFaxSetModeSwitch"}, {39, "_37_VellFaxSetReceiveFmt"},
        {40, "_37_VellFaxStripParams"}, {41, "_37_VellFaxT30Params"}, {42, "_37_VellFaxWaitForTraining"},
        {43, "_37_VellInfopktClose"}, {44, "_37_VellInfopktFseek"}, {45, "_37_VellInfopktFtell"},
        {46, "_37_VellInfopktGet"}, {47, "_37_VellInfopktOpen"}, {48, "_37_VellInfopktPut"},
        {49, "_37_VellInfopktUnget"}, {50, "_37_VellInfopktUser"}, {51, "_37_VellLineAlert"},
        {52, "_37_VellLineAnswer"}, {53, "_37_VellLineAttach"}, {54, "_37_VellLineCallProgressDisable"},
        {55, "_37_VellLineCallProgressEnable"}, {58, "_37_VellLineConfig"}, {59, "_37_VellLineDetach"},
        {60, "_37_VellLineDialString"}, {61, "_37_VellLineDigitalInit"}, {62, "_37_VellLineDigitalInitData"},
        {64, "_37_VellLineInterruptLimit"}, {65, "_37_VellLineOriginateCall"}, {66, "_37_VellLineReset"},
        {69, "_37_VellLineTerminateCall"}, {70, "_37_VellLineWaitForCall"}, {71, "_37_VellLinesAvail"},
        {72, "_37_VellLoopCurrentDetectDsbl"}, {73, "_37_VellLoopCurrentDetectEnable"}, {74, "_37_VellPromptClose"},
        {75, "_37_VellPromptOpen"}, {76, "_37_VellPromptPlay"}, {77, "_37_VellSpeechPlay"},
        {78, "_37_VellSpeechPlayData"}, {79, "_37_VellSpeechPlayFile"}, {80, "_37_VellSpeechRecord"},
        {81, "_37_VellSpeechRecordData"}, {82, "_37_VellSpeechRecordFile"}, {83, "_37_VellTiffClose"},
        {84, "_37_VellTiffOpen"}, {85, "_37_VellTiffReadIFD"}, {86, "_37_VellTiffReadImage"},
        {87, "_37_VellTiffReadVertRes"}, {88, "_37_VellTiffWriteIFD"}, {89, "_37_VellTiffWriteImage"},
        {90, "_37_VellTiffWriteVertRes"}, {91, "_37_VellToneDetectDisable"}, {92, "_37_VellToneDetectEnable"},
        {93, "_37_VellToneFlush"}, {94, "_37_VellToneGet"}, {95, "_37_VellTonePeek"}, {96, "_37_VellTonePlay"},
        {97, "_37_VellTonePlayBeep"}, {98, "_37_VellToneUnget"}, {99, "_37_vell_dump_history"},
        {100, "_37_vell_dump_history_unit"}, {102, "_37_vell_set_debug_mode"}, {109, "_37_VellFaxBeginRaw"},
        {110, "_37_VellFaxBeginSendRaw"}, {111, "_37_VellFaxNextPageRaw"}, {112, "_37_VellFaxPageParams"},
        {113, "_37_VellFaxSetNSF"}, {114, "_37_VellFaxT30Holdup"}, {115, "_37_VellFaxTurnaround"},
        {116, "_37_VellInfopktOpenMem"}, {118, "_37_VellLineInfo"}, {119, "_37_VellFaxNextPageDCX"},
        {120, "_37_VellFaxSendPageDCX"}, {121, "_37_VellFaxRcvPageDCX"}, {122, "_37_VellFaxAbort"},
        {123, "_37_VellT434EmitFile"}, {124, "_37_VellT434ParseFile"}, {125, "_37_VellT434TagName"},
        {126, "_37_vell_dump_history_all"}, {133, "_37_vell_clear_history"}, {134, "_37_vell_clear_history_unit"},
        {135, "_37_vell_clear_history_all"}, {136, "_37_VellFaxSetSubPwdSep"}, {137, "_37_VellCPGenAdv"},
        {138, "_37_VellSpeechModify"}, {141, "_37_VellFaxOverlay"}, {142, "_37_VellFaxSpace"},
        {147, "_37_VellDialDBCheck"}, {148, "_37_VellDialDBList"}, {149, "_37_VellDialDBUpdate"},
        {150, "_37_VellLineOrigCallDB"},
        {273, "_p_vell_api_ver_compiled"}, {293, "_p_vell_old_compat"}};
    static_assert(std::size(bound) == 122);
    for (auto& b : bound) {
        FARPROC by_ordinal = GetProcAddress(m, MAKEINTRESOURCEA(b.ordinal));
        EXPECT_NE(by_ordinal, nullptr) << b.name;
        EXPECT_EQ(by_ordinal, GetProcAddress(m, b.name)) << b.name;
    }
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
