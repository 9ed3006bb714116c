// Status word merging, the guard, the trace and the operating-system services.
#include <algorithm>

#include "fixture.h"
#include "plat/nt.h"

using namespace hollin_test;

TEST(HalStatus, MergeKeepsFirstErrorOrFirstWarning) {
    struct Case {
        ULONG held, incoming, merged;
    } const cases[] = {
        {0, 0x40302080, 0x40302080},          {0, 0x9000B180, 0x9000B180},
        {0x40302080, 0x40000001, 0x40302080}, {0x40302080, 0x9000B180, 0x9000B180},
        {0x9000B180, 0xA0203060, 0x9000B180}, {0x9000B180, 0x40302080, 0x9000B180},
        {0xC0000001, 0x9000B180, 0xC0000001},  // severity 11 is an error too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HALMergeStatus(c.held, c.incoming), c.merged) << std::hex << c.held << " + " << c.incoming;
    }
}

class HalServices : public HalTest {};

TEST_F(HalServices, HeldErrorStopsEveryServiceButAWarningDoesNot) {
    make_board();
    board->regs().poke(0x1E44, 0x1234);
    ULONG v = 0;
    hb.ulStatus = 0x9000B180;
    EXPECT_EQ(HALOSServicesTbl.OSReadRegisterDword(&hb, 0x1E44, &v), 0x9000B180u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(HALOSServicesTbl.OSWriteRegisterDword(&hb, 0x1E44, 7), 0x9000B180u);
    EXPECT_EQ(board->regs().peek(0x1E44), 0x1234u);
    hb.ulStatus = 0x40302080;
    EXPECT_EQ(HALOSServicesTbl.OSReadRegisterDword(&hb, 0x1E44, &v), 0x40302080u);
    EXPECT_EQ(v, 0x1234u);
}

TEST_F(HalServices, ReportErrorTracesOnlyTheFirstErrorOfAnOperation) {
    make_board();
    HALTraceMask = 0xFFFFFFFF;
    plat::nt::clear_debug_output();
    HALReportError(&hb, 0x9000B180);
    HALReportError(&hb, 0x9000F180);
    EXPECT_EQ(hb.ulStatus, 0x9000B180u);
    EXPECT_EQ(debug(), "Status Error : \tULONG = 0x9000B180\n");
}

TEST_F(HalServices, TraceIsSilentWithMaskZeroAndPrintsOnlyLabelForUnknownKind) {
    make_board();
    ULONG value = 5;
    HALTraceMask = 0;
    HALReportError(&hb, 0x9000B180);
    EXPECT_EQ(debug(), "");
    hb.ulStatus = 0;
    HALTraceMask = 0x2;
    HALOSServicesTbl.OSTrace(&hb, 0x2, "HAL Input :    ", 9, &value);
    HALOSServicesTbl.OSTrace(&hb, 0x2, "HAL Input :    ", HAL_TRACE_FLONG, &value);
    HALOSServicesTbl.OSTrace(&hb, 0x2, "X", HAL_TRACE_BINARY, &value);
    HALOSServicesTbl.OSTrace(&hb, 0x4, "never", HAL_TRACE_ULONG, &value);
    EXPECT_EQ(debug(), "HAL Input :    \tHAL Input :    \tFLONG = 0x5\nX\t101\n");
}

TEST_F(HalServices, ModeDumpFollowsTheDumpLevel) {
    make_board();
    HALTraceMask = 0x2;
    HALMODEINFO m{};
    m.ulDispWidth = 640;
    m.ulRefreshRate = 60;
    HALOSServicesTbl.OSTrace(&hb, 0x2, "In", HAL_TRACE_MODE, &m);
    std::string out = debug();
    EXPECT_NE(out.find("\tpModeInfo->ulDispWidth       =   640\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ulRefreshRate"), std::string::npos);
}

TEST_F(HalServices, ClockDumpPrintsEachByteFieldAloneAndSkipsTheReservedDword) {
    make_board();
    HALTraceMask = 0x2;
    HALSCLKINFO c{};
    c.ulSystemPllFreq = 133333;
    c.ulReserved = 0xDEAD;
    c.ulMCTLWTST = 0x1234;
    c.ucGraphicClockDiv = 0x11;
    c.ucGraphicClockDesc = 0x22;
    c.ucWarpClockDesc = 0x66;
    c.aucPad[0] = 0x77;
    HALOSServicesTbl.OSTrace(&hb, 0x2, "C", HAL_TRACE_SCLK, &c);
    std::string out = debug();
    EXPECT_EQ(out.find("C\t\n\tpSClkInfo->ulSystemPllFreq     =   133333\n"), 0u) << out;
    EXPECT_NE(out.find("\tpSClkInfo->ucGraphicClockDiv   = 0x11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tpSClkInfo->ucWarpClockDesc     = 0x66\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEAD"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9) << out;

    plat::nt::clear_debug_output();
    HALTVPROCAMP p{};
    p.ulHue = 7;
    p.ulReserved = 0xBEEF;
    HALOSServicesTbl.OSTrace(&hb, 0x2, "P", HAL_TRACE_PROCAMP, &p);
    out = debug();
    EXPECT_NE(out.find("\tpTVProcAmp->ulHue          =   7\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8) << out;
}

TEST_F(HalServices, ApertureIsMappedOnceUntilUnmapped) {
    make_board();
    PUCHAR first = host.pRegisterBase;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HALOSServicesTbl.OSMapRegisterAperture(&hb, hb.ulRegApertureAddr, 0x4000), 0u);
    EXPECT_EQ(host.apMappedBase[0], first);
    HALOSServicesTbl.OSUnmapRegisterAperture(&hb);
    EXPECT_EQ(host.pRegisterBase, nullptr);
    EXPECT_EQ(host.apMappedBase[0], nullptr);
    EXPECT_EQ(HALOSServicesTbl.OSMapRegisterAperture(&hb, hb.ulRegApertureAddr, 0x4000), 0u);
    EXPECT_NE(host.pRegisterBase, nullptr);
    EXPECT_EQ(HALOSServicesTbl.OSMapRegisterAperture(&hb, 0x12340000, 0x4000), 0x90058130u);
}

TEST_F(HalServices, FailedMappingAndShortPciTransfersReportTheirCodes) {
    make_board();
    host.pfnMapAccessRange = [](PVOID, ULONG, ULONG) -> PUCHAR { return nullptr; };
    HALOSServicesTbl.OSUnmapFrameBufferAperture(&hb);
    EXPECT_EQ(HALOSServicesTbl.OSMapFrameBufferAperture(&hb, hb.ulFbApertureAddr, 0x1000), 0x9000F180u);
    hb.ulStatus = 0;
    host.pfnGetPciData = [](PVOID, ULONG, PVOID, ULONG length) -> ULONG { return length - 1; };
    ULONG v;
    EXPECT_EQ(HALOSServicesTbl.OSReadPciConfigDword(&hb, 0, &v), 0x90008301u);
}

TEST_F(HalServices, FrameBufferDwordsAreAssembledLittleEndian) {
    make_board();
    HALOSServicesTbl.OSWriteFrameBufferDword(&hb, 0x100, 0x11223344);
    EXPECT_EQ(board->memory_dword(0x100), 0x11223344u);
    UCHAR byte = 0;
    HALOSServicesTbl.OSReadFrameBufferByte(&hb, 0x100, &byte);
    EXPECT_EQ(byte, 0x44);
}

TEST_F(HalServices, EdidOverrideNamesAndMissingValue) {
    make_board();
    plat::nt::registry_set(kDeviceKey, "Default.Monitor.EdidOverride1", 3, std::vector<uint8_t>(256, 0xAB));
    UCHAR edid[256] = {};
    EXPECT_EQ(HALOSServicesTbl.OSGetEdidOverride(&hb, edid, 7), 0u);
    EXPECT_EQ(edid[255], 0xAB);
    EXPECT_EQ(HALOSServicesTbl.OSGetEdidOverride(&hb, edid, 0), 0xA00180E0u);
}

TEST_F(HalServices, StrapsComeFromConfigurationOnlyForTheThreeDevices) {
    struct Case {
        uint16_t device;
        ULONG product;
        uint32_t f4;
        ULONG straps;
    } const cases[] = {
        {0x7B3E, 0x00, 1, 160}, {0x7B3E, 0xA0, 1, 128}, {0x7B47, 0x000, 3, 192},
        {0x7B47, 0x500, 3, 128}, {0x7B5B, 0x00, 6, 224}, {0x7B03, 0x00, 6, 128},
    };
    for (const Case& c : cases) {
        restart();
        sim::hollin::BoardConfig config;
        config.device_id = c.device;
        make_board(config);
        board->pci().poke(0xF4, c.f4);
        hb.ulProductID = c.product;
        ULONG straps = 0;
        EXPECT_EQ(HALOSServicesTbl.OSReadStraps(&hb, &straps), 0u);
        EXPECT_EQ(straps, c.straps) << std::hex << c.device;
    }
    EXPECT_EQ(HALOSServicesTbl.OSReadStraps(&hb, nullptr), 0x9001B230u);
}
