// Finding the PInS board-information block in the video BIOS, with the fall-backs of a second
// head and of the registry backup. Every read of the ROM stays inside its 64 KB window.
#include <cstring>

#include "hollin/hal/src/internal.h"
#include "nt/hal.h"

using namespace hal;

namespace {

constexpr ULONG kRomWindow = 0x10000;
constexpr ULONG kPInSSignature = 0x412E;
constexpr ULONG kOldLayoutPointer = 0x7FFC;

// The ROM through the frame-buffer window (base nullptr) or through a mapping of its own.
struct Rom {
    PHALBOARD b;
    PUCHAR base;

    UCHAR byte(ULONG offset) const {
        if (offset >= kRomWindow) {
            return 0;
        }
        if (base) {
            return READ_REGISTER_UCHAR(base + offset);
        }
        UCHAR v = 0;
        os(b)->OSReadFrameBufferByte(b, offset, &v);
        return v;
    }
    ULONG word(ULONG offset) const { return byte(offset) | byte(offset + 1) << 8; }
    ULONG dword(ULONG offset) const { return word(offset) | word(offset + 2) << 16; }
};

// The first block with the signature, a length of at most 128 and a zero byte sum; else the
// 64-byte block of the oldest layout. The copy reaches `pins` only when valid. The dword at each
// offset is the one before moved on by the next byte: each ROM byte is read once, not four times.
bool find_pins(const Rom& rom, PUCHAR pins) {
    UCHAR block[128];
    ULONG d = 0;
    for (ULONG offset = 0; offset + 4 <= kRomWindow && !HALIsErrorHeld(rom.b->ulStatus); ++offset) {
        d = offset == 0 ? rom.dword(0) : d >> 8 | static_cast<ULONG>(rom.byte(offset + 3)) << 24;
        ULONG length = (d >> 16) & 0xFF;
        if ((d & 0xFFFF) != kPInSSignature || length > 128 || offset + length > kRomWindow) {
            continue;
        }
        UCHAR sum = 0;
        for (ULONG i = 0; i < length; ++i) {
            block[i] = rom.byte(offset + i);
            sum = static_cast<UCHAR>(sum + block[i]);
        }
        if (sum == 0) {
            memcpy(pins, block, length);
            return true;
        }
    }
    ULONG old = rom.word(kOldLayoutPointer);
    if (old + 64 <= kRomWindow && rom.byte(old) == 64) {
        for (ULONG i = 0; i < 64; ++i) {
            pins[i] = rom.byte(old + i);
        }
        return true;
    }
    return false;
}

bool has_header(const Rom& rom) { return rom.byte(0) == 0x55 && rom.byte(1) == 0xAA; }

// (code revision low byte << 12) | high byte, from the PCI data structure; else ROM byte 5 << 12.
bool bios_version(const Rom& rom, PULONG version) {
    ULONG pcir = rom.word(0x18);
    if (!has_header(rom) || rom.dword(pcir) != 0x52494350) {  // "PCIR"
        return false;
    }
    ULONG rev = rom.word(pcir + 0x12);
    *version = (rev & 0xFF) << 12 | rev >> 8;
    if (*version == 0) {
        *version = static_cast<ULONG>(rom.byte(5)) << 12;
    }
    return true;
}

// Bit 8 of the output mode marks a TV-output BIOS: " IBM" at 29 and "TVO" six bytes after "(V".
void read_output_mode(const Rom& rom) {
    PHALBOARD b = rom.b;
    UCHAR mode = rom.byte(0x7FF1);
    b->ulBiosOutputMode = b->ulBiosOutputMode == 0xFF ? 0 : mode;
    if (rom.dword(29) != 0x4D424920) {  // " IBM"
        return;
    }
    for (ULONG offset = 29; offset < 128; ++offset) {
        ULONG d = rom.dword(offset);
        if ((d & 0xFF) == 0) {
            break;
        }
        if ((d & 0xFFFF) == 0x5628) {  // "(V"
            if ((rom.dword(offset + 6) & 0xFFFFFF) == 0x4F5654) {  // "TVO"
                b->ulBiosOutputMode |= 0x100;
            }
            break;
        }
    }
}

bool backup_valid(const UCHAR* pins) {
    ULONG length = pins[2];
    if ((pins[0] | pins[1] << 8) != kPInSSignature || length > 128) {
        return false;
    }
    UCHAR sum = 0;
    for (ULONG i = 0; i < length; ++i) {
        sum = static_cast<UCHAR>(sum + pins[i]);
    }
    return sum == 0;
}

// Reads the registry backup when it was taken from this very adapter.
void read_backup(PHALBOARD b, PHALOSHOST h, PUCHAR pins, PULONG version) {
    if (!h->pfnReadBinary) {
        report(b, 0x90017160);
        return;
    }
    UCHAR stored[128];
    ULONG id = 0;
    if (!h->pfnReadBinary(h->pContext, u"Zan.PinsBackup", stored, sizeof stored) ||
        !h->pfnReadBinary(h->pContext, u"Zan.OnBoardId", &id, sizeof id) ||
        id != (h->ulBusNumber << 16 | (h->ulSlotNumber & 0xFFFF))) {
        return;
    }
    b->ulStatus = 0;
    if (!backup_valid(stored)) {
        report(b, 0x90017160);
        return;
    }
    memcpy(pins, stored, sizeof stored);
    ULONG v = 0;
    if (h->pfnReadBinary(h->pContext, u"Zan.BiosVerBackup", &v, sizeof v)) {
        *version = v;
    }
}

}  // namespace

ULONG HALReadPInS(PHALBOARD b, PULONG pBiosVersion) {
    HAL_GUARD(b);
    ULONG option = pci_rd(b, 0x40);
    pci_wd(b, 0x40, option | 0x40000000);
    ULONG romBase = pci_rd(b, 0x30);
    pci_wd(b, 0x30, b->ulFbApertureAddr | 1);

    Rom rom{b, nullptr};
    bool found = false;
    if (rom.word(0) == 0xAA55) {
        found = find_pins(rom, b->PInS);
        bios_version(rom, pBiosVersion);
        read_output_mode(rom);
    }

    pci_wd(b, 0x30, romBase);
    pci_wd(b, 0x40, option);
    if (!found) {
        os(b)->OSReadPInSWithBackup(b, b->PInS, pBiosVersion);
        b->flStraps |= HAL_STRAP_PINS_NOT_FROM_ROM;
    }
    return b->ulStatus;
}

ULONG OSReadPInSWithBackup(PHALBOARD b, PUCHAR pins, PULONG pBiosVersion) {
    HAL_GUARD(b);
    PHALOSHOST h = b->pOSHost;
    ULONG version = 0xFFFFFFFF;
    PUCHAR image = nullptr;
    bool legacy = false;
    bool found = false;  // a block taken from the image
    bool romEnabled = false;
    ULONG option = 0, romReg = 0;

    if ((h->ulAdapterFlags & HAL_ADAPTER_SECONDARY_MASK) == 0) {
        if (h->ulRomBar) {
            image = h->pfnMapPhysical(h->pContext, h->ulRomBar, kRomWindow);
            if (image) {
                option = pci_rd(b, 0x40);
                pci_wd(b, 0x40, option | 0x40000000);
                romReg = pci_rd(b, 0x30);
                pci_wd(b, 0x30, h->ulRomBar | 1);
                romEnabled = true;
                if (READ_REGISTER_UCHAR(image) != 0x55 || READ_REGISTER_UCHAR(image + 1) != 0xAA) {
                    h->pfnUnmapPhysical(h->pContext, image);
                    image = nullptr;
                }
            }
        }
        if (!image && h->bVgaEnabled) {
            image = h->pfnMapPhysical(h->pContext, 0xC0000, kRomWindow);
            if (image && (READ_REGISTER_UCHAR(image) != 0x55 || READ_REGISTER_UCHAR(image + 1) != 0xAA)) {
                h->pfnUnmapPhysical(h->pContext, image);
                image = nullptr;
            }
            legacy = image != nullptr;
        }
        if (!image) {
            report(b, 0x90017170);
        }
    }

    PHALBOARD first = h->bSecondHead && h->pfnFindFirstHead ? h->pfnFindFirstHead(h->pContext) : nullptr;
    if (first) {
        memcpy(pins, first->PInS, sizeof first->PInS);
        version = first->ulBiosVersion;
    } else if (!image) {
        read_backup(b, h, pins, &version);
    } else {
        found = find_pins(Rom{b, image}, pins);
        if (!found) {
            report(b, 0x90017160);
        }
    }

    if (!first) {
        if (HALIsErrorHeld(b->ulStatus)) {
            if (version == 0xFFFFFFFF) {
                version = 0;
            }
        } else if (image) {
            if (!bios_version(Rom{b, image}, &version)) {
                report(b, 0x90017170);
            }
        } else if (version == 0xFFFFFFFF) {
            version = 0;
        }
        // A block from the shadowed image is kept even when its version could not be read.
        if (legacy && found && h->pfnWriteBinary) {
            ULONG id = h->ulBusNumber << 16 | (h->ulSlotNumber & 0xFFFF);
            h->pfnWriteBinary(h->pContext, u"Zan.PinsBackup", pins, 128);
            h->pfnWriteBinary(h->pContext, u"Zan.BiosVerBackup", &version, sizeof version);
            h->pfnWriteBinary(h->pContext, u"Zan.OnBoardId", &id, sizeof id);
        }
    }

    if (romEnabled) {
        pci_wd(b, 0x30, romReg);
        pci_wd(b, 0x40, option);
    }
    if (image) {
        h->pfnUnmapPhysical(h->pContext, image);
    }
    *pBiosVersion = version;
    return b->ulStatus;
}
