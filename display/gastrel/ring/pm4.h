// The PM4 command ring of a display controller: reservation, submission, the wait for space with the
// wrap, synchronisation, the switch between ring and register mode, the microcode and the engine reset.
#pragma once

#include "gastrel/core/pdev.h"
#include "sharedcore/ring.h"

#include <climits>

#define PM4_TYPE2 0x80000000u
#define PM4_NOP(cWords) (0xC0001000u | ((cWords) - 2) << 16)  // a no-op of cWords in all
#define PM4_TIMESTAMP 0x402BCD78u                             // type 1: registers 0x15E0 and 0x15E4
#define PM4_RING_START 64                                      // dwords 0-63 hold fillers

#define REG_READ_PTR 0x710
#define REG_WRITE_PTR 0x714
#define REG_CP_STATUS 0x7B8
#define REG_MICROCODE_ADDR 0x7D4
#define REG_MICROCODE_HIGH 0x7DC
#define REG_MICROCODE_LOW 0x7E0
#define REG_STAMP_LOW 0x15E0
#define REG_STAMP_HIGH 0x15E4
#define CP_BUSY 0x80000000u

#define PM4_TAIL_ROOM 70  // dwords kept at the ring's tail for the stamp and the filler header

// Register access of a controller; made only while its registers are mapped.
inline ULONG ulReadRegister(HWCONTEXT* pHw, ULONG ulOffset) {
    if (!(pHw->flHw & HW_MAPPED)) {
        vDebugPrint(DL_FAIL, "PM4 not enabled!");
        return 0;
    }
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pHw->pjMMIO + ulOffset));
}
inline VOID vWriteRegister(HWCONTEXT* pHw, ULONG ulOffset, ULONG ulValue) {
    if (!(pHw->flHw & HW_MAPPED)) {
        vDebugPrint(DL_FAIL, "PM4 not enabled!");
        return;
    }
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pHw->pjMMIO + ulOffset), ulValue);
}

// How long a wait gives the chip before it counts as not answering.
constexpr LONGLONG kChipAnswerMs = 1000;

// Polls until `bReady` holds; a chip that has not answered within kChipAnswerMs on the performance
// counter fails the check `pszStuck`, and the caller goes on as after any failed check.
template <typename F>
VOID vPollChip(PCSTR pszStuck, F bReady) {
    LONGLONG liFrequency = 0, liStart = 0, liNow = 0;
    EngQueryPerformanceFrequency(&liFrequency);
    EngQueryPerformanceCounter(&liStart);
    LONGLONG liLimit = liFrequency > 0 ? liFrequency * kChipAnswerMs / 1000 : LLONG_MAX;
    while (!bReady()) {
        EngQueryPerformanceCounter(&liNow);
        if (liNow - liStart > liLimit) {
            vDebugPrint(DL_FAIL, "%s", pszStuck);
            return;
        }
    }
}

BOOL AllocatePM4Ring(PDEV* ppdev);
VOID FreePM4Ring(PDEV* ppdev);

// TRUE when a reservation of n dwords fits the ring behind its fillers, with its tail room and padding.
BOOL bPM4RingHolds(HWCONTEXT* pHw, LONG n);
ULONG* pulPM4Reserve(HWCONTEXT* pHw, LONG n);
VOID vPM4Submit(HWCONTEXT* pHw, ULONG* p);
VOID vPM4Queue(HWCONTEXT* pHw, ULONG* p);
VOID vPM4Synchronize(HWCONTEXT* pHw);
VOID vPM4WaitForRingSpace(HWCONTEXT* pHw, LONG n);

BOOL bEnablePM4(HWCONTEXT* pHw);
VOID vAssertPM4(HWCONTEXT* pHw, BOOL bEnable);
VOID vDisablePM4(HWCONTEXT* pHw);
VOID PM4LoadMicroCode(HWCONTEXT* pHw);
VOID vResetAndInitializeGUI(HWCONTEXT* pHw);

// The command processor's firmware: 256 entries, the first word to 0x7E0, the second to 0x7DC.
extern const ULONG gaulPM4MicroCode[256][2];
