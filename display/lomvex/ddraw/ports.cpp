// The index/data pairs DirectDraw programs: sequencer, CRT controller, overlay and video bridge, each
// with its read-modify-write; values of the registry read through the miniport; and the performance
// counter.
#include <cstring>

#include "lomvex/ddraw/dd.h"

namespace {
// Gives the overlay code named access to four index/data register pairs, reads single registry
// values through the miniport and wraps the performance counter. Sequencer and CRT controller
// ports are offsets from ulIoBase, overlay and bridge ports from ulVgaIoBase. The masked writes go
// through jModify.
constexpr ULONG kSeq = 0x14, kCrtc = 0x24;  // from ulIoBase
constexpr ULONG kVideo = 0x02, kBridge = 0x04;  // from ulVgaIoBase
constexpr ULONG kRegistryIn = 92, kRegistryOut = 8;

// Value bits outside the mask are dropped: 0xA5 with value 0x0F and mask 0x3C becomes 0x81 | 0x0C
// = 0x8D. The byte written is returned.
UCHAR jModify(ULONG port, UCHAR index, UCHAR value, UCHAR mask) {
    UCHAR v = static_cast<UCHAR>((jReadIndexedReg(port, index) & ~mask) | (value & mask));
    vWriteIndexedReg(port, index, v);
    return v;
}
}  // namespace

UCHAR jSeqRead(PDEV* ppdev, UCHAR index) { return jReadIndexedReg(ppdev->ulIoBase + kSeq, index); }
VOID vSeqWrite(PDEV* ppdev, UCHAR index, UCHAR value) { vWriteIndexedReg(ppdev->ulIoBase + kSeq, index, value); }
UCHAR jModifySeqReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask) {
    return jModify(ppdev->ulIoBase + kSeq, index, value, mask);
}
UCHAR jCrtcRead(PDEV* ppdev, UCHAR index) { return jReadIndexedReg(ppdev->ulIoBase + kCrtc, index); }
VOID vModifyCrtcReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask) {
    jModify(ppdev->ulIoBase + kCrtc, index, value, mask);
}
UCHAR jVideoRead(PDEV* ppdev, UCHAR index) { return jReadIndexedReg(ppdev->ulVgaIoBase + kVideo, index); }
VOID vVideoWrite(PDEV* ppdev, UCHAR index, UCHAR value) { vWriteIndexedReg(ppdev->ulVgaIoBase + kVideo, index, value); }
VOID vModifyVideoReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask) {
    jModify(ppdev->ulVgaIoBase + kVideo, index, value, mask);
}
UCHAR jBridgeRead(PDEV* ppdev, UCHAR index) { return jReadIndexedReg(ppdev->ulVgaIoBase + kBridge, index); }
VOID vBridgeWrite(PDEV* ppdev, UCHAR index, UCHAR value) { vWriteIndexedReg(ppdev->ulVgaIoBase + kBridge, index, value); }
VOID vModifyBridgeReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask) {
    jModify(ppdev->ulVgaIoBase + kBridge, index, value, mask);
}

// One DWORD from the registry through the miniport; FALSE when the request fails or memory is short.
BOOL bReadRegistry(PDEV* ppdev, const char* pszName, ULONG* pul, BOOL* pbNoMemory) {
    // The caller must clear *pbNoMemory beforehand, since it is only ever set here. *pul is
    // written on success alone.
    auto* pjIn = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, kRegistryIn, 0));
    auto* pjOut = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, kRegistryOut, 0));
    BOOL b = FALSE;
    if (!pjIn || !pjOut) {
        *pbNoMemory = TRUE;
    } else {
        ULONG head[3] = {TOVESC_RWREGISTRY, 0, 0};
        std::memcpy(pjIn, head, sizeof head);
        // Each character becomes two bytes with a zero high byte. The bound admits 39 characters
        // and leaves the last two bytes of the zeroed buffer as the terminator.
        for (ULONG i = 0; pszName[i] && 12 + 2 * i + 2 < kRegistryIn; ++i) pjIn[12 + 2 * i] = static_cast<BYTE>(pszName[i]);
        DWORD cj = 0;
        if (EngDeviceIoControl(ppdev->hDriver, IOCTL_VIDEO_VB_CONTROL, pjIn, kRegistryIn, pjOut, kRegistryOut, &cj) ==
            NO_ERROR) {
            // The value is the second DWORD of the reply.
            std::memcpy(pul, pjOut + 4, 4);
            b = TRUE;
        }
    }
    // Either allocation may have failed alone, so each is released separately.
    if (pjIn) EngFreeMem(pjIn);
    if (pjOut) EngFreeMem(pjOut);
    return b;
}

// A failed read and a stored 0 look the same to the caller.
ULONG ulReadMiniportRegistry(PDEV* ppdev, const char* pszName) {
    ULONG ul = 0;
    BOOL bNoMemory = FALSE;
    return bReadRegistry(ppdev, pszName, &ul, &bNoMemory) ? ul : 0;
}

LONGLONG llNow() {
    LONGLONG ll = 0;
    EngQueryPerformanceCounter(&ll);
    return ll;
}

// Ticks per second: at 3000000, the 40 ms limit in ulSetFieldAddress is 120000 ticks of llNow.
LONGLONG llFrequency() {
    LONGLONG ll = 0;
    EngQueryPerformanceFrequency(&ll);
    return ll;
}
