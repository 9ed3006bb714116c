// Registry access for the display driver and the display utility, limited to the values they own:
// the escape passes this request through from user mode, so no other value of the miniport's key
// may be read or written by it.
#include "orvane/src/vbcontrol.h"

namespace {

const char* const kOwnValues[] = {
    "Tov.3D.3DCommand",
    "Tov.Utility.Video_1stBrightness",
    "Tov.Utility.Video_2ndBrightness",
    "Tov.Utility.Video_DefaultBrightness",
    "Tov.Utility.Video_1stContrast",
    "Tov.Utility.Video_2ndContrast",
    "Tov.Utility.Video_DefaultContrast",
    "DVD.MCOnly",
    "DVD.FrontEndBlend",
    "DVD.PureSW",
};

WCHAR Folded(WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

bool IsOwnValue(const WCHAR* name) {
    for (const char* own : kOwnValues) {
        ULONG i = 0;
        while (own[i] && Folded(name[i]) == Folded(static_cast<WCHAR>(own[i]))) ++i;
        if (!own[i] && !name[i]) return true;
    }
    return false;
}

// The name at `offset` of the input must end in a NUL inside the input; it is copied out so that
// the registry call reads nothing the caller can change or that lies past the input.
bool TakeName(PVIDEO_REQUEST_PACKET rp, ULONG offset, WCHAR (&name)[40]) {
    auto* in = static_cast<const UCHAR*>(rp->InputBuffer);
    for (ULONG i = 0; i < 40; ++i) {
        ULONG at = offset + 2 * i;
        if (at < offset || rp->InputBufferLength < 2 || at > rp->InputBufferLength - 2) return false;
        name[i] = static_cast<WCHAR>(in[at] | in[at + 1] << 8);
        if (!name[i]) return true;
    }
    return false;
}

}  // namespace

VP_STATUS VBRWRegistry(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VideoPortDebugPrint(Warn, (PCHAR) "[VBControl]SubFunc: TOVESC_RWREGISTRY\n");
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 12, 4, &status)) return status;
    auto* in = static_cast<PUCHAR>(rp->InputBuffer);
    auto* out = static_cast<PUCHAR>(rp->OutputBuffer);
    ULONG op, length;
    VgaMoveBytes(&op, in + 4, 4);
    VgaMoveBytes(&length, in + 8, 4);
    WCHAR name[40];

    if (op == 0) {
        if (!TakeName(rp, 12, name) || !IsOwnValue(name)) return ERROR_INVALID_PARAMETER;
        ULONG room = rp->OutputBufferLength - 4;
        if (VgaReadRegistry(hwde, name, out + 4, room) != NO_ERROR)
            return ERROR_INVALID_PARAMETER;
        ULONG value = hwde->ulRegValueLength;
        if (value > room) {
            // Only `room` bytes were copied: the caller learns the size it needs, not a longer reply.
            rp->StatusBlock->Information = 4 + value;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        VgaMoveBytes(out, &value, 4);
        rp->StatusBlock->Information = 4 + value;
        return NO_ERROR;
    }
    if (op != 1) return ERROR_INVALID_PARAMETER;

    if (length > rp->InputBufferLength - 12) {
        rp->StatusBlock->Information = 12 + length < 12 ? 0xFFFFFFFF : 12 + length;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (rp->OutputBufferLength < 8) {
        rp->StatusBlock->Information = 8;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (!TakeName(rp, 12 + length, name) || !IsOwnValue(name)) return ERROR_INVALID_PARAMETER;
    ULONG first = 0;
    VgaMoveBytes(&first, in + 12, length < 4 ? length : 4);
    if (VgaWriteRegistry(hwde, name, in + 12, length) != NO_ERROR) return ERROR_INVALID_PARAMETER;
    VgaMoveBytes(out + 4, &first, 4);
    VgaMoveBytes(out, &hwde->ulRegValueLength, 4);
    rp->StatusBlock->Information = 4;
    return NO_ERROR;
}
