// Board support, board information and the binding of a chip layer.
#include <cstring>

#include "fixture.h"
#include "plat/nt.h"

using namespace hollin_test;

namespace {

// Checks which boards are accepted, which chip layer a device and revision select, and how the
// board information read and the entry points use the routines that layer binds. Recording
// routines are put into HALChipLayers or patched into table 11 before HALGetBoardInfo runs,
// because binding picks them up there. Each recorder shifts g_calls one decimal place and adds its
// own digit, so 123 means init, info and extra ran once each in that order. board_of builds a new
// board and zeroes the counter.
int g_calls = 0;
ULONG record_init(PHALBOARD b) { g_calls = g_calls * 10 + 1; return b->ulStatus; }
ULONG record_info(PHALBOARD b) { g_calls = g_calls * 10 + 2; return b->ulStatus; }
// Binds three slots and leaves the others unset, which the tests use to see how a missing routine
// is reported. The CustomCall slot adds 1 without shifting, so one call after a reset of the
// counter reads 1.
ULONG record_extra(PHALBOARD b) {
    g_calls = g_calls * 10 + 3;
    b->ChipJmpTbl.CustomCall = [](PHALBOARD bb, ULONG, PVOID, PVOID) { ++g_calls; return bb->ulStatus; };
    b->ChipJmpTbl.ConfigOverride = [](PHALBOARD bb, ULONG, ULONG) { return HALReportError(bb, 0xB0000001); };
    b->ChipJmpTbl.ValidateDualCRTCConfiguration = [](PHALBOARD bb, PHALMODEINFO, PHALMODEINFO) {
        return HALReportError(bb, 0xB0000002);
    };
    return b->ulStatus;
}

}  // namespace

class HalDispatch : public HalTest {
protected:
    void board_of(uint16_t device, uint8_t revision = 1, uint16_t vendor_ok = 1) {
        restart();
        sim::hollin::BoardConfig c;
        c.device_id = device;
        c.revision = revision;
        make_board(c);
        // Overwrites the identification dword with an accepted device number under a different
        // vendor, so that a refusal can be put down to the vendor.
        if (!vendor_ok) board->pci().poke(0, 0x7B3E1002);
        g_calls = 0;
    }
};

TEST_F(HalDispatch, SupportIsDecidedByVendorAndDevice) {
    for (uint16_t device : {0x7B03, 0x7B06, 0x7B13, 0x7B23, 0x7B27, 0x7B3D, 0x7B3E, 0x7B47, 0x7B55, 0x7B5B, 0x7B63}) {
        board_of(device);
        EXPECT_EQ(HALQueryBoardSupport(&hb), 0u) << std::hex << device;
    }
    for (uint16_t device : {0x7B19, 0x7B00, 0x1234}) {
        board_of(device);
        EXPECT_EQ(HALQueryBoardSupport(&hb), 0xA0203060u) << std::hex << device;
    }
    board_of(0x7B3E, 1, 0);
    EXPECT_EQ(HALQueryBoardSupport(&hb), 0xA0203060u);
}

TEST(HalBinding, LayerByDeviceAndRevision) {
    // The revision matters for 0x7B47: up to 0x7F it goes to the FEN layer, from 0x80 to the KRL
    // layer. 0x7B23 passes the support check but has no layer.
    struct Case {
        ULONG device, revision;
        HAL_LAYER layer;
    } const cases[] = {
        {0x7B3D, 0, HAL_LAYER_BDS},    {0x7B3E, 3, HAL_LAYER_BDS},   {0x7B03, 0, HAL_LAYER_Z710},
        {0x7B06, 0, HAL_LAYER_WUD},    {0x7B13, 0, HAL_LAYER_Z720},  {0x7B27, 0, HAL_LAYER_Z720},
        {0x7B55, 0, HAL_LAYER_HOP},    {0x7B5B, 0, HAL_LAYER_HOP},   {0x7B47, 0x7F, HAL_LAYER_FEN},
        {0x7B47, 0x80, HAL_LAYER_KRL}, {0x7B63, 0x00, HAL_LAYER_KRL}, {0x7B23, 0, HAL_LAYER_NONE},
        {0x7B19, 0, HAL_LAYER_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HALSelectChipLayer(c.device, c.revision), c.layer) << std::hex << c.device << " rev " << c.revision;
    }
}

TEST_F(HalDispatch, AcceptedDeviceWithoutLayerFailsBindingAndLeavesSlotsUnset) {
    board_of(0x7B23);
    EXPECT_EQ(HALQueryBoardSupport(&hb), 0u);
    EXPECT_EQ(HALGetBoardInfo(&hb), 0xB0302060u);
    HALMODEINFO m{};
    // With no layer bound the SetMode slot is empty, and the entry point reports that instead of
    // calling through it.
    EXPECT_EQ(HALSetMode(&hb, &m), 0xB0303065u);
}

TEST_F(HalDispatch, BoardInfoFillsTheLayerPartAndKeepsTheOperatingSystemPart) {
    board_of(0x7B3E, 2);
    HALChipLayers[HAL_LAYER_BDS] = {"test", record_init, record_info, record_extra};
    // The pattern shows whether the read overwrites the operating system part; the two fields set
    // below it are stale values that the read has to clear.
    memset(hb.aucOSPart, 0x5A, sizeof hb.aucOSPart);
    hb.ulFreeMemSize1 = 77;
    hb.ulConfigOverride2 = 9;
    EXPECT_EQ(HALGetBoardInfo(&hb), 0xB0303065u);  // the test layer binds no GetAddOnInfo
    EXPECT_EQ(g_calls, 123);
    EXPECT_EQ(hb.ulHALStructSize, 1296u);
    EXPECT_EQ(hb.ulHALStructRev, 25u);
    EXPECT_EQ(hb.ulBiosInfoSize, 368u);
    EXPECT_EQ(hb.ulBiosInfoRev, 1u);
    EXPECT_EQ(hb.ChipJmpTbl.ulSize, 156u);
    // The device number is in the high half and the vendor number in the low half, as in the PCI
    // identification dword.
    EXPECT_EQ(hb.ulChipID, 0x7B3E7D14u);
    EXPECT_EQ(hb.ulChipRev, 2u);
    EXPECT_EQ(hb.ulSubSystemID, 0x00017D14u);
    EXPECT_EQ(hb.flStraps & HAL_STRAP_VGA, HAL_STRAP_VGA);
    EXPECT_EQ(hb.ulFreeMemSize1, 0u);
    EXPECT_EQ(hb.ulConfigOverride2, 0u);
    EXPECT_EQ(hb.pOSHost, &host);
    EXPECT_EQ(hb.aucOSPart[100], 0x5A);
    EXPECT_EQ(hb.pDacOutTbl, &HALDacOutTbl);
    // The second CRTC table is left null for this layer; the FEN layer gets one.
    EXPECT_EQ(hb.pCrtc2Tbl, nullptr);
}

TEST_F(HalDispatch, FenLayerTakesItsRoutinesFromTable11AtBindingTime) {
    board_of(0x7B47, 0x7F);
    // The KRL layer gets the same recorder in its three places, so its binding reads 333 and
    // cannot be confused with the 123 of the FEN layer.
    HALChipLayers[HAL_LAYER_KRL] = {"krl", record_extra, record_extra, record_extra};
    HALPatchJumpTable(&hb, 11, HAL_FEN_INIT_ACCESS, reinterpret_cast<HALPFN>(record_init));
    HALPatchJumpTable(&hb, 11, HAL_FEN_GET_BOARD_INFO, reinterpret_cast<HALPFN>(record_info));
    HALPatchJumpTable(&hb, 11, HAL_FEN_INIT_EXTRA_JMPTBL, reinterpret_cast<HALPFN>(record_extra));
    HALGetBoardInfo(&hb);
    EXPECT_EQ(g_calls, 123);
    EXPECT_EQ(hb.pCrtc2Tbl, &HALCrtc2Tbl);
    EXPECT_EQ(hb.pFenTbl, &HALFenTbl);

    // One revision step further the same device binds the KRL layer, and the routines patched into
    // table 11 are not run.
    board_of(0x7B47, 0x80);
    HALGetBoardInfo(&hb);
    EXPECT_EQ(g_calls, 333);
}

TEST_F(HalDispatch, EntryPointsGuardTheirSpecialCases) {
    board_of(0x7B3E);
    HALChipLayers[HAL_LAYER_BDS] = {"test", record_init, record_info, record_extra};
    HALGetBoardInfo(&hb);
    g_calls = 0;
    // The entry point answers this code itself; the counter stays at 0 because the bound slot is
    // not reached.
    EXPECT_EQ(HALCustomCall(&hb, 0x80000001, nullptr, nullptr), 0xA00190E0u);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(HALCustomCall(&hb, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(g_calls, 1);

    HALMODEINFO a{}, c{};
    // Without the dual-check capability the configuration passes without asking the layer; with
    // it, the slot's own error comes through.
    EXPECT_EQ(HALValidateDualCRTCConfig(&hb, &a, &c), 0u);
    hb.flOutputCaps |= HAL_OUTCAP_DUAL_CHECK;
    EXPECT_EQ(HALValidateDualCRTCConfig(&hb, &a, &c), 0xB0000002u);

    // Both override values are stored in hb although the layer's routine returns an error.
    EXPECT_EQ(HALConfigOverride(&hb, 11, 22), 0xB0000001u);
    EXPECT_EQ(hb.ulConfigOverride1, 11u);
    EXPECT_EQ(hb.ulConfigOverride2, 22u);
    EXPECT_EQ(HALSetPowerState(&hb, 3), 0xB0303065u);
}
