// The hardware-interface-port command: three data words and a command word, under a spin lock held
// for the whole exchange.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/adpthw.h"

// Sends one command at a time to the chip and collects its answer. The call waits for the busy bit
// in port 0x5C to clear, puts the arguments in the Hip fields and lets HipExecute move them to the
// ports. Those fields are shared, so the lock stays held until the answer has been copied out.
ULONG CAdapterCommon::HipCommand(USHORT command, USHORT flags, USHORT* p1, USHORT* p2, USHORT* p3) {
    KeAcquireSpinLock(&HipLock, &HipOldIrql);
    ASSERT(hipLockHeld == FALSE);
    hipLockHeld = TRUE;
    ULONG result = 0;
    if (WaitNotBusy(0x5C)) {
        HipWords[0] = *p1;
        HipWords[1] = *p2;
        HipWords[2] = *p3;
        HipCommandWord = command;
        HipFlags = flags;
        result = HipExecute();
        if (result == 1) {
            *p1 = HipWords[0];
            *p2 = HipWords[1];
            *p3 = HipWords[2];
        }
    }
    ASSERT(hipLockHeld == TRUE);
    hipLockHeld = FALSE;
    KeReleaseSpinLock(&HipLock, HipOldIrql);
    return result;
}

ULONG CAdapterCommon::HipExecute() {
    WritePort16(0x50, HipWords[0]);
    WritePort16(0x54, HipWords[1]);
    WritePort16(0x58, HipWords[2]);
    // Bit 15 is the busy bit WaitNotBusy polls, and this write comes after the data words so that
    // they are in place: command 0x0012 goes out as 0x8012.
    WritePort16(0x5C, HipCommandWord | 0x8000);
    // Without flag 1 the end is not awaited here; the next HipCommand waits for it before touching
    // the data ports.
    if (!(HipFlags & 1)) return HardwareTimeout ? 0 : 1;
    if (WaitNotBusy(0x5C)) {
        HipWords[0] = ReadPort16(0x50);
        HipWords[1] = ReadPort16(0x54);
        HipWords[2] = ReadPort16(0x58);
    }
    return HardwareTimeout ? 0 : 1;
}
