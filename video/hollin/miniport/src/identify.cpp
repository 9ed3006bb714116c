// The board's names for the system: product rows by chip, subsystem and memory, and the hardware
// information values written for the device.
#include <cstring>

#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"

namespace {

struct BoardRow {
    ULONG device;      // 0: any device of the family
    ULONG subsystem;   // 0: any
    ULONG memory;      // 0: any
    const char* board;
    const char* long_name;
    const char* chip;
    const char* dac;
    const char* product;  // eight characters
    ULONG product_code;
    ULONG first_revision = 0;  // chips of one device id told apart by revision
};

struct Family {
    ULONG mask;
    ULONG bit;
    ULONG code;
    ULONG chip_code;
    const BoardRow* rows;
    ULONG count;
};

const BoardRow kZ310[] = {
    {0x7B3E, 0, 0x800000, "Zan Z310 8MB", "Zan Z310 8MB AGP display adapter", "Z310", "Integrated, xyz MHz",
     "ZZ310008", 0x3108},
    {0x7B3E, 0, 0x1000000, "Zan Z310 16MB", "Zan Z310 16MB AGP display adapter", "Z310", "Integrated, xyz MHz",
     "ZZ310016", 0x3116},
    {0x7B3D, 0, 0, "Zan Z310 PCI", "Zan Z310 PCI display adapter", "Z310", "Integrated, xyz MHz", "ZZ310PCI",
     0x3100},
    {0, 0, 0, "Zan Z310", "Zan Z310 display adapter", "Z310", "Integrated, xyz MHz", "ZZ310000", 0x3100},
};
const BoardRow kZ720[] = {
    {0, 0, 0, "Zan Z720", "Zan Z720 display adapter", "Z720", "Rendal RDX3026, xyz MHz", "ZZ720000", 0x7200},
};
const BoardRow kZ610[] = {
    {0, 0, 0, "Zan Z610", "Zan Z610 display adapter", "Z610", "Integrated, xyz MHz", "ZZ610000", 0x6100},
};
const BoardRow kZ110[] = {
    {0, 0, 0, "Zan Z110", "Zan Z110 display adapter", "Z110", "Integrated, xyz MHz", "ZZ110000", 0x1100},
};
const BoardRow kDual[] = {
    {0x7B47, 0, 0, "Zan Z560", "Zan Z560 dual-head display adapter", "Z560", "Integrated, xyz MHz", "ZZ560000",
     0x5600, 0x80},
    {0, 0, 0, "Zan Z510", "Zan Z510 dual-head display adapter", "Z510", "Integrated, xyz MHz", "ZZ510000", 0x5100},
};

const Family kFamilies[] = {
    {0x18, 4, 11, 720, kZ720, 1}, {0x06, 8, 12, 610, kZ610, 1}, {0x60, 2, 13, 110, kZ110, 1},
    {0x180, 16, 15, 310, kZ310, sizeof kZ310 / sizeof kZ310[0]}, {0x400, 32, 18, 510, kDual, sizeof kDual / sizeof kDual[0]},
};

struct Names {
    WCHAR board[64], long_name[80], chip[16], dac[40];
    ULONG board_len, long_len, chip_len, dac_len;
};

ULONG widen(const char* in, WCHAR* out, ULONG capacity) {
    ULONG n = 0;
    for (; in[n] && n + 1 < capacity; ++n) out[n] = static_cast<WCHAR>(static_cast<UCHAR>(in[n]));
    out[n] = 0;
    return (n + 1) * sizeof(WCHAR);
}

const BoardRow* ZanIdentifyBoard(PZAN_DEVICE_EXTENSION x, Names* names) {
    PHALBOARD b = x->pBoard;
    if (HALIsErrorHeld(b->ulStatus)) {
        return nullptr;
    }
    for (const Family& f : kFamilies) {
        if (!ZanIsChipInMask(x, f.mask)) continue;
        for (ULONG i = 0; i < f.count; ++i) {
            const BoardRow& r = f.rows[i];
            if ((r.device && r.device != x->ulPciDeviceId) || (r.subsystem && r.subsystem != (b->ulSubSystemID >> 16)) ||
                (r.memory && r.memory != x->ulVideoMemorySize) || b->ulChipRev < r.first_revision) {
                continue;
            }
            names->board_len = widen(r.board, names->board, 64);
            names->long_len = widen(r.long_name, names->long_name, 80);
            names->chip_len = widen(r.chip, names->chip, 16);
            names->dac_len = widen(r.dac, names->dac, 40);
            widen(r.product, x->wszProductCode, 9);
            x->ulChipFamilyBit = f.bit;
            PZAN_BOARD_WORDS w = ZanBoardWords(b);
            w->ulFamilyCode = f.code;
            w->ulProductCode = r.product_code;
            w->ulChipCode = f.chip_code;
            return &r;
        }
    }
    return nullptr;
}

// "xyz" eight to six places before the terminator becomes the DAC's top clock in MHz.
void put_dac_clock(Names& n, ULONG max_khz) {
    ULONG len = n.dac_len / sizeof(WCHAR) - 1;
    ULONG mhz = max_khz / 1000;
    if (len < 7 || mhz >= 1000) return;
    WCHAR* at = n.dac + len - 7;
    if (at[0] != 'x' || at[1] != 'y' || at[2] != 'z') return;
    at[0] = static_cast<WCHAR>('0' + mhz / 100);
    at[1] = static_cast<WCHAR>('0' + mhz / 10 % 10);
    at[2] = static_cast<WCHAR>('0' + mhz % 10);
}

void bios_string(PHALBOARD b, WCHAR out[17]) {
    const char kInit[] = "vM.N.BBB        ";
    for (ULONG i = 0; i < 16; ++i) out[i] = static_cast<WCHAR>(kInit[i]);
    out[16] = 0;
    ULONG v = b->ulBiosVersion;
    out[1] = static_cast<WCHAR>((v >> 16) + '0');
    out[3] = static_cast<WCHAR>(((v >> 12) & 0xF) + '0');
    ULONG build = v & 0xFFF;
    out[5] = static_cast<WCHAR>('0' + build / 100 % 10);
    out[6] = static_cast<WCHAR>('0' + build / 10 % 10);
    out[7] = static_cast<WCHAR>('0' + build % 10);
    if (b->ulBiosOutputMode & 0x100) {
        out[7] = 'T';
        out[8] = 'V';
        const char* standard = (b->ulBiosOutputMode & 0x2) ? "PAL" : "NTSC";
        for (ULONG i = 0; standard[i]; ++i) out[10 + i] = static_cast<WCHAR>(standard[i]);
    }
}

void publish(PZAN_DEVICE_EXTENSION target, const Names& n, ULONG memory, const WCHAR* bios) {
    ZanSetOwnRegistryValue(target, "Device Description", n.long_name, n.long_len);
    ZanSetOwnRegistryValue(target, "HardwareInformation.ChipType", n.chip, n.chip_len);
    ZanSetOwnRegistryValue(target, "HardwareInformation.MemorySize", &memory, sizeof memory);
    ZanSetOwnRegistryValue(target, "HardwareInformation.AdapterString", n.board, n.board_len);
    ZanSetOwnRegistryValue(target, "HardwareInformation.DacType", n.dac, n.dac_len);
    ZanSetOwnRegistryValue(target, "HardwareInformation.BiosString", bios, 34);
}

}  // namespace

VOID ZanPublishHardwareInformation(PZAN_DEVICE_EXTENSION pExt) {
    ZanInitGrabState(pExt);
    Names n{};
    if (!ZanIdentifyBoard(pExt, &n)) {
        return;
    }
    put_dac_clock(n, pExt->pBoard->ulMaxPixClock);
    WCHAR bios[17];
    bios_string(pExt->pBoard, bios);
    publish(pExt, n, pExt->ulVideoMemorySize, bios);
}
