// Private requests that reach the hardware directly or hand memory to the display path: a DAC pin
// of another adapter, the layer's custom calls, CRTC access in step with the interrupt, mappings,
// pool and port buffers, and the words the display driver asks of the view. Memory comes back
// only as it was handed out; kernel records and routines are named by handles, never addresses.
#include <initializer_list>

#include "hollin/miniport/src/agp.h"
#include "hollin/miniport/src/buffers.h"
#include "hollin/miniport/src/handouts.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/otherstate.h"
#include "hollin/miniport/src/request.h"
#include "nt/mm.h"

namespace {

// Offsets into an adapter's register window: the register number goes to the first, and its value
// is then read and written at the second.
constexpr ULONG kDacIndex = 0x3C00, kDacData = 0x3C0A;
// Bounds both stack buffers of custom_call, so a call carries at most 1020 bytes of data behind
// its code.
constexpr ULONG kCustomBuffer = 1024;
// Allocation and free have to name the same tag, because ExFreePoolWithTag checks it against the
// block.
constexpr ULONG kPoolTag = MakePoolTag("Vkq2");
// Counted in pages, unlike the port buffer limit below, which is in bytes.
constexpr ULONG kMaxPoolPages = 0x1000;            // 16 MB
constexpr ULONG kMaxPortBuffer = 0x1000000;        // 16 MB

// Handles standing for the kernel records and routines the display driver asks for.
constexpr ULONG kHandleCommonData = 0x5A480001, kHandleBoard = 0x5A480002;
constexpr ULONG kHandleExchange = 0x5A480011, kHandleIncrement = 0x5A480012, kHandleDecrement = 0x5A480013;

// Input is an operation and an adapter number counted from the second slot, so 0 means slot 1.
// Operation 5 sets bit 5 in registers 0x2A and 0x2B, 0 and 4 clear it, and other values succeed
// without touching the hardware.
VP_STATUS dac_pin(ZAN_IO& io) {
    if (io.in_length < 8) return ERROR_INVALID_PARAMETER;
    ULONG in[2];
    memcpy(in, io.in, sizeof in);
    // Keeps in[1] + 1 below ZAN_MAX_ADAPTERS. A value of 0xFFFFFFFF is refused here, before the
    // addition could wrap it to slot 0.
    if (in[1] >= ZAN_MAX_ADAPTERS - 1) return ERROR_INVALID_PARAMETER;
    PZAN_DEVICE_EXTENSION a = ZanAdapterList.Slots[in[1] + 1].pExtension;
    if (!a || !a->pRegisterWindow) return ERROR_INVALID_PARAMETER;
    if (in[0] != 0 && in[0] != 4 && in[0] != 5) return NO_ERROR;
    for (UCHAR reg : {UCHAR(0x2A), UCHAR(0x2B)}) {
        VideoPortWriteRegisterUchar(a->pRegisterWindow + kDacIndex, reg);
        UCHAR v = VideoPortReadRegisterUchar(a->pRegisterWindow + kDacData);
        // Read-modify-write, so the other seven bits survive: 0x13 becomes 0x33 for operation 5
        // and stays 0x13 for 0 or 4.
        VideoPortWriteRegisterUchar(a->pRegisterWindow + kDacData, static_cast<UCHAR>(in[0] == 5 ? v | 0x20 : v & ~0x20));
    }
    return NO_ERROR;
}

// Input is a code word followed by data; output is the layer's status word followed by its answer.
// A layer error therefore reaches the caller in that first word, while the request itself still
// returns NO_ERROR.
VP_STATUS custom_call(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4) return ERROR_INVALID_FUNCTION;
    static_assert(kCustomBuffer >= 8);
    // Zeroed so that a short input is followed by zeros, and answer bytes the layer leaves
    // unwritten don't carry old stack contents to the caller.
    UCHAR data[kCustomBuffer] = {}, answer[kCustomBuffer] = {};
    ULONG code = ZanReadIn<ULONG>(io);
    // The length check above keeps the subtraction from wrapping. An input of 20 bytes gives 16 of
    // data, one of 4 gives none, and one of 2000 is cut to 1020.
    ULONG data_length = io.in_length - 4 < kCustomBuffer - 4 ? io.in_length - 4 : kCustomBuffer - 4;
    memcpy(data, static_cast<const UCHAR*>(io.in) + 4, data_length);
    x->pBoard->ulStatus = 0;
    ULONG status = HALCustomCall(x->pBoard, code, data, answer);
    // With 4 bytes of output only the status fits and the answer copy is empty; with 4096 the
    // reply stops at 1024, the size of the buffer.
    ULONG total = io.out_length < kCustomBuffer ? io.out_length : kCustomBuffer;
    memcpy(io.out, &status, 4);
    memcpy(static_cast<UCHAR*>(io.out) + 4, answer, total - 4);
    io.information = total;
    return NO_ERROR;
}

// Lives on crtc_access's stack, which works because VideoPortSynchronizeExecution returns only
// after the routine has run.
struct CrtcAccess {
    PZAN_DEVICE_EXTENSION x;
    ULONG operation;
    UCHAR index, data, result;
};

// Runs in step with the interrupt routine, so it must stay short and must not wait or touch
// pageable memory. Operations 1 and 2 read and write through the first index/data pair, 3 and 4
// through the second.
BOOLEAN NTAPI ZanSyncCrtcAccess(PVOID context) {
    auto* c = static_cast<CrtcAccess*>(context);
    PUCHAR w = c->x->pRegisterWindow;
    // Writes and unknown operations thus answer with the caller's own data byte.
    c->result = c->data;
    if (c->operation < 1 || c->operation > 4) return TRUE;
    ULONG index_port = c->operation <= 2 ? 0x1FD4 : 0x1FDE;
    // Index and data accesses belong together: if the interrupt routine selected another register
    // in between, the data access would hit the wrong one.
    VideoPortWriteRegisterUchar(w + index_port, c->index);
    if (c->operation == 1 || c->operation == 3)
        c->result = VideoPortReadRegisterUchar(w + index_port + 1);
    else
        VideoPortWriteRegisterUchar(w + index_port + 1, c->data);
    return TRUE;
}

// Lengths must match exactly. The operation is in bytes 0 to 3, the index in byte 4 and the data
// in byte 5; bytes 6 and 7 are ignored.
VP_STATUS crtc_access(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length != 8 || io.out_length != 1) return ERROR_INVALID_PARAMETER;
    const auto* in = static_cast<const UCHAR*>(io.in);
    CrtcAccess c{x, ZanReadIn<ULONG>(io), in[4], in[5], 0};
    VideoPortSynchronizeExecution(x, VpHighPriority, ZanSyncCrtcAccess, &c);
    return ZanAnswer(io, &c.result, 1);
}

#pragma pack(push, 4)
// The caller's layout: address at byte 0, length at 8, cache type at 12.
struct MapRequest {
    ULONGLONG physical;
    ULONG length;
    ULONG cache;
};
#pragma pack(pop)
static_assert(sizeof(MapRequest) == 16);

VP_STATUS map_physical(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 16 || io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    MapRequest r = ZanReadIn<MapRequest>(io);
    // MmMapIoSpace does not ask who owns a range, so this test is what confines callers to memory
    // handed out to them.
    if (!ZanIsHandedOutPhysical(x, r.physical, r.length)) return ERROR_INVALID_PARAMETER;
    PHYSICAL_ADDRESS a;
    a.QuadPart = static_cast<LONGLONG>(r.physical);
    // Cache types 0 to 2 pass through; anything larger falls back to an uncached mapping instead
    // of failing.
    auto cache = r.cache <= static_cast<ULONG>(MmWriteCombined) ? static_cast<MEMORY_CACHING_TYPE>(r.cache) : MmNonCached;
    PVOID v = MmMapIoSpace(a, r.length, cache);
    if (!v) return ERROR_NOT_ENOUGH_MEMORY;
    // An unrecorded mapping could not be found by unmap_physical later, so it is undone at once.
    if (!ZanHandOut(x, ZAN_HANDOUT_MAPPING, v, r.length)) {
        MmUnmapIoSpace(v, r.length);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    auto answer = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(v));
    return ZanAnswer(io, &answer, 4);
}

VP_STATUS unmap_physical(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 8) return ERROR_INSUFFICIENT_BUFFER;
    ULONG in[2];
    memcpy(in, io.in, sizeof in);
    PZAN_HANDOUT h = ZanFindHandout(x, ZAN_HANDOUT_MAPPING, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(in[0])));
    // The length has to equal the mapped one, since MmUnmapIoSpace must be given the same size as
    // the mapping call.
    if (!h || h->ulLength != in[1]) return ERROR_INVALID_PARAMETER;
    MmUnmapIoSpace(h->pAddress, h->ulLength);
    // The record goes last, because the unmapping still reads its address and length.
    ZanTakeBack(h);
    return NO_ERROR;
}

VP_STATUS board_handles(ZAN_IO& io) {
    if (io.in_length < 12 || io.out_length < 12) return ERROR_INSUFFICIENT_BUFFER;
    ULONG answer[3];
    // Starts from what the output buffer already holds, so word 0 and any word not selected go
    // back unchanged.
    memcpy(answer, io.out, sizeof answer);
    UCHAR select = *static_cast<const UCHAR*>(io.in);
    if (select & 1) answer[1] = kHandleCommonData;
    if (select & 2) answer[2] = kHandleBoard;
    return ZanAnswer(io, answer, sizeof answer);
}

// Pool with its page list: the list is written into a buffer this driver handed out before, and
// only when the whole list fits in it.
VP_STATUS pool_with_pages(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length != 12 || io.out_length != 12) return ERROR_INVALID_PARAMETER;
    ULONG in[3];
    memcpy(in, io.in, sizeof in);
    auto* list = reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(in[1]));
    ULONG pages = in[2];
    // The page limit is tested before the multiplication: 0x40000001 pages times 4 would wrap to 4
    // and make a tiny list look large enough.
    if (!pages || pages > kMaxPoolPages || !ZanIsHandedOut(x, list, pages * 4)) return ERROR_INVALID_PARAMETER;
    auto* pool = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, pages * PAGE_SIZE, kPoolTag));
    if (!pool) return ERROR_NOT_ENOUGH_MEMORY;
    if (!ZanHandOut(x, ZAN_HANDOUT_POOL, pool, pages * PAGE_SIZE)) {
        ExFreePoolWithTag(pool, kPoolTag);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Pool is contiguous in virtual addresses but not necessarily in physical ones, so each page
    // is looked up separately.
    for (ULONG i = 0; i < pages; ++i) {
        ULONG physical = MmGetPhysicalAddress(pool + i * PAGE_SIZE).LowPart;
        memcpy(list + i, &physical, 4);
    }
    ULONG answer[3] = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pool)), in[1], pages};
    return ZanAnswer(io, answer, sizeof answer);
}

// Takes the address pool_with_pages answered in its first word; an address not recorded as pool is
// refused rather than freed.
VP_STATUS free_pool(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length != 4) return ERROR_INVALID_PARAMETER;
    PZAN_HANDOUT h = ZanFindHandout(x, ZAN_HANDOUT_POOL, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ZanReadIn<ULONG>(io))));
    if (!h) return ERROR_INVALID_PARAMETER;
    ExFreePoolWithTag(h->pAddress, kPoolTag);
    ZanTakeBack(h);
    return NO_ERROR;
}

VP_STATUS interlocked_handles(ZAN_IO& io) {
    if (io.in_length || io.out_length != 12) return ERROR_INVALID_PARAMETER;
    const ULONG answer[3] = {kHandleExchange, kHandleIncrement, kHandleDecrement};
    return ZanAnswer(io, answer, sizeof answer);
}

VP_STATUS notify(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length != 4) return ERROR_INVALID_PARAMETER;
    PZAN_OTHER_STATE o = ZanOtherState(x);
    // With no routine registered, the word is dropped and the request still succeeds.
    if (o->pfnNotify) o->pfnNotify(o->pvNotifyContext, ZanReadIn<ULONG>(io));
    return NO_ERROR;
}

VP_STATUS answer_exact_word(ZAN_IO& io, ULONG value) {
    if (!io.out || io.out_length != 4) return ERROR_INVALID_PARAMETER;
    return ZanAnswer(io, &value, 4);
}

VP_STATUS port_buffer(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4 || !x) return ERROR_INVALID_PARAMETER;
    ULONG size = ZanReadIn<ULONG>(io);
    if (size > kMaxPortBuffer) return ERROR_INVALID_PARAMETER;
    PVOID buffer = nullptr;
    VP_STATUS status = VideoPortAllocateBuffer(x, size, &buffer);
    if (status != NO_ERROR) return status;
    if (!ZanHandOut(x, ZAN_HANDOUT_PORT_BUFFER, buffer, size)) {
        VideoPortReleaseBuffer(x, buffer);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Cleared before the address is answered, so the caller doesn't see what the memory held
    // earlier.
    memset(buffer, 0, size);
    auto answer = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(buffer));
    return ZanAnswer(io, &answer, 4);
}

// Looking up by kind keeps a mapping or pool address from reaching VideoPortReleaseBuffer, which
// must get only what VideoPortAllocateBuffer returned.
VP_STATUS release_port_buffer(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || !x) return ERROR_INVALID_PARAMETER;
    PZAN_HANDOUT h = ZanFindHandout(x, ZAN_HANDOUT_PORT_BUFFER, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ZanReadIn<ULONG>(io))));
    if (!h) return ERROR_INVALID_PARAMETER;
    VideoPortReleaseBuffer(x, h->pAddress);
    ZanTakeBack(h);
    return NO_ERROR;
}

VP_STATUS grab_mode(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 128) return ERROR_INVALID_PARAMETER;
    // Copies exactly 128 bytes, so SetGrabMode gets a full block of 32 words however long the
    // input is.
    ULONG request[32];
    memcpy(request, io.in, sizeof request);
    ZanPrint(Error, "ZAN64.SYS!SetGrabMode dwGrabMode = %d\n", request[0]);
    ZanPrint(Error, "ZAN64.SYS!SetGrabMode IvsyncType = %d\n", request[1]);
    ZanPrint(Error, "ZAN64.SYS!SetGrabMode dwVINAddr[0] = %x\n", request[2]);
    ZanPrint(Error, "ZAN64.SYS!SetGrabMode dwVBIAddr[0] = %d\n", request[10]);
    ZanPrint(Error, "ZAN64.SYS!SetGrabMode dwVINCTL = %d\n", request[18]);
    return SetGrabMode(x, request);
}

VP_STATUS scaler_flip(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4) return ERROR_INVALID_PARAMETER;
    ULONG enable = ZanReadIn<ULONG>(io);
    ZanPrint(Info, "ZAN64.SYS!UpdateBESFlip bEnable = %d\n", enable);
    return UpdateBESFlip(x, enable);
}

}  // namespace

// Picks the handler by function number and returns its status; unknown numbers give
// ERROR_INVALID_FUNCTION.
VP_STATUS ZanHardwareRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x870: return ZanEmulatedCall(x, io.in, io.in_length);
        case 0x872: return io.in_length < 4 ? ERROR_INVALID_PARAMETER : ZanSetGrabIrq(x, ZanReadIn<ULONG>(io));
        case 0x873: return grab_mode(x, io);
        case 0x874: return scaler_flip(x, io);
        case 0x842: return dac_pin(io);
        case 0x843: return custom_call(x, io);
        case 0x88F: return crtc_access(x, io);
        case 0x875: return map_physical(x, io);
        case 0x876: return unmap_physical(x, io);
        case 0x877: ZanAgpConfigure(x->pBoard); return NO_ERROR;
        case 0x871: return board_handles(io);
        case 0x88A: return pool_with_pages(x, io);
        case 0x88B: return free_pool(x, io);
        case 0x88E: return interlocked_handles(io);
        case 0x890: return notify(x, io);
        // Answers 1 when dual view is off, so a lone view counts as primary.
        case 0x891: return answer_exact_word(io, x->ulDualViewActive ? x->ulDualViewPrimary : 1);
        // Reduces the capability word to its bit 29, giving 0 or 1.
        case 0x892: return answer_exact_word(io, (x->pBoard->flEngineCaps1 >> 29) & 1);
        case 0x893: return port_buffer(x, io);
        case 0x894: return release_port_buffer(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
