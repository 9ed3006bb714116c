// The codec's idle power-down: seconds counted by the control device's I/O timer while no wave
// stream is open, and the settings the control device changes.
#include "mirrow/driver/pmtimer.h"

#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/hwchan.h"

AcPm gAcPm = {};

namespace {
constexpr USHORT kConvertersOff = 0x0300, kAmplifierAndMixerOff = 0x8400;
bool FullyPowered() { return gAcPm.wAcReg26hPowerdownControl == 0; }
}  // namespace

void ArmIdleTimer() {
    gAcPm.bTimerRunning = 1;
    gAcPm.wIdleSeconds = 0;
    if (TimerDevObj) IoStartTimer(TimerDevObj);
}

void StopIdleTimer() {
    if (!gAcPm.bTimerRunning) return;
    if (TimerDevObj) IoStopTimer(TimerDevObj);
    gAcPm.bTimerRunning = 0;
}

VOID NTAPI IdleTimerRoutine(PDEVICE_OBJECT, PVOID) {
    if (lCountOfWaveStream || !gAcPm.wPmTimer || (gAcPm.bPmDynamic && gAcPm.bBusy) || !gAcPm.bTimerRunning) return;
    ++gAcPm.wIdleSeconds;
    if (gAcPm.wIdleSeconds >= gAcPm.wPmTimer && FullyPowered()) PowerDownCodec();
}

void PowerDownCodec() {
    if (gAcPm.wAcReg26hPowerdownControl == 0) {
        gAcPm.wAcReg26hPowerdownControl = kConvertersOff;
        AudioCodecWrite(0x26, gAcPm.wAcReg26hPowerdownControl);
    }
    if (gAcPm.bPmNeedEapd) {
        gAcPm.wAcReg26hPowerdownControl |= kAmplifierAndMixerOff;
        AudioCodecWrite(0x26, gAcPm.wAcReg26hPowerdownControl);
    }
}

void PowerUpCodec() {
    USHORT master = AudioCodecRead(0x02);
    const bool wasMuted = master & 0x8000;
    if (!wasMuted) AudioCodecWrite(0x02, master | 0x8000);
    if (gAcPm.wAcReg26hPowerdownControl & kAmplifierAndMixerOff) {
        gAcPm.wAcReg26hPowerdownControl &= ~kAmplifierAndMixerOff;
        AudioCodecWrite(0x26, gAcPm.wAcReg26hPowerdownControl);
    }
    if (gAcPm.wAcReg26hPowerdownControl) {
        AudioCodecWrite(0x26, 0);
        gAcPm.wAcReg26hPowerdownControl = 0;
    }
    if (!wasMuted) AudioCodecWrite(0x02, master);
}

void SetPowerDownControl(ULONG seconds, BOOLEAN needEapd, BOOLEAN dynamic) {
    if (seconds == gAcPm.wPmTimer) {
        if (needEapd == gAcPm.bPmNeedEapd) {
            if (dynamic != gAcPm.bPmDynamic) gAcPm.bPmDynamic = dynamic;
            if (!dynamic && FullyPowered() && !lCountOfWaveStream && !gAcPm.bTimerRunning) ArmIdleTimer();
            if (dynamic && gAcPm.bBusy && !FullyPowered()) PowerUpCodec();
            return;
        }
        gAcPm.bPmNeedEapd = needEapd;
        gAcPm.bPmDynamic = dynamic;
        if (FullyPowered()) return;
        if (!needEapd) {
            ASSERT((gAcPm.wAcReg26hPowerdownControl & 0x8400) != 0);
            gAcPm.wAcReg26hPowerdownControl &= ~kAmplifierAndMixerOff;
            AudioCodecWrite(0x26, gAcPm.wAcReg26hPowerdownControl);
        } else {
            ASSERT((gAcPm.wAcReg26hPowerdownControl & 0x8400) == 0);
            PowerDownCodec();
        }
        return;
    }
    gAcPm.bPmNeedEapd = needEapd;
    gAcPm.bPmDynamic = dynamic;
    if (gAcPm.wPmTimer == 0) {
        gAcPm.wPmTimer = (USHORT)seconds;
        if (!lCountOfWaveStream && (!dynamic || !gAcPm.bBusy)) ArmIdleTimer();
    } else if (seconds == 0) {
        gAcPm.wPmTimer = 0;
        StopIdleTimer();
        if (!FullyPowered()) PowerUpCodec();
    } else {
        gAcPm.wPmTimer = (USHORT)seconds;
    }
}

void SetPmTimer(BOOLEAN busy) {
    if (busy == gAcPm.bBusy) return;
    gAcPm.bBusy = busy;
    if (!gAcPm.wPmTimer || !gAcPm.bPmDynamic) return;
    if (!busy) {
        if (!lCountOfWaveStream && !gAcPm.bTimerRunning) ArmIdleTimer();
    } else {
        StopIdleTimer();
        if (!FullyPowered()) PowerUpCodec();
    }
}
