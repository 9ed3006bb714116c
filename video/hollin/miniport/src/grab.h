// Grabbing video input field by field: the state the grab-mode request sets and the interrupt
// callback that steers the chip's two capture register sets and the back-end scaler.
#pragma once

#include "hollin/miniport/src/extension.h"

typedef struct _ZAN_GRAB_STATE {
    ULONG ulGrabStatus;  // the status word of the current interrupt
    UCHAR bGrabIrqEnabled;
    UCHAR bGrabOn;
    UCHAR bGrabStarted;
    UCHAR bGrabFirstField;
    UCHAR bGrabAlternate;
    UCHAR bGrabFieldSelect;
    UCHAR bGrabOtherField;
    UCHAR ucPad;
    ULONG bGrabInvertField;
    ULONG ulGrabSide;  // register set in use
    ULONG ulGrabIrqCount;
    ULONG IvsyncType;  // 1 to 4
    ULONG dwVINAddr[4];
    ULONG dwVBIAddr[4];
    ULONG bBESFlip;
    ULONG ulGrabIndex;  // buffer index 0-3
    ULONG ulGrabHold;   // fields to wait before the scaler follows
    ULONG dwGrabExtra[12];
} ZAN_GRAB_STATE, *PZAN_GRAB_STATE;

PZAN_GRAB_STATE ZanGrabState(PZAN_DEVICE_EXTENSION pExt);

// The hook of the video-input event: counts the call, keeps the status and runs the routine of the
// grab type.
VOID ZanGrabInterruptCallback(ULONG ulStatus, ULONG ulUnused, PVOID pvContext1, PVOID pvContext2);
// Stalls n frame times (16,666 microseconds each).
VOID ZanWaitFrames(ULONG n);
