// The PM4 command ring of a display controller: packet formats, reservation, commit, idle, wrap and
// time stamps, and the command processor's start-up and mode switch.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/ring.h"

#include <climits>

#define PM4_TYPE2 0x80000000u
#define PM4_NOP(cWords) (0xC0001000u | ((cWords) - 2) << 16)  // a no-op covering cWords in all
#define PM4_HEADER3(op, cBody) (0xC0000000u | ((cBody) - 1) << 16 | (op) << 8)

#define REG_READ_INDEX 0x710
#define REG_WRITE_INDEX 0x714
#define REG_ENGINE_STATUS 0xE40
#define REG_RETIRED_LOW 0x15E0
#define REG_RETIRED_HIGH 0x15E4
#define REG_CONSUMED_LOW 0x15E8
#define REG_CONSUMED_HIGH 0x15EC
#define ENGINE_BUSY 0x80000000u

#define PM4_MARGIN 7  // dwords every reservation keeps free beyond its packets

// How long a wait gives the chip before it counts as not answering.
constexpr LONGLONG kChipAnswerMs = 1000;

// Polls until `bReady` holds; a chip that has not answered within kChipAnswerMs on the performance
// counter fails the check `pszStuck`, and the caller goes on as after any failed check.
template <typename F>
inline VOID vPollChip(PCSTR pszStuck, F bReady) {
    LONGLONG liFrequency = 0, liStart = 0, liNow = 0;
    EngQueryPerformanceFrequency(&liFrequency);
    EngQueryPerformanceCounter(&liStart);
    LONGLONG liLimit = liFrequency > 0 ? liFrequency * kChipAnswerMs / 1000 : LLONG_MAX;  // no rate: no limit
    while (!bReady()) {
        EngQueryPerformanceCounter(&liNow);
        if (liNow - liStart > liLimit) {
            CDX_ASSERT(FALSE, pszStuck);
            return;
        }
    }
}

BOOL AllocatePM4Ring(PDEV* ppdev);
VOID FreePM4Ring(PDEV* ppdev);
ULONG* PM4_RESERVE(HWCONTEXT* pHw, LONG n);
VOID PM4_COMMIT(HWCONTEXT* pHw, ULONG* p, ULONG ulOwner);
VOID PM4_IDLE(HWCONTEXT* pHw);
VOID vPM4WaitForRingSpace(HWCONTEXT* pHw, LONG n);
// The stamp packets: a retire packet (five words) waits for idle before the chip stores the stamp in
// 0x15E0/0x15E4; a consume packet (three words) stores it in 0x15E8/0x15EC as soon as it is read.
ULONG* pulRetirePacket(ULONG* p, ULONGLONG liStamp);
ULONG* pulConsumePacket(ULONG* p, ULONGLONG liStamp);
// The six words of the idle sequence that follow the drain.
extern const ULONG gaulPM4IdleWords[6];
VOID vWaitForEngineIdle(HWCONTEXT* pHw);

BOOL bEnablePM4(HWCONTEXT* pHw);
VOID vAssertPM4(HWCONTEXT* pHw, BOOL bEnable);
VOID PM4LoadMicroCode(HWCONTEXT* pHw);
VOID vSetIndirectPacketWords(PDEV* ppdev);
VOID vDisablePM4(HWCONTEXT* pHw);

// The command processor's microcode: 256 entries, each stored low word first.
struct PM4MICROCODE {
    ULONG aul[256][2];
};
extern const PM4MICROCODE gPM4MicroCode;

