// The codec's idle power-down: the power-management record, the one-second I/O timer of the control
// device, and the power-down and power-up of the codec's sections.
#pragma once

#include "nt/kernel.h"

struct AcPm {
    USHORT wPmTimer;
    USHORT wAcReg26hPowerdownControl;
    UCHAR bPmNeedEapd;
    UCHAR bPmDynamic;
    UCHAR bBusy;
    UCHAR bTimerRunning;
    USHORT wIdleSeconds;
};
extern AcPm gAcPm;

VOID NTAPI IdleTimerRoutine(PDEVICE_OBJECT DeviceObject, PVOID Context);
void PowerDownCodec();
void PowerUpCodec();
void ArmIdleTimer();
void StopIdleTimer();
void SetPowerDownControl(ULONG seconds, BOOLEAN needEapd, BOOLEAN dynamic);
void SetPmTimer(BOOLEAN busy);
