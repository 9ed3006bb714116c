// The index/data pairs DirectDraw programs: sequencer, CRT controller, overlay and video bridge, each
// with its read-modify-write; and the performance counter.
#include "lomvex/ddraw/dd.h"

namespace {
constexpr ULONG kSeq = 0x14, kCrtc = 0x24;  // from ulIoBase
constexpr ULONG kVideo = 0x02, kBridge = 0x04;  // from ulVgaIoBase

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

LONGLONG llNow() {
    LONGLONG ll = 0;
    EngQueryPerformanceCounter(&ll);
    return ll;
}

LONGLONG llFrequency() {
    LONGLONG ll = 0;
    EngQueryPerformanceFrequency(&ll);
    return ll;
}
