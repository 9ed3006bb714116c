// The command FIFO: room for command words, the idle waits, the busy query and the 2D destination
// state every GDI call starts from.
#pragma once

#include "jorvak/core/pdev.h"
#include "nt/hal.h"

#define FIFO_DRAIN 32927        // the most a reservation asks for: waits until the FIFO is empty
#define FIFO_POLLED_LIMIT 0x80A0
#define FIFO_SHADOW_LIMIT 0x7220
#define FIFO_EVENT_WAIT 8192     // longer reservations offer the wait to the miniport
#define ENGINE_IDLE 0x5E0000
#define FIFO_CMD_REGISTERS(n, r) (0x96000000u | (n) << 16 | (r))
#define FIFO_CMD_TAG(tag) (0x98000000u + (tag))
#define FIFO_CMD_WAIT_UNITS 0xC0000000u  // | unit mask << 16
#define FIFO_CMD_WAIT_IDLE 0xC0F70000u
#define FIFO_CMD_WAIT_2D 0xC0F60000u
#define REG_STATUS 0x48C00

VOID vFifoReserve(PDEV* ppdev, ULONG n);
VOID vFifoReservePolled(PDEV* ppdev, ULONG n);
VOID vWaitForIdle(PDEV* ppdev);
VOID vWaitForIdleStatus(PDEV* ppdev);
BOOL bEngineBusy(PDEV* ppdev);
// A word the chip copies into its status shadow (0 the status, 2 the scan line), read once the engine
// has passed a tag; without the shadow, straight from its register.
ULONG ulChipWord(PDEV* ppdev, ULONG iShadow, ULONG ulRegister);
#define REG_SCAN_LINE 0x48C08
VOID vRestore2DState(PDEV* ppdev);

// One command word at the window's first address, or at word `i` of the window.
inline VOID vFifoWrite(PDEV* ppdev, ULONG ulWord, ULONG i = 0) { WRITE_REGISTER_ULONG(ppdev->pjFifo + i, ulWord); }
