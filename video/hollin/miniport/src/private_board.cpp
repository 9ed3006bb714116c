// Private requests that read the board and the view, set the power state, pan, and pass mode
// records through the hardware layer.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/request.h"

namespace {

constexpr ULONG kSeqIndex = 0x1FC4;
constexpr ULONG kCrtcExtIndex = 0x1FDE;
constexpr ULONG kEdidSize = 128;

VP_STATUS answer_word(ZAN_IO& io, ULONG value) {
    if (io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    return ZanAnswer(io, &value, 4);
}

// An unknown DAC is no error: the caller gets five zero words and success. For the four known ones
// words 1 and 2 are both 64, and the last two words stay zero.
VP_STATUS dac_information(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.out_length < 20) return ERROR_INSUFFICIENT_BUFFER;
    ULONG info[5] = {};
    switch (x->pBoard->CrtcClockLimits[0][5]) {
        case 0x3026: info[0] = 0x4002; break;
        case 0x3030: info[0] = 0x6002; break;
        case 0x3033: info[0] = 0x8002; break;
        case 0x8001: info[0] = 0x7002; break;
        default: break;
    }
    if (info[0]) info[1] = info[2] = 64;
    return ZanAnswer(io, info, sizeof info);
}

// The power states of CRTC-extension register 1 bits 5..4, by the request's state number.
constexpr UCHAR kPowerBits[] = {0x00, 0x10, 0x20, 0xFF, 0x30};

VP_STATUS query_power(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.out_length < 12) return ERROR_INSUFFICIENT_BUFFER;
    UCHAR bits = ZanReadIndexed(x, kCrtcExtIndex, 1) & 0x30;
    UCHAR answer[12] = {};
    // The reverse of kPowerBits: 0x10 gives 1 and 0x20 gives 2, but 0x30 has to give 4, because
    // state 3 is not used. The answer sits in byte 1, the same place set_power reads it from.
    answer[1] = bits == 0x30 ? 4 : bits >> 4;
    return ZanAnswer(io, answer, sizeof answer);
}

VP_STATUS set_power(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 12) return ERROR_INSUFFICIENT_BUFFER;
    UCHAR state = static_cast<const UCHAR*>(io.in)[1];
    // The length test must come first, since the state indexes the table. State 3 is inside the
    // table but marked 0xFF, and so is refused.
    if (state >= sizeof kPowerBits || kPowerBits[state] == 0xFF) return ERROR_INVALID_PARAMETER;
    UCHAR ext = ZanReadIndexed(x, kCrtcExtIndex, 1);
    // Only bits 5..4 change. State 2 writes 0x20 here and then sets the screen-off bit in the
    // sequencer; state 0 clears both. The adapter's recorded power state is not touched.
    ZanWriteIndexed(x, kCrtcExtIndex, 1, static_cast<UCHAR>((ext & ~0x30) | kPowerBits[state]));
    UCHAR clocking = ZanReadIndexed(x, kSeqIndex, 1);
    ZanWriteIndexed(x, kSeqIndex, 1, static_cast<UCHAR>(state ? clocking | 0x20 : clocking & ~0x20));
    return NO_ERROR;
}

VP_STATUS pci_identity(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.out_length < 6) return ERROR_INSUFFICIENT_BUFFER;
    ULONG ids = 0;
    UCHAR revision = 0;
    // A short read of either field fails the request, so a partly filled identity is never
    // returned. The answer is four bytes of vendor and device id, the revision, and a zero.
    if (VideoPortGetBusData(x, PCIConfiguration, x->ulPciSlot, &ids, 0, 4) != 4 ||
        VideoPortGetBusData(x, PCIConfiguration, x->ulPciSlot, &revision, 8, 1) != 1) {
        return ERROR_INVALID_PARAMETER;
    }
    UCHAR answer[6];
    memcpy(answer, &ids, 4);
    answer[4] = revision;
    answer[5] = 0;
    return ZanAnswer(io, answer, sizeof answer);
}

// The board record as the display driver reads it; the addresses of the layer's tables, its
// routines and the miniport's own records stay in the kernel.
VP_STATUS copy_board(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    // The pointers are cleared in a copy, so the live record keeps working. A new kernel pointer
    // in the board record has to be cleared here too, because the whole structure is copied out.
    if (io.out_length < sizeof(HALBOARD)) return ERROR_INSUFFICIENT_BUFFER;
    HALBOARD copy = *x->pBoard;
    memset(&copy.ChipJmpTbl, 0, sizeof copy.ChipJmpTbl);
    copy.pCoreTbl = nullptr;
    copy.pOSServices = nullptr;
    copy.pVgaDacTbl = nullptr;
    copy.pCrtcTbl = nullptr;
    copy.pCrtc2Tbl = nullptr;
    copy.pI2CTbl = nullptr;
    copy.pTVEncTbl = nullptr;
    copy.pDacOutTbl = nullptr;
    copy.pAddOnTbl = nullptr;
    copy.pMonitorTbl = nullptr;
    copy.pKrlTbl = nullptr;
    copy.pFenTbl = nullptr;
    copy.pOSHost = nullptr;
    copy.pHwDeviceExtension = nullptr;
    return ZanAnswer(io, &copy, sizeof copy);
}

VP_STATUS edid_present(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    // Any nonzero input selects the second output, so the index stays within 0 and 1.
    ULONG output = ZanReadIn<ULONG>(io) ? 1 : 0;
    ULONG present = (x->pBoard->MonitorInfo[output].flMonitor & HAL_MON_EDID_VALID) ? 1 : 0;
    return ZanAnswer(io, &present, 4);
}

BOOLEAN has_index(PZAN_DEVICE_EXTENSION listed, PVOID context) {
    return listed->ulAdapterIndex == *static_cast<PULONG>(context);
}

VP_STATUS read_edid(ZAN_IO& io) {
    // Without an input word the first adapter, index 0, is read. The adapter is looked up before
    // the output length is tested, so an unknown index fails even for a size query.
    ULONG index = io.in_length >= 4 ? ZanReadIn<ULONG>(io) : 0;
    PZAN_DEVICE_EXTENSION a = ZanFindListedAdapter(has_index, &index);
    if (!a) return ERROR_INVALID_PARAMETER;
    // A buffer of exactly 4 bytes asks for the size and gets 128; other lengths below 128 are
    // refused.
    if (io.out_length == 4) return answer_word(io, kEdidSize);
    if (io.out_length < kEdidSize) return ERROR_INSUFFICIENT_BUFFER;
    UCHAR edid[kEdidSize] = {};
    HALGetEdidContent(a->pBoard, 0, edid);  // a failed read is not reported; the block stays blank
    a->pBoard->ulStatus = 0;
    return ZanAnswer(io, edid, kEdidSize);
}

struct Heads {
    PULONG words;
    ULONG count;
};

// Used for its side effect: FALSE makes the search go on, so that each listed adapter can fill in
// its word. The index test keeps the write within the words the caller is given.
BOOLEAN put_heads(PZAN_DEVICE_EXTENSION listed, PVOID context) {
    auto* h = static_cast<Heads*>(context);
    if (listed->ulAdapterIndex < h->count) {
        h->words[listed->ulAdapterIndex] = listed->pBoard->ucSecondCrtcInUse ? 2 : 1;
    }
    return FALSE;
}

VP_STATUS adapter_heads(ZAN_IO& io) {
    ULONG count = ZanAdapterList.ulPublishedCount;
    // The first test protects the fixed array below and the second the caller's buffer. A
    // published index with no listed adapter keeps a zero word.
    if (count > ZAN_MAX_ADAPTERS || io.out_length < 4 * count) return ERROR_INSUFFICIENT_BUFFER;
    ULONG words[ZAN_MAX_ADAPTERS] = {};
    Heads h{words, count};
    ZanFindListedAdapter(put_heads, &h);
    return ZanAnswer(io, words, 4 * count);
}

// Lists of resolutions and pixel widths, or with no selector their sizes.
VP_STATUS lists(ZAN_IO& io) {
    // The pair list is cut off at 127 entries, while the separate width and height lists are
    // returned in full.
    ULONG pairs = ZanResolutionCount < ZAN_MAX_SEEDED ? ZanResolutionCount : ZAN_MAX_SEEDED;
    if (io.in_length < 4) {
        if (io.out_length < 16) return ERROR_INSUFFICIENT_BUFFER;
        // The first three sizes include the closing zero of their lists; the pair list has none,
        // so its size is the bare count.
        ULONG counts[4] = {ZanResolutionCount + 1, ZanResolutionCount + 1, ZanPixelWidthCount + 1, pairs};
        return ZanAnswer(io, counts, sizeof counts);
    }
    // Read into a local before anything is written, because a buffered request can carry its input
    // and output in the same memory.
    ULONG selector = ZanReadIn<ULONG>(io);
    auto* out = static_cast<PUCHAR>(io.out);
    auto put = [&](ULONG i, ULONG v) { memcpy(out + 4 * i, &v, 4); };
    switch (selector) {
        case 0:
        case 1: {
            if (io.out_length < 4 * (ZanResolutionCount + 1)) return ERROR_INSUFFICIENT_BUFFER;
            // Entry i of the widths and entry i of the heights belong to the same resolution, so
            // both lists must be kept in the same order.
            const USHORT* list = selector ? ZanResolutionHeights : ZanResolutionWidths;
            for (ULONG i = 0; i < ZanResolutionCount; ++i) put(i, list[i]);
            put(ZanResolutionCount, 0);
            io.information = 4 * (ZanResolutionCount + 1);
            return NO_ERROR;
        }
        case 2:
            // Pixel widths are returned as bytes, not as words like the other lists, so the needed
            // length is the count plus one.
            if (io.out_length < ZanPixelWidthCount + 1) return ERROR_INSUFFICIENT_BUFFER;
            memcpy(out, ZanPixelWidths, ZanPixelWidthCount);
            out[ZanPixelWidthCount] = 0;
            io.information = ZanPixelWidthCount + 1;
            return NO_ERROR;
        case 3:
            if (io.out_length < 8 * pairs) return ERROR_INSUFFICIENT_BUFFER;
            for (ULONG i = 0; i < pairs; ++i) {
                put(2 * i, ZanResolutionWidths[i]);
                put(2 * i + 1, ZanResolutionHeights[i]);
            }
            io.information = 8 * pairs;
            return NO_ERROR;
        default: return ERROR_INVALID_PARAMETER;
    }
}

VP_STATUS pan(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 16) return ERROR_INSUFFICIENT_BUFFER;
    ULONG w[4];
    memcpy(w, io.in, sizeof w);
    // The last word is the CRTC and indexes ModeInfoCRTC below, so it must be checked first.
    if (w[3] > 1) return ERROR_INVALID_PARAMETER;
    PHALBOARD b = x->pBoard;
    // A zero origin means that the stored one stays; zero cannot be set through this request.
    if (w[0]) b->ModeInfoCRTC[w[3]].ulDisplayOrg = w[0];
    ULONG status = HALSetDisplayStart(b, w[1], w[2], w[3]);
    // The result is already in a local, so the held status can be cleared; otherwise this error
    // would remain on the board for later calls.
    b->ulStatus = 0;
    return HALIsErrorHeld(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
}

UCHAR g_tool_byte;  // kept for the tools; nothing reads it

// Packs the width into the high half: 1024 x 768 gives 0x04000300. An index past the end gives 0
// with success, so a caller can count up until it sees zero. Short buffers give the parameter
// error here, not the buffer error.
VP_STATUS single_resolution(ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4) return ERROR_INVALID_PARAMETER;
    ULONG n = ZanReadIn<ULONG>(io);
    ULONG v = n < ZanResolutionCount ? static_cast<ULONG>(ZanResolutionWidths[n]) << 16 | ZanResolutionHeights[n] : 0;
    return ZanAnswer(io, &v, 4);
}

// A mode record through one of the layer's checks or its mode set; a layer error is 87.
VP_STATUS mode_record(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    PHALBOARD b = x->pBoard;
    HALMODEINFO m;
    ULONG status;
    // This function alone sends a record back: the mode record followed by two words. The other
    // two take only the record and answer with a status.
    if (function == 0x855) {
        if (io.in_length < 136 || io.out_length < 136) return ERROR_INVALID_PARAMETER;
        ULONG words[2];
        memcpy(&m, io.in, sizeof m);
        memcpy(words, static_cast<const UCHAR*>(io.in) + sizeof m, sizeof words);
        status = HALModifyVideoParameters(b, &m, words[0], words[1]);
        b->ulStatus = 0;
        if (HALIsErrorHeld(status)) return ERROR_INVALID_PARAMETER;
        UCHAR answer[136];
        memcpy(answer, &m, sizeof m);
        memcpy(answer + sizeof m, words, sizeof words);
        return ZanAnswer(io, answer, sizeof answer);
    }
    if (io.in_length < sizeof m) return ERROR_INVALID_PARAMETER;
    memcpy(&m, io.in, sizeof m);
    // 0x853 only asks the layer to check the record; 0x854 sets the mode.
    status = function == 0x853 ? HALValidateVideoParameters(b, &m) : HALSetMode(b, &m);
    b->ulStatus = 0;
    if (HALIsErrorHeld(status)) return ERROR_INVALID_PARAMETER;
    // Runs only after a successful mode set, because the loader picks its path by the depth in the
    // board's current mode record.
    if (function == 0x854) ZanLoadGammaTables(x);
    return NO_ERROR;
}

}  // namespace

// ERROR_INVALID_FUNCTION tells ZanPrivateRequest to try the next group, so a handler here must not
// return it for a failure of its own. This group is asked first, so a number added here hides the
// same number in a later group.
VP_STATUS ZanBoardRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x803: return dac_information(x, io);
        case 0x805: return answer_word(io, ZanBoardWords(x->pBoard)->ulFamilyCode);
        case 0x80C: {
            if (io.out_length < 12) return ERROR_INSUFFICIENT_BUFFER;
            const ULONG answer[3] = {1, 16, 7};
            return ZanAnswer(io, answer, sizeof answer);
        }
        case 0x80D: return query_power(x, io);
        case 0x80E: return set_power(x, io);
        case 0x810: return pci_identity(x, io);
        case 0x812: return copy_board(x, io);
        case 0x813: return answer_word(io, ZanAdapterList.ulPublishedCount);
        // Accepted without any effect once the input holds a word.
        case 0x814: return io.in_length < 4 ? ERROR_INSUFFICIENT_BUFFER : NO_ERROR;
        case 0x815: return edid_present(x, io);
        case 0x823: return read_edid(io);
        case 0x844: return lists(io);
        case 0x845: return adapter_heads(io);
        case 0x849: return pan(x, io);
        case 0x84A:
            if (io.in_length < 4) return ERROR_INSUFFICIENT_BUFFER;
            g_tool_byte = *static_cast<const UCHAR*>(io.in);
            return NO_ERROR;
        case 0x853:
        case 0x854:
        case 0x855: return mode_record(x, function, io);
        case 0x884: return single_resolution(io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
