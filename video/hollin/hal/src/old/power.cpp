// Power-up, hardware set-up, power states and the monitor's EDID of the older layers.
#include <cstring>

#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

// Keys handed to HALBiosDword. The 0x80000008 branch of set_power_state stores registers 0x1E58
// and 0x1E50 there, and the 0x80000000 branch reads them back.
constexpr ULONG kSave1E58 = 1484, kSave1E50 = 1596;
constexpr ULONG kEdidAttempts = 16, kEdidSize = 128;

// The sum wraps at 256. A good EDID block carries a last byte that brings its 128 bytes to 0, so 0
// means intact.
UCHAR byte_sum(const UCHAR* p, ULONG n) {
    UCHAR s = 0;
    for (ULONG i = 0; i < n; ++i) {
        s = static_cast<UCHAR>(s + p[i]);
    }
    return s;
}

// Reads the monitor's EDID from bus 0; true when a 1.x block with a good sum came.
bool read_edid(PHALBOARD b, PHALMONITORINFO mon) {
    // Each try starts with a clear status and a zeroed buffer, so nothing from a failed try leaks
    // into the next.
    for (ULONG attempt = 0; attempt < kEdidAttempts; ++attempt) {
        b->ulStatus = 0;
        UCHAR edid[kEdidSize] = {};
        b->pMonitorTbl->ReadBytes(b, 0, 0xA0, 0, edid, kEdidSize);
        ULONG version = 0;
        b->pMonitorTbl->EdidVersion(b, edid, &version);
        // Version 0x13 passes this test and 0x20 does not. The copy comes before the sum test, so
        // a damaged block can stay in aucEdid; HAL_MON_EDID_VALID tells whether the bytes count.
        if ((version & 0xF0) == 0x10) {
            memcpy(mon->aucEdid, edid, kEdidSize);
            if (byte_sum(edid, kEdidSize) == 0) {
                mon->ulEdidVersion = version;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace hal::old {

ULONG power_up(const Layer& l, PHALBOARD b) {
    HAL_GUARD(b);
    l.power_up_old(b);
    HALSetSystemClockIfChanged(b, &b->SClkInfoSet1);
    if (l.z720) {
        UCHAR latency = 0;
        os(b)->OSReadPciConfigByte(b, 0x0D, &latency);
        // Byte 0x0D of PCI configuration space is the latency timer. It is raised to at least 64
        // bus clocks, and a larger value set earlier is kept.
        if (latency < 0x40) {
            os(b)->OSWritePciConfigByte(b, 0x0D, 0x40);
        }
    }
    return b->ulStatus;
}

ULONG init_hardware(const Layer& l, PHALBOARD b) {
    HAL_GUARD(b);
    b->flStraps |= 2;
    // The VGA state has to be saved before power_up, which reprograms the clock and the CRTC.
    // Afterwards the saved state goes back over what switch_to_vga loaded.
    bool in_vga = !(crtcext(b, 3) & 0x80);
    UCHAR vga[HAL_VGA_STATE_SIZE] = {};
    if (in_vga) {
        b->pCoreTbl->SaveVGARegisters(b, vga);
    }
    l.power_up(b);
    if (in_vga) {
        l.switch_to_vga(b);
        b->pCoreTbl->RestoreVGARegisters(b, vga);
    }
    return b->ulStatus;
}

ULONG set_power_state(const Layer& l, PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    // Other states than the two tested here change nothing.
    if (state == 0x80000000) {
        l.power_up(b);
        if (l.z720) {
            wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
            wd(b, 0x1E50, HALBiosDword(b, kSave1E50));
        }
    } else if (state == 0x80000008) {
        if (l.z720) {
            HALBiosDword(b, kSave1E58) = rd(b, 0x1E58);
            HALBiosDword(b, kSave1E50) = rd(b, 0x1E50);
        }
        // A recorded frequency of 0 makes the next HALSetSystemClockIfChanged program the PLL
        // again, even for the clock used before.
        b->SClkInfo.ulSystemPllFreq = 0;
        b->flStraps &= ~2u;
    }
    return b->ulStatus;
}

ULONG get_monitor_edid(const Layer& l, PHALBOARD b, ULONG index) {
    HAL_GUARD(b);
    if (index > 1) {
        return b->ulStatus;
    }
    PHALMONITORINFO mon = &b->MonitorInfo[index];
    // Just monitor 0 is read over the bus, and not on a layer without z720 whose RAMDAC is the
    // 3030. Either way the monitor is marked present and the status cleared, so a missing EDID is
    // no error.
    bool bus = index == 0 && (l.z720 || HALRdxId(b) != HAL_RDX_ID_3030);
    if (bus && read_edid(b, mon)) {
        mon->flMonitor |= HAL_MON_EDID_VALID;
    } else {
        mon->ulEdidVersion = 0;
        mon->flMonitor &= ~HAL_MON_EDID_VALID;
    }
    mon->flMonitor |= HAL_MON_PRESENT;
    b->ulStatus = 0;
    return b->ulStatus;
}

}  // namespace hal::old
