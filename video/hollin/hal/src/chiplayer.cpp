/*
 * Carries out the register sequences that the chip layers have in common, each as a free function
 * working directly on the board it is given. Nothing is kept between calls except in the board:
 * the D3 save area, the pair of configuration overrides and the recorded display start. Saving
 * must come before restoring, since the restore writes back whatever the save area holds. The slot
 * binding and the add-on probes go through table pointers in the board, which bind_chip_layer sets
 * before it calls a layer's routines.
 */
#include "hollin/hal/src/chiplayer.h"

#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

constexpr ULONG kBusConfig = 0x1E4C;
constexpr ULONG kEngineIdleBudgetUs = 1'000'000;

// Where the board keeps the D3 save area.
constexpr ULONG kSaveCfg50 = 1448, kSaveCfgF8 = 1460, kSaveCfg2C = 1464, kSave1E70 = 1468, kSave1E1C = 1472,
                kSavePllA = 1476, kSavePllB = 1480, kSave1E58 = 1484, kSave1E5C = 1488, kSave1E50 = 1596;

}  // namespace

ULONG hal::layer::read_dac_triplet(PHALBOARD b, UCHAR first) {
    return static_cast<ULONG>(dac(b, first)) << 16 | static_cast<ULONG>(dac(b, first + 1)) << 8 | dac(b, first + 2);
}

void hal::layer::write_dac_triplet(PHALBOARD b, UCHAR first, ULONG v) {
    set_dac(b, first, static_cast<UCHAR>(v >> 16));
    set_dac(b, first + 1, static_cast<UCHAR>(v >> 8));
    set_dac(b, first + 2, static_cast<UCHAR>(v));
}

// The table indexes do not run in slot order: entry 11 fills the last slot and entry 61 the one
// before it. Each entry is cast to its slot's type without a check, so an index must be changed
// together with the slot it feeds.
void hal::layer::bind_tv_slots(PHALBOARD b) {
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    const HALPFN* tv = b->pTVEncTbl->aEntry;
    take(t->GetTVOutputParameters, tv[0]);
    take(t->ModifyVideoParameters, tv[2]);
    take(t->GetTVProcAmp, tv[3]);
    take(t->SetTVProcAmp, tv[4]);
    take(t->SetTVStandard, tv[8]);
    take(t->SetTVCableType, tv[9]);
    take(t->DetectTV, tv[10]);
    take(t->SetupTVEncoder, tv[12]);
    take(t->SetTVColorBarMode, tv[15]);
    take(t->SetTVPassThroughMode, tv[61]);
    take(t->SetTVDisableMode, tv[11]);
}

bool hal::layer::probe_video_addons(PHALBOARD b) {
    const HALADDONTBL* a = b->pAddOnTbl;
    UCHAR found = 0;
    a->ProbeTVEncoder(b, &found);
    a->ProbeVideoDevice(b, &found);
    // The same byte is passed from probe to probe. The first flags call is made only if one of the
    // two probes before it left the byte non-zero; the later calls are made regardless.
    if (found) {
        a->VideoDeviceFlagsA(b, &found);
    }
    a->ProbeFeaturePort(b, &found);
    a->VideoDeviceFlagsB(b, &found);
    a->ProbeFlatPanel(b, &found);
    return found != 0;
}

ULONG hal::layer::bytes_per_pixel(ULONG bpp) {
    switch (bpp) {
        case 8: return 1;
        case 15: case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

bool hal::layer::video_format(ULONG bpp) {
    switch (bpp) {
        case 0x20000: case 0x30000: case 0x40000: case 0x50000: case 0x70000: case 0x80000: case 0x90000: case 0xA0000:
            return true;
        default:
            return false;
    }
}

void hal::layer::raise_latency_timer(PHALBOARD b) {
    UCHAR latency = 0;
    os(b)->OSReadPciConfigByte(b, 0x0D, &latency);
    if (latency < 0x40) {
        os(b)->OSWritePciConfigByte(b, 0x0D, 0x40);
    }
}

void hal::layer::write_config_override(PHALBOARD b, ULONG value, ULONG mask) {
    ULONG bus = pci_rd(b, 0xF4);
    // Bits under the mask come from the value. Of the others only bits 3-11 survive from the
    // register, and the rest start at zero. With value 0, mask 0, bus status 0x0F000002, revision
    // 5 and 0xFF8 in the register, the result is 0x6F400FFB.
    ULONG v = (rd(b, kBusConfig) & ~mask & 0xFF8) | (value & mask);
    // A field counts as overridden as soon as one of its mask bits is set; then nothing is copied
    // from the bus status, so a mask should cover the whole field.
    if (!(mask & 0x00E00000)) {
        v = (v & ~0x00E00000u) | (bus & 7) << 21;
    }
    if (!(mask & 0x1F000000)) {
        v = (v & ~0x1F000000u) | (bus & 0x1F000000);
    }
    if (b->ulChipRev >= 5) {
        if (!(mask & 7)) v |= 3;
        if (!(mask & 0xE0000000)) v |= 0x60000000;
    }
    wd(b, kBusConfig, v);
}

void hal::layer::save_power_context(PHALBOARD b) {
    HALBiosDword(b, kSavePllA) = layer::read_dac_triplet(b, 0x44);
    HALBiosDword(b, kSavePllB) = layer::read_dac_triplet(b, 0x48);
    HALBiosDword(b, kSaveCfgF8) = pci_rd(b, 0xF8);
    HALBiosDword(b, kSaveCfg2C) = pci_rd(b, 0x2C);
    HALBiosDword(b, kSaveCfg50) = pci_rd(b, 0x50);
    HALBiosDword(b, kSave1E70) = rd(b, 0x1E70);
    HALBiosDword(b, kSave1E1C) = rd(b, 0x1E1C);
    HALBiosDword(b, kSave1E58) = rd(b, 0x1E58);
    HALBiosDword(b, kSave1E5C) = rd(b, 0x1E5C);
    HALBiosDword(b, kSave1E50) = rd(b, 0x1E50);
    ULONG bus = pci_rd(b, 0xF4);
    // 0x1FE00000 is the sum of the two fields write_config_override otherwise reads from the bus
    // status. With these bits in the mask, the values kept in ulConfigOverride1 are used instead.
    b->ulConfigOverride2 |= 0x1FE00000;
    b->ulConfigOverride1 = (b->ulConfigOverride1 & 0xE01FFFFF) | (bus & 7) << 21 | (bus & 0xFF000000);
}

void hal::layer::restore_power_context(PHALBOARD b) {
    // Bit 2 of DAC register 0x1A is held set only while the two PLL triplets are written, and is
    // dropped again before the configuration registers follow.
    set_dac(b, 0x1A, static_cast<UCHAR>(dac(b, 0x1A) | 0x04));
    layer::write_dac_triplet(b, 0x44, HALBiosDword(b, kSavePllA));
    layer::write_dac_triplet(b, 0x48, HALBiosDword(b, kSavePllB));
    set_dac(b, 0x1A, static_cast<UCHAR>(dac(b, 0x1A) & ~0x04));
    pci_wd(b, 0xF8, HALBiosDword(b, kSaveCfgF8));
    pci_wd(b, 0x4C, HALBiosDword(b, kSaveCfg2C));
    pci_wd(b, 0x50, HALBiosDword(b, kSaveCfg50));
    // Bit 3 is set on the way back whatever the saved value had.
    wd(b, 0x1E70, HALBiosDword(b, kSave1E70) | 8);
    wd(b, 0x1E1C, HALBiosDword(b, kSave1E1C));
    wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
    wd(b, 0x1E50, HALBiosDword(b, kSave1E50));
}

void hal::layer::clear_engine_state(PHALBOARD b) {
    static const ULONG kCleared[] = {0x2C3C, 0x2C28, 0x2C2C, 0x2C3C, 0x2C24, 0x2CA4, 0x2CA8, 0x2CAC,
                                     0x2CB0, 0x2C30, 0x2C58, 0x2CB4, 0x2CB8, 0x1C0C};
    for (ULONG r : kCleared) {
        wd(b, r, 0);
    }
    // Both loop bounds are inclusive, so this clears eight registers and the next loop four.
    for (ULONG r = 0x3D00; r <= 0x3D1C; r += 4) {
        wd(b, r, 0);
    }
    for (ULONG r = 0x3D60; r <= 0x3D6C; r += 4) {
        wd(b, r, 0);
    }
    wd(b, 0x1C1C, 0xFFFFFFFF);
}

// The second wait starts only if the first succeeded, and each has its own budget, so a call can
// take up to twice kEngineIdleBudgetUs. A status of 0x20000 passes both waits; 0x30000 passes the
// first and holds in the second.
bool hal::layer::engine_idle(PHALBOARD b) {
    return poll(b, kEngineIdleBudgetUs, [b] { return (rd(b, kStatus) & 0x40020001) == 0x20000; }) &&
           poll(b, kEngineIdleBudgetUs, [b] { return !(rd(b, kStatus) & 0x10000); });
}

void hal::layer::set_crtc1_start(PHALBOARD b, ULONG x, ULONG y) {
    HALMODEINFO& m = b->ModeInfoCRTC[0];
    // The pixel address is turned into units of 8 bytes. At 32 bits per pixel, a pitch of 1024 and
    // y = 10 give 10240 / 2 = 0x1400, so register 0x0C gets 0x14 and 0x0D gets 0. Unlike
    // HALSetCrtc1Start, this has no RAMDAC doubling and also writes address bit 21.
    ULONG a = m.ulFBPitch * y + m.ulDisplayOrg + x;
    switch (m.ulBpp) {
        case 15: case 16: a /= 4; break;
        case 24: a = a * 3 / 8; break;
        case 32: a /= 2; break;
        default: a /= 8; break;
    }
    set_crtcext(b, 8, static_cast<UCHAR>((crtcext(b, 8) & ~1) | ((a >> 21) & 1)));
    set_crtc(b, 0x0D, static_cast<UCHAR>(a));
    set_crtc(b, 0x0C, static_cast<UCHAR>(a >> 8));
    // The mask 0xB0 keeps the interlace bit and the two high pitch bits that share this register
    // with the start address.
    set_crtcext(b, 0, static_cast<UCHAR>((crtcext(b, 0) & 0xB0) | ((a >> 16) & 0x0F) | ((a >> 20) & 1) << 6));
    record_display_start(b, &m, x, y);
}
