// A request's buffers as the dispatch hands them to each handler, and the private requests' route.
#pragma once

#include <cstring>

#include "hollin/miniport/src/extension.h"
#include "hollin/hal/records.h"

typedef struct _ZAN_IO {
    PVOID in;
    ULONG in_length;
    PVOID out;
    ULONG out_length;
    ULONG_PTR information = 0;
} ZAN_IO, *PZAN_IO;

template <typename T>
T ZanReadIn(const ZAN_IO& io) {
    T v;
    memcpy(&v, io.in, sizeof v);
    return v;
}

// Copies `length` bytes into the output (the caller checked its size) and reports them.
inline VP_STATUS ZanAnswer(ZAN_IO& io, const VOID* data, ULONG length) {
    memcpy(io.out, data, length);
    io.information = length;
    return NO_ERROR;
}

// The mode query block of the record requests: selector, reserved, record count, then 128-byte
// mode records (the caller checked that record i lies inside the input).
#define ZAN_QUERY_HEAD 12u
inline HALMODEINFO ZanQueryRecord(const ZAN_IO& io, ULONG i) {
    HALMODEINFO m;
    memcpy(&m, static_cast<const UCHAR*>(io.in) + ZAN_QUERY_HEAD + i * sizeof m, sizeof m);
    return m;
}

// The private requests of the display driver and the control-panel tools (device type 0x23,
// buffered); codes without a handler answer ERROR_INVALID_FUNCTION.
VP_STATUS ZanPrivateRequest(PZAN_DEVICE_EXTENSION pExt, ULONG code, ZAN_IO& io);

// The groups behind it; each answers ERROR_INVALID_FUNCTION for a function it does not serve.
VP_STATUS ZanBoardRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanSettingsRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanDisplayRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanModeRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanLayoutRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanConfigurationRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanTvRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
VP_STATUS ZanHardwareRequest(PZAN_DEVICE_EXTENSION pExt, ULONG function, ZAN_IO& io);
