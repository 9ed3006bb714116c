// AGP configuration at the display driver's request: host-bridge workarounds, the rate both ends
// run at, and the flags value that carries a failed rate into the next start.
#include "hollin/miniport/src/agp.h"

#include <cstring>
#include <initializer_list>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kRateMask = 0x7;
constexpr ULONG kStrapMask = 0xE0;

PZAN_BOARD_WORDS words(PHALBOARD b) { return ZanBoardWords(b); }
ULONG host_id() { return ZanAgpHost.ulId; }
ULONG host_vendor() { return ZanAgpHost.ulId & 0xFFFF; }
bool host_is(ULONG vendor, ULONG device) { return host_id() == (device << 16 | vendor); }
bool host_in(ULONG vendor, std::initializer_list<ULONG> devices) {
    for (ULONG d : devices)
        if (host_is(vendor, d)) return true;
    return false;
}
bool host_1106_adjusted() { return host_in(0x1106, {0x0691, 0x0605, 0x0391}); }
bool host_7d11_overridden() { return host_in(0x7D11, {0x7A42, 0x7A43, 0x7A44, 0x7A45, 0x7A46, 0x7A47, 0x7A48, 0x7A49, 0x7A4A, 0x7A4B, 0x7908, 0x7A41}); }

UCHAR read_byte(const ZANPCIACCESS* a, ULONG offset) {
    UCHAR v = 0;
    ZanPciReadConfig(a, offset, &v, 1);
    return v;
}
void write_byte(const ZANPCIACCESS* a, ULONG offset, UCHAR v) { ZanPciWriteConfig(a, offset, &v, 1); }
void set_byte_bits(const ZANPCIACCESS* a, ULONG offset, UCHAR bits) {
    UCHAR v;
    if (ZanPciReadConfig(a, offset, &v, 1)) write_byte(a, offset, static_cast<UCHAR>(v | bits));
}

bool read_agp(const ZANPCIACCESS* a, ULONG reg, ULONG* v) {
    return a->ulAgpOffset && ZanPciReadConfig(a, a->ulAgpOffset + reg, v, 4);
}
bool write_agp(const ZANPCIACCESS* a, ULONG reg, ULONG v) {
    return a->ulAgpOffset && ZanPciWriteConfig(a, a->ulAgpOffset + reg, &v, 4);
}

// Writes `rate` into both command registers and the board.
bool force_rate(PHALBOARD b, ULONG rate) {
    bool ok = true;
    for (const ZANPCIACCESS* a : {&ZanAgpBridge, &ZanAgpAdapter}) {
        ULONG command;
        ok = ok && read_agp(a, ZAN_AGP_COMMAND, &command) && write_agp(a, ZAN_AGP_COMMAND, (command & ~kRateMask) | rate);
    }
    words(b)->ulAgpRate = rate;
    return ok;
}

// Forcing 1X after a failed preparation or test: accepted when the write worked.
bool fall_back_to_1x(PHALBOARD b) {
    ZanPrint(Error, "AGP Test: Forcing AGP1X\n");
    if (force_rate(b, 1)) return true;
    ZanPrint(Error, "AGP Test: Couldn't force AGP1X, disabling AGP support.\n");
    return false;
}

void host_workarounds() {
    if (host_in(0x7D11, {0x7908, 0x7A41})) set_byte_bits(&ZanAgpHost, 0xB1, 0x20);
    if (host_in(0x7D15, {0x7C06, 0x7C07})) write_byte(&ZanAgpHost, 0xA4, 9);
    if (host_is(0x7D16, 0x7911)) set_byte_bits(&ZanAgpHost, 0x43, 0x80);
}

void adjust_1106(PHALBOARD b, ULONG mask, ULONG value) {
    ULONG v;
    if (ZanPciReadConfig(&ZanAgpHost, 0xB0, &v, 4)) {
        v = (v & mask) | value;
        ZanPciWriteConfig(&ZanAgpHost, 0xB0, &v, 4);
    }
    words(b)->flAgpState |= ZAN_AGP_HOST_1106_ADJUSTED;
}

bool bus_mastering_usable(PHALBOARD b) {
    if (host_is(0x7D11, 0x7A32) || host_in(0x7D16, {0x7907, 0x7911})) return false;
    UCHAR command = read_byte(&ZanAgpAdapter, ZAN_PCI_COMMAND);
    return (command & 0x4) && ZanAgpBusMasterTest(b, 0);
}

// Step 5 of rate selection: the chipset registers and bus-configuration overrides some hosts need.
void rate_workarounds(PHALBOARD b) {
    ULONG caps = words(b)->flAgpChipCaps;
    bool deep = caps & 0x1100;
    if (host_is(0x7D11, 0x7A42) && deep) {
        write_byte(&ZanAgpHost, 0xEA, 0x80);
        write_byte(&ZanAgpHost, 0xEB, 0xA0);
        words(b)->flAgpState |= ZAN_AGP_HOST_7D11_ADJUSTED;
    }
    if (host_in(0x7D11, {0x7A43, 0x7A44, 0x7A45, 0x7A46, 0x7A47, 0x7A48, 0x7A49, 0x7A4A, 0x7A4B}) && deep) {
        write_byte(&ZanAgpHost, 0xEA, 0x61);
        write_byte(&ZanAgpHost, 0xEB, 0x94);
        set_byte_bits(&ZanAgpHost, 0xE9, 0x80);
    }
    ULONG value = 0, mask = 0;
    if (host_1106_adjusted()) {
        if (caps & 0x40) value = 0x7708, mask = 0xFFF8;
        else if (caps & 0x80) value = 0x6000770B, mask = 0xE000FFFF;
        else if (deep) value = 0x4000770A, mask = 0xE000FFFF;
    } else if (host_7d11_overridden()) {
        if (caps & 0x200) value = 0xA000440D, mask = 0xE000FFFF;
        else if (caps & 0x1400) value = 0xA0000005, mask = 0xE0000007;
    }
    if (mask) ZanAgpMergeOverride(b, value, mask);
    if (caps & 0x40) words(b)->flAgpState |= ZAN_AGP_FIRST_TEST_ONLY;
}

// Sets (2X) or clears (4X) bit 7 of the 1106 hosts' byte 0xB0, then lets the engine read AGP.
bool prepare(PHALBOARD b, ULONG rate) {
    if (rate == 4 && host_is(0x1106, 0x0691)) {
        UCHAR rev = read_byte(&ZanAgpHost, 0x08);
        if (rev < 0xC2) {
            write_byte(&ZanAgpHost, 0xB0, 0x63);
            write_byte(&ZanAgpHost, 0xB1, 0xFF);
            words(b)->flAgpState |= ZAN_AGP_REVISION_FIX;
        }
    }
    if (host_in(0x1106, {0x0605, 0x0391})) {
        for (int n = 0; n < 2; ++n) {
            UCHAR v = read_byte(&ZanAgpHost, 0xB0);
            write_byte(&ZanAgpHost, 0xB0, static_cast<UCHAR>(rate == 2 ? v | 0x80 : v & ~0x80));
        }
    }
    return ZanAgpEngineReadCheck(b);
}

// Whether a failed test may stand: the flags allow it, and the chip and host are known to cope.
bool fallback_allowed(PHALBOARD b, const ZAN_AGP_FLAGS& f) {
    return f.ucFallback && (words(b)->flAgpChipCaps & 0x1100) && host_vendor() != 0x1166;
}

// 2X or 4X: prepared, tested unless the flags say not to, and lowered to 1X when that fails.
bool try_rate(PHALBOARD b, ULONG rate, ZAN_AGP_FLAGS& f, PCSTR name) {
    ZanPrint(Error, rate == 2 ? "AGP Test: Going for AGP2X\n" : "AGP Test: Going for AGP4X\n");
    UCHAR lowered = rate == 2 ? 1 : 2;
    if (!prepare(b, rate)) return fall_back_to_1x(b);
    if (!f.ucTest) {
        if (fallback_allowed(b, f)) words(b)->flAgpState |= ZAN_AGP_FAILURE_ACCEPTED;
        return true;
    }
    // A hang during the test leaves the lower rate behind for the next start.
    ZAN_AGP_FLAGS pending = f;
    pending.ucMode = lowered;
    ZanAgpWriteFlags(b, name, &pending, sizeof pending);
    if (ZanAgpRunTest(b)) return true;
    if (fallback_allowed(b, f)) {
        words(b)->flAgpState |= ZAN_AGP_FAILURE_ACCEPTED;
        return true;
    }
    bool accepted = fall_back_to_1x(b);
    if (!f.ucKeep && !(words(b)->flAgpState & ZAN_AGP_REVISION_FIX)) f.ucMode = lowered;
    return accepted;
}

// Steps 1-6: the rate, its workarounds and its test; FALSE when AGP stays off.
bool choose_rate(PHALBOARD b, ZAN_AGP_FLAGS& f, PCSTR name) {
    if (!f.ucMode || !ZanAgpAdapter.ulAgpOffset) return false;
    ULONG strap = b->flStraps & kStrapMask;
    if (strap != 0x60 && strap != 0xA0 && strap != 0xC0 && strap != 0xE0) return false;
    if (!ZanAgpMemoryResponds(b)) return false;
    ULONG command;
    if (host_vendor() == 0x1166 && read_agp(&ZanAgpAdapter, ZAN_AGP_COMMAND, &command) && (command >> 24) > 15)
        write_agp(&ZanAgpAdapter, ZAN_AGP_COMMAND, (command & 0x00FFFFFF) | 15u << 24);

    ULONG bridge = 0, adapter = 0, status = 0;
    bool agree = read_agp(&ZanAgpBridge, ZAN_AGP_COMMAND, &bridge) && read_agp(&ZanAgpAdapter, ZAN_AGP_COMMAND, &adapter) &&
                 (bridge & kRateMask) == (adapter & kRateMask);
    words(b)->ulAgpRate = agree ? adapter & kRateMask : 0;
    read_agp(&ZanAgpAdapter, ZAN_AGP_STATUS, &status);
    ULONG maximum = status & 4 ? 4 : status & 2 ? 2 : status & 1 ? 1 : 0;
    bool refuse_2x = (words(b)->flAgpChipCaps & 0x4) && b->aulClockLimit[0] >= 300000;
    if (words(b)->ulAgpRate == 2 && (f.ucMode == 1 || maximum < 2 || refuse_2x)) {
        force_rate(b, 1);
    } else if (words(b)->ulAgpRate == 4) {
        if (f.ucMode == 1 || maximum < 2) {
            force_rate(b, 1);
        } else if (f.ucMode == 2 || maximum < 4) {
            force_rate(b, 1);
            force_rate(b, 2);
        }
    }
    rate_workarounds(b);

    switch (words(b)->ulAgpRate) {
    case 1: ZanPrint(Error, "AGP Test: Going for AGP1X\n"); return true;
    case 2:
    case 4: return try_rate(b, words(b)->ulAgpRate, f, name);
    default: return false;
    }
}

}  // namespace

VOID ZanAgpMergeOverride(PHALBOARD b, ULONG value, ULONG mask) {
    PZAN_BOARD_WORDS w = words(b);
    w->ulAgpOverrideMask |= mask;
    w->ulAgpOverrideValue = (w->ulAgpOverrideValue & ~mask) | (value & mask);
    HALConfigOverride(b, w->ulAgpOverrideValue, w->ulAgpOverrideMask);
}

BOOLEAN ZanAgpReadFlags(PHALBOARD b, PCHAR name, ZAN_AGP_FLAGS* f, ULONG length) {
    auto digits = [](PCHAR at, ULONG v) {
        at[0] = static_cast<CHAR>('0' + v / 100 % 10);
        at[1] = static_cast<CHAR>('0' + v % 100 / 10);
        at[2] = static_cast<CHAR>('0' + v % 10);
    };
    ULONG h = (b->ulPCBRev >> 16) & 0xFFF, l = b->ulPCBRev & 0xFFF;
    char full[ZAN_AGP_NAME_LENGTH] = "Zan.AGPFlags.hhh-lll", board[17] = "Zan.AGPFlags.hhh";
    digits(full + 13, h);
    digits(full + 17, l);
    digits(board + 13, h);
    for (PCSTR candidate : {static_cast<PCSTR>(full), static_cast<PCSTR>(board), "Zan.AGPFlags"}) {
        ULONG copied = 0;
        UCHAR value[4] = {};
        if (ZanGetOwnRegistryValue(ZanAgpExtension(b), candidate, value, sizeof value, &copied) && copied >= length &&
            length <= sizeof value) {
            memcpy(f, value, length);
            strcpy(name, candidate);
            return TRUE;
        }
    }
    return FALSE;
}

BOOLEAN ZanAgpWriteFlags(PHALBOARD b, PCSTR name, const ZAN_AGP_FLAGS* f, ULONG length) {
    PZAN_DEVICE_EXTENSION x = ZanAgpExtension(b);
    return ZanSetOwnRegistryValue(x, name, f, length) && VideoPortFlushRegistry(x) == NO_ERROR;
}

VOID ZanAgpSelectRate(PHALBOARD b) {
    char name[ZAN_AGP_NAME_LENGTH] = "Zan.AGPFlags";
    ZAN_AGP_FLAGS f{4, 1, 0, 1};
    if (!ZanAgpReadFlags(b, name, &f, sizeof f) && (b->flStraps & kStrapMask) == 0x60) f.ucTest = 0;
    PZAN_BOARD_WORDS w = words(b);
    // The rate also needs the engine to reach system memory over AGP.
    if (choose_rate(b, f, name) && (b->flEngineCaps1 & 0x40) &&
        ((w->flAgpState & ZAN_AGP_FAILURE_ACCEPTED) || ZanAgpBusMasterTest(b, ZAN_BUFFER_AGP)))
        w->flAgpState |= ZAN_AGP_ENABLED;
    w->flAgpState |= ZAN_AGP_FINISHED;
    read_agp(&ZanAgpBridge, ZAN_AGP_COMMAND, &w->ulAgpBridgeCommand);
    read_agp(&ZanAgpAdapter, ZAN_AGP_COMMAND, &w->ulAgpAdapterCommand);
    if (w->flAgpState & ZAN_AGP_ENABLED) f.ucTest = 0;
    ZanAgpWriteFlags(b, name, &f, sizeof f);
}

VOID ZanAgpConfigure(PHALBOARD b) {
    PZAN_BOARD_WORDS w = words(b);
    b->ulStatus = 0;
    ZanAgpAdapter.ulKind = ZAN_PCI_BOARD;
    ZanAgpAdapter.ulLocation = reinterpret_cast<ULONG_PTR>(b);
    ZanAgpAdapter.ulId = b->ulChipID;
    ZanAgpAdapter.ulAgpOffset = ZanPciFindAgpCapability(&ZanAgpAdapter);
    if (!(w->flAgpState & ZAN_AGP_CONFIGURED)) {
        w->flAgpState |= ZAN_AGP_CONFIGURED;
        w->flAgpChipCaps = ZanAgpChipCaps(b);
        ZanAgpSetTestMode(b);
        if (!ZanAgpHost.ulKind) {
            ZanPciKernelAccessor(0, 0, 0, &ZanAgpHost);
            ZanAgpFindBridge(&ZanAgpBridge);
            host_workarounds();
        }
        if (host_is(0x1106, 0x0691)) w->flAgpState |= ZAN_AGP_HOST_1106_ADJUSTED | ZAN_AGP_HOST_7D11_ADJUSTED;
        if (host_is(0x1106, 0x0605)) adjust_1106(b, 0xFFFFCCFF, 0xCC40);
        if (host_is(0x1106, 0x0391)) adjust_1106(b, 0xFFFFECFF, 0xEC40);
        if (host_vendor() == 0x1106 || host_vendor() == 0x7D15) w->flAgpState |= ZAN_AGP_HOST_1106_7D15;

        w->ulAgpMode = 0;
        if (bus_mastering_usable(b)) w->flAgpState |= ZAN_AGP_BUS_MASTER;
        bool exempt = host_vendor() == 0x7D11 &&
                      !VideoPortCheckForDeviceExistence(ZanAgpExtension(b), 0x104C, 0xAC22, 0, 0, 0, 0);
        if (!exempt && (w->flAgpChipCaps & 0x100) && (b->flStraps & kStrapMask) == 0x80)
            w->flAgpState &= ~ZAN_AGP_BUS_MASTER;
        if (w->flAgpState & ZAN_AGP_BUS_MASTER) {
            w->ulAgpMode = 1;
            ZanAgpSelectRate(b);
            if (w->flAgpState & ZAN_AGP_ENABLED) w->ulAgpMode = 2;
        }
        if (host_vendor() == 0x1166) w->flAgpState |= ZAN_AGP_HOST_1166;
    }
    ULONG bridge, adapter;
    if (w->ulAgpMode == 2 && read_agp(&ZanAgpBridge, ZAN_AGP_COMMAND, &bridge) &&
        read_agp(&ZanAgpAdapter, ZAN_AGP_COMMAND, &adapter) && (bridge & kRateMask) != (adapter & kRateMask))
        write_agp(&ZanAgpBridge, ZAN_AGP_COMMAND, (bridge & ~kRateMask) | (adapter & kRateMask));
}
