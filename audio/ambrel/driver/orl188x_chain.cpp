// The OR188x chain: finding the codecs that share the primary position and setting their register
// mapping and chain control, and the AC-link bit clock with the rate correction it needs.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/orl188x.h"
#include "ambrel/driver/sprcodec.h"

static const char STR_MODULENAME[] = "ZEB ORL188x: ";
static const char STR_FILENAME[] = "orl188x";

namespace {

constexpr USHORT kMasks[3] = {REGM0, REGM2, REGM1};  // probe order: primary, surround, center/LFE
constexpr USHORT kId1c = 2, kSerialDataEarly = 4;

constexpr ULONG kClockMult = 12288, kClockDiv = 14318;
// Rates and their register values on the 14.318 MHz clock: floor(rate * 12.288 / 14.31818).
constexpr struct {
    USHORT rate, value;
} kRateTable[] = {{8000, 6865},   {11025, 9461},  {12000, 10298}, {16000, 13731}, {22050, 18923},
                  {24000, 20597}, {32000, 27462}, {44100, 37847}, {48000, 41194}};

void Delay2ms() {
    LARGE_INTEGER delay;
    delay.QuadPart = -20000;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

}  // namespace

NTSTATUS COrl188x::Testcodec(USHORT usRegm, BOOL* pbFound) {
    PAGED_CODE();
    NTSTATUS ntStatus = WriteCodec(OR188X_SERIAL_CONFIG, usRegm);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Testcodec: Failure setting codecID!");
        return ntStatus;
    }
    DOUT(DBG_INIT, ("Checking for codec presence.  Error is OK..."));
    USHORT wId2 = 0;
    if (!NT_SUCCESS(ntStatus = ReadCodec(AC97REG_VENDOR_ID2, FALSE, &wId2))) {
        DOUT(DBG_PRINT, ("Ignore above error message!\n"));
        return ntStatus;
    }
    const UCHAR bDevice = (UCHAR)wId2;
    *pbFound = bDevice == 0x40 || bDevice == 0x60;
    return STATUS_SUCCESS;
}

NTSTATUS COrl188x::SuperDuperConfig() {
    PAGED_CODE();
    BOOL found[3] = {FALSE, FALSE, FALSE};
    // One codec access of the chain set-up; the first failure ends it with its message.
    auto W = [this](ULONG ulRegister, USHORT wValue, const char* pMessage) {
        NTSTATUS s = WriteCodec(ulRegister, wValue);
        if (!NT_SUCCESS(s)) DERR(pMessage);
        return s;
    };
    auto Probe = [this](int p, BOOL* pbFound) {
        NTSTATUS s = Testcodec(kMasks[p], pbFound);
        if (!NT_SUCCESS(s)) DERR("Failure probing for codec!");
        return s;
    };
    NTSTATUS ntStatus;
    if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, REGM_ALL, "Failure setting serial cfg!"))) return ntStatus;
    if (!NT_SUCCESS(ntStatus = W(AC97REG_RESET, 0xFFFF, "Failure resetting all codecs!"))) return ntStatus;
    for (int p = 0; p < 3; ++p)
        if (!NT_SUCCESS(ntStatus = Probe(p, &found[p]))) return ntStatus;
    const NTSTATUS result = (found[0] + found[1] + found[2]) >= 2 ? STATUS_OR188X_CHAINED : STATUS_SUCCESS;

    // A codec found passes its ID on (ID1C) so that one behind it answers once it drives its serial
    // data early.
    for (int i = 0; i < 3; ++i) {
        if (found[i]) {
            if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[i], "Failure setting reg mapping!"))) return ntStatus;
            if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kId1c, "Failure setting ID1C!"))) return ntStatus;
        }
        BOOL bNew = FALSE;
        for (int j = 0; j < 3; ++j) {
            if (found[j]) continue;
            BOOL f = FALSE;
            if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[j], "Failure setting reg mapping!"))) return ntStatus;
            if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kSerialDataEarly, "Failure setting serial data early!")))
                return ntStatus;
            if (!NT_SUCCESS(ntStatus = Probe(j, &f))) return ntStatus;
            if (!f) continue;
            found[j] = TRUE;
            bNew = TRUE;
            if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[j], "Failure setting reg mapping at level 2!")))
                return ntStatus;
            if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kId1c | kSerialDataEarly,
                                         "Failure setting serial data config & ID!")))
                return ntStatus;
            BOOL bLevel3 = FALSE;
            for (int k = 0; k < 3; ++k) {
                if (found[k]) continue;
                if (!NT_SUCCESS(ntStatus = Probe(k, &f))) return ntStatus;
                if (!f) continue;
                found[k] = TRUE;
                if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[k], "Failure setting reg mapping at level 3!")))
                    return ntStatus;
                if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kSerialDataEarly, "Failure setting serial data early bit!")))
                    return ntStatus;
                bLevel3 = TRUE;
            }
            if (!bLevel3) {
                if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[j], "Failure setting serial cfg!"))) return ntStatus;
                if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kSerialDataEarly, "Failure clearing ID1c!")))
                    return ntStatus;
            }
        }
        if (!bNew) {
            if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, kMasks[i], "Failure setting serial config!"))) return ntStatus;
            if (!NT_SUCCESS(ntStatus = W(OR188X_CHAIN_CONTROL, kSerialDataEarly, "Failure clearing ID1c!"))) return ntStatus;
        }
    }
    if (!NT_SUCCESS(ntStatus = W(OR188X_SERIAL_CONFIG, REGM_ALL, "Failure setting serial config to All Codecs!")))
        return ntStatus;
    if (found[1]) m_bRegm2Codec = TRUE;
    if (found[2]) m_bRegm1Codec = TRUE;
    return result;
}

NTSTATUS COrl188x::SetupChaining() {
    PAGED_CODE();
    NTSTATUS ntStatus = SuperDuperConfig();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("SuperDuperConfig Failed!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL))) {
        DERR("Failure setting REGM0!");
        return ntStatus;
    }
    if (m_bRegm2Codec || m_bRegm1Codec) {
        // Powering the converters of every codec down and up again starts them in step.
        if (!NT_SUCCESS(ntStatus = WriteCodec(AC97REG_POWERDOWN, 0x300))) {
            DERR("Failed to synchronize codecs!");
            return ntStatus;
        }
        KeStallExecutionProcessor(50);
        if (!NT_SUCCESS(ntStatus = WriteCodec(AC97REG_POWERDOWN, 0))) {
            DERR("Failed to repower synchronized codecs!");
            return ntStatus;
        }
    }
    return STATUS_SUCCESS;
}

void COrl188x::CheckNonStandardBitClock() {
    PAGED_CODE();
    m_bNonStandardBitClock = FALSE;
    DOUT(DBG_INIT, ("Checking for non-standard bit rate."));
    auto Setting = [this](PCWSTR pName, ULONG* pValue) {
        ULONG ulSize = sizeof(*pValue);
        return NT_SUCCESS(m_pController->ReadDriverSubKey(u"Settings", pName, &ulSize, pValue));
    };
    ULONG ulSupport = 0;
    if (!Setting(u"NonStandBitClkSupport", &ulSupport)) ulSupport = 1;
    switch (ulSupport) {
    case 0:
        DOUT(DBG_INIT, ("  Disabled in registry."));
        return;
    case 2:
        DOUT(DBG_INIT, ("  Using bit clock values specified in registry."));
        m_ulBitClockMult = m_ulBitClockDiv = 0;
        if (!Setting(u"NonStandBitClkMult", &m_ulBitClockMult)) m_ulBitClockMult = 0;
        if (!Setting(u"NonStandBitClkDiv", &m_ulBitClockDiv)) m_ulBitClockDiv = 0;
        m_bNonStandardBitClock = m_ulBitClockMult && m_ulBitClockDiv;
        return;
    case 1:
        break;
    default:
        DOUT(DBG_INIT, ("  Unrecognized registry value found.  Defaulting to disabled."));
        return;
    }

    DOUT(DBG_INIT, ("  Checking for a non-standard bitclock."));
    USHORT wModem = 0;
    if (NT_SUCCESS(m_pController->ReadBMCodec(0x40 + AC97REG_EXT_MODEM_ID, &wModem)) && wModem != 0xFFFF &&
        (wModem & 1)) {
        DOUT(DBG_INIT, ("  Modem found.  Assuming standard bitclock."));
        return;
    }
    // A codec that makes the bit clock stops it with its link; one on a clock of its own stays ready.
    WriteCodec(AC97REG_POWERDOWN, 0x1000);
    Delay2ms();
    USHORT wStatus = 0;
    if (NT_SUCCESS(m_pController->ReadBMCtrl(GLOB_STA, &wStatus)) && (wStatus & GLOB_STA_PCR)) {
        DOUT(DBG_INIT, ("   Non standard bitclock found.  Assuming 14.318MHz."));
        m_bNonStandardBitClock = TRUE;
        m_ulBitClockMult = kClockMult;
        m_ulBitClockDiv = kClockDiv;
    } else {
        DOUT(DBG_INIT, ("Standard bitclock found, assuming 12.288MHz."));
    }
    USHORT wControl = 0;
    m_pController->ReadBMCtrl(GLOB_CNT, &wControl);
    m_pController->WriteBMCtrl(GLOB_CNT, (USHORT)(wControl | GLOB_CNT_WARM));
    Delay2ms();
    m_pController->WriteBMCtrl(GLOB_CNT, wControl);
    Delay2ms();
}

USHORT COrl188x::AdjustSampleRate(USHORT usRate, USHORT usDirection) {
    PAGED_CODE();
    if (!m_bNonStandardBitClock) {
        DOUT(DBG_ERR, ("Adjust sample rate was called when m_bNonStandardBitClock is FALSE."));
        return usRate;
    }
    if (usDirection != 1 && usDirection != 2) {
        DOUT(DBG_ERR, ("AdjustSampleRate called with invalid usDirection!!"));
        return usRate;
    }
    if (!m_ulBitClockMult || !m_ulBitClockDiv) {
        DOUT(DBG_ERR, ("AdjustSampleRate called when m_ulBitClockMult or m_ulBitClockDiv is zero!"));
        return usRate;
    }
    if (m_ulBitClockMult == kClockMult && m_ulBitClockDiv == kClockDiv)
        for (const auto& e : kRateTable) {
            if (usDirection == 2 && e.rate == usRate) return e.value;
            if (usDirection == 1 && e.value == usRate) return e.rate;
        }
    const ULONG product = (ULONG)usRate * (usDirection == 2 ? m_ulBitClockMult : m_ulBitClockDiv);
    return (USHORT)(product / (usDirection == 2 ? m_ulBitClockDiv : m_ulBitClockMult));
}
