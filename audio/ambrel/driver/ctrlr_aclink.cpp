// The AC-link: cold and warm reset, the codec access semaphore and codec register access.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

// Brings the AC-link out of reset and gives access to codec registers across it. ResetAcLink
// starts a cold or warm reset only when the link needs one, then polls for the requested codec's
// ready bit. ReadBMCodec and WriteBMCodec depend on the two ready flags, which Init and
// PowerChangeState maintain, and take the codec semaphore before each port access. These methods
// can sleep or busy-wait, and they belong in pageable context.
static const char STR_MODULENAME[] = "ZEB ctrlr: ";
static const char STR_FILENAME[] = "ctrlr";

namespace {
// PcGetTimeInterval counts in 100 ns units, so 10,000,000 of them make a second and 10,000 a
// millisecond.
constexpr ULONGLONG kOneSecond = 10000000;  // 100 ns units
constexpr LONGLONG kOneMillisecond = 10000;
constexpr int kSemaphoreRetries = 101;
}  // namespace

NTSTATUS CController::ResetAcLink(ULONG ulReadyBit) {
    PAGED_CODE();
    ULONG ulControl = 0;
    NTSTATUS ntStatus = ReadBMCtrl(GLOB_CNT, &ulControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Check for AC_RST# line failed!");
        return ntStatus;
    }

    // A clear bit means the link is held in cold reset. Setting it releases the link, and the same
    // write turns the link-off bit and the 4- and 6-channel modes off.
    if (!(ulControl & GLOB_CNT_COLD)) {
        DOUT(DBG_INIT, ("Raising AC_RST# line."));
        ulControl = (ulControl | GLOB_CNT_COLD) & ~(GLOB_CNT_ACLOFF | GLOB_CNT_PCM4 | GLOB_CNT_PCM6);
        ntStatus = WriteBMCtrl(GLOB_CNT, ulControl);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to raise the AC_RST# line!");
            return ntStatus;
        }
    } else {
        ULONG ulStatus = 0;
        ntStatus = ReadBMCtrl(GLOB_STA, &ulStatus);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Check for AC_RST# line failed!");
            return ntStatus;
        }
        // Tests both ready bits, not just the requested one. If either codec is up the link is
        // running, so waiting for the second codec does not reset the link under the first.
        if (!(ulStatus & (PRIMARY_CODEC_READY | SECONDARY_CODEC_READY))) {
            // The link is switched on by a write of its own before the warm reset is requested.
            if (ulControl & GLOB_CNT_ACLOFF) {
                ulControl &= ~GLOB_CNT_ACLOFF;
                ntStatus = WriteBMCtrl(GLOB_CNT, ulControl);
                if (!NT_SUCCESS(ntStatus)) {
                    DERR("Failed to clear the ACL_OFF bit!");
                    return ntStatus;
                }
            }
            ntStatus = WriteBMCtrl(GLOB_CNT, (ULONG)(ulControl | GLOB_CNT_WARM));
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to trigger warm reset!");
                return ntStatus;
            }
        }
    }

    // Passing 0 yields the current time; passing that start value later yields the time elapsed
    // since.
    ULONGLONG ullStart = PcGetTimeInterval(0);
    BOOL bReady = FALSE;
    // The status is read at least once, so a codec that is already ready returns without any
    // delay.
    do {
        ULONG ulStatus = 0;
        ntStatus = ReadBMCtrl(GLOB_STA, &ulStatus);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Read to check ready bit failed!");
            return ntStatus;
        }
        if (ulStatus & ulReadyBit) {
            bReady = TRUE;
            break;
        }
        LARGE_INTEGER delay;
        // A negative due time is relative to now; a positive one would be taken as an absolute
        // time.
        delay.QuadPart = -kOneMillisecond;
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
    } while (PcGetTimeInterval(ullStart) < kOneSecond);

    ULONGLONG ullElapsed = PcGetTimeInterval(ullStart);
    // Turns the ready bit into the codec's line number: 0x100 gives 1 - 1 = 0 and 0x200 gives 2 -
    // 1 = 1.
    unsigned sdi = (unsigned)((ulReadyBit >> 8) - 1);
    if (!bReady) {
        DOUT(DBG_INIT, ("Codec on SDI%x timed out. Ok if codec not present.", sdi));
        // An absent codec ends here after about a second. PowerChangeState turns this status into
        // a FALSE ready flag.
        return STATUS_IO_TIMEOUT;
    }
    DOUT(DBG_INIT, ("Codec on SDI%x took %d ms to become ready.", sdi, (int)(ullElapsed / 10000)));
    return STATUS_SUCCESS;
}

// Polls CAS until its busy bit reads clear. After the first read come up to 101 retries with a 20
// microsecond stall before each, roughly 2 ms in total, before STATUS_IO_TIMEOUT. The stall
// occupies the processor, which is why the limit is short.
NTSTATUS CController::AcquireCodecSemaphore() {
    PAGED_CODE();
    UCHAR bSemaphore = 0;
    NTSTATUS ntStatus = ReadBMCtrl(CAS, &bSemaphore);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Read for semaphore failed!");
        return ntStatus;
    }
    int tries = 0;
    while (bSemaphore & CAS_BUSY) {
        if (tries == kSemaphoreRetries) {
            DERR("Timeout while trying to acquire the codec semaphore!");
            return STATUS_IO_TIMEOUT;
        }
        KeStallExecutionProcessor(20);
        ++tries;
        ntStatus = ReadBMCtrl(CAS, &bSemaphore);
        if (!NT_SUCCESS(ntStatus)) {
            DOUT(DBG_ERR, ("Read for semaphore failed on try #%d!", tries));
            return ntStatus;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS CController::ReadBMCodec(ULONG ulRegister, PUSHORT pValue) {
    PAGED_CODE();
    ASSERT(pValue);
    // One ready codec is enough to pass. On this return and on a semaphore failure *pValue is left
    // untouched.
    if (!m_bPrimaryReady && !m_bSecondaryReady) return STATUS_UNSUCCESSFUL;
    NTSTATUS ntStatus = AcquireCodecSemaphore();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to aquire the semaphore!");
        return ntStatus;
    }
    // ulRegister is an index of 16-bit registers, not a byte offset: index 0x13 lies at codec base
    // + 0x26.
    ULONG ulPort = m_ulCodecBase + 2 * ulRegister;
    *pValue = READ_PORT_USHORT(reinterpret_cast<PUSHORT>(ulPort));
    ULONG ulStatus = 0;
    ntStatus = ReadBMCtrl(GLOB_STA, &ulStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Check status failed!");
        return ntStatus;
    }
    if (m_pIce) ++m_pIce->HardwareStatistics.CodecRead;
    DOUT(DBG_CODECREGS, ("ReadBMCodec read 0x%04x from register 0x%04x.", (unsigned)*pValue, (unsigned)ulPort));
    return STATUS_SUCCESS;
}

NTSTATUS CController::WriteBMCodec(ULONG ulRegister, USHORT wValue) {
    PAGED_CODE();
    if (!m_bPrimaryReady && !m_bSecondaryReady) return STATUS_UNSUCCESSFUL;
    NTSTATUS ntStatus = AcquireCodecSemaphore();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to acquire the semaphore!");
        return ntStatus;
    }
    ULONG ulPort = m_ulCodecBase + 2 * ulRegister;
    WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(ulPort), wValue);
    if (m_pIce) ++m_pIce->HardwareStatistics.CodecWrite;
    DOUT(DBG_CODECREGS, ("WriteBMCodec wrote 0x%04x to register 0x%04x.", (unsigned)wValue, (unsigned)ulPort));
    return STATUS_SUCCESS;
}

// Lets a caller make the same test as the codec accessors without touching a port.
NTSTATUS CController::CheckCodecReady() {
    PAGED_CODE();
    if (!m_bPrimaryReady && !m_bSecondaryReady) {
        DebugLogWrite(0xEE, 0, 0xCC, 0x447);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}
