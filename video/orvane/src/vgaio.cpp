// Register access on the relocated VGA block, the bridge pairs and PCI mechanism #1.
#include "orvane/src/orvane.h"

// The port pair holds a single selected index, so nothing else may select another register between
// the two accesses. The same goes for the write and modify forms.
UCHAR VgaReadIndexed(PUCHAR pjIndexPort, UCHAR jIndex) {
    VideoPortWritePortUchar(pjIndexPort, jIndex);
    return VideoPortReadPortUchar(pjIndexPort + 1);
}

VOID VgaWriteIndexed(PUCHAR pjIndexPort, UCHAR jIndex, UCHAR jValue) {
    VideoPortWritePortUchar(pjIndexPort, jIndex);
    VideoPortWritePortUchar(pjIndexPort + 1, jValue);
}

VOID VgaModifyIndexed(PUCHAR pjIndexPort, UCHAR jIndex, UCHAR jMask, UCHAR jBits) {
    VideoPortWritePortUchar(pjIndexPort, jIndex);
    UCHAR v = VideoPortReadPortUchar(pjIndexPort + 1);
    // The mask names the bits to keep and the new bits are ORed in: 0xFF with mask 0x23 and bits
    // 0x04 becomes 0x27. The index is still selected from the read.
    VideoPortWritePortUchar(pjIndexPort + 1, static_cast<UCHAR>((v & jMask) | jBits));
}

// The NUL is copied with the string; a string of n bytes or more is left unterminated.
VOID VgaCopyString(PCHAR pDst, PCSTR pSrc, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
        pDst[i] = pSrc[i];
        if (!pSrc[i]) return;
    }
}

VOID VgaWidenString(PWCHAR pDst, PCSTR pSrc, ULONG n) {
    // Exactly n characters are converted and a NUL does not stop the loop, so the source must have
    // n readable bytes. The cast prevents sign extension: 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (ULONG i = 0; i < n; ++i) pDst[i] = static_cast<UCHAR>(pSrc[i]);
}

VOID VgaMoveBytes(PVOID pDst, const VOID* pSrc, ULONG n) {
    auto* d = static_cast<PUCHAR>(pDst);
    auto* s = static_cast<const UCHAR*>(pSrc);
    // The copy runs upwards, so overlapping ranges come out right only when the destination lies
    // below the source.
    for (ULONG i = 0; i < n; ++i) d[i] = s[i];
}

// pjIoBase stands for port 0x3B0, which is R + 0x30.
PUCHAR VgaPort(PHW_DEVICE_EXTENSION hwde, ULONG offset) { return hwde->pjIoBase - IO_VGA + offset; }

UCHAR SeqRead(PHW_DEVICE_EXTENSION hwde, UCHAR index) { return VgaReadIndexed(VgaPort(hwde, IO_SEQ), index); }
VOID SeqWrite(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR value) { VgaWriteIndexed(VgaPort(hwde, IO_SEQ), index, value); }
VOID SeqModify(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR mask, UCHAR bits) {
    VgaModifyIndexed(VgaPort(hwde, IO_SEQ), index, mask, bits);
}
UCHAR CrtcRead(PHW_DEVICE_EXTENSION hwde, UCHAR index) { return VgaReadIndexed(VgaPort(hwde, IO_CRTC), index); }
VOID CrtcWrite(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR value) {
    VgaWriteIndexed(VgaPort(hwde, IO_CRTC), index, value);
}
VOID CrtcModify(PHW_DEVICE_EXTENSION hwde, UCHAR index, UCHAR mask, UCHAR bits) {
    VgaModifyIndexed(VgaPort(hwde, IO_CRTC), index, mask, bits);
}
// The pair is the offset of the index port within the block; its data port is the next one.
UCHAR BridgeRead(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index) { return VgaReadIndexed(VgaPort(hwde, pair), index); }
VOID BridgeWrite(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index, UCHAR value) {
    VgaWriteIndexed(VgaPort(hwde, pair), index, value);
}
VOID BridgeModify(PHW_DEVICE_EXTENSION hwde, ULONG pair, UCHAR index, UCHAR mask, UCHAR bits) {
    VgaModifyIndexed(VgaPort(hwde, pair), index, mask, bits);
}

VOID VgaUnlockExtended(PHW_DEVICE_EXTENSION hwde) { SeqWrite(hwde, 0x05, 0x86); }

VOID VgaWaitWhile(PUCHAR port, UCHAR bit, BOOLEAN set) {
    // Gives up after 100000 reads, so a stuck bit can't hang the machine. The caller isn't told
    // whether the bit changed or the count ran out.
    for (ULONG i = 0; i < 100000 && ((VideoPortReadPortUchar(port) & bit) != 0) == (set != 0); ++i) {}
}

ULONG PciMechanism1Read(ULONG address) {
    // The address goes to the configuration address port and the data port then shows that
    // register. The caller supplies the enable bit 31: bus 0, device 1, register 0 is 0x80000800.
    // Nothing may write the address port in between.
    VideoPortWritePortUlong(reinterpret_cast<PULONG>(0xCF8), address);
    return VideoPortReadPortUlong(reinterpret_cast<PULONG>(0xCFC));
}

bool IsEarlyBios(const HW_DEVICE_EXTENSION* e) {
    // Compares four separate characters, as the version field need not end in a NUL.
    return IsIntegrated(e) && e->achBiosVersion[0] == '1' && e->achBiosVersion[1] == '.' &&
           e->achBiosVersion[2] == '0' && e->achBiosVersion[3] == '1';
}
