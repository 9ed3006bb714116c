// Private requests over the settings record and the registry: the record itself, values by name and
// scope, the desktop record, the stored layout data and the monitors' limits.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kRecordSize = ZAN_SETTINGS * 4;
constexpr ULONG kLayoutDataSize = 104;

// The registry request by name: a wide name, the data, its length and the scope kind.
constexpr ULONG kNameChars = 256, kDataSize = 1024;
struct NamedValue {
    WCHAR name[kNameChars];
    UCHAR data[kDataSize];
    ULONG length;
    ULONG kind;
};
static_assert(sizeof(NamedValue) == 1544);

VP_STATUS copy_record(ZAN_IO& io, const ULONG* record) {
    if (!io.out || io.out_length < kRecordSize) return ERROR_INSUFFICIENT_BUFFER;
    return ZanAnswer(io, record, kRecordSize);
}

VP_STATUS write_record(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kRecordSize) return ERROR_INSUFFICIENT_BUFFER;
    ULONG record[ZAN_SETTINGS];
    memcpy(record, io.in, sizeof record);
    for (ULONG cls = ZAN_SCOPE_DRIVER; cls <= ZAN_SCOPE_TV; ++cls) {
        ZanWriteSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, cls, record);
    }
    for (ULONG row = 0; row < ZAN_SETTINGS; ++row) {
        if (ZanSettingsTable[row].ulWriteBack) x->aulSettings[row] = record[row];
    }
    return NO_ERROR;
}

VP_STATUS read_record(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (!io.out || io.out_length < kRecordSize) return ERROR_INSUFFICIENT_BUFFER;
    ULONG record[ZAN_SETTINGS];
    ZanDefaultSettings(record);
    for (ULONG cls = ZAN_SCOPE_DRIVER; cls <= ZAN_SCOPE_TV; ++cls) {
        ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, cls, record);
    }
    return ZanAnswer(io, record, kRecordSize);
}

BOOLEAN is_dual_crtc(PZAN_DEVICE_EXTENSION listed, PVOID) { return ZanIsChipInMask(listed, ZAN_CHIPS_DUAL_CRTC); }

// No settings row belongs to a re-read group, so nothing is read again; the groups of the output
// selection rebuild the first dual-CRTC adapter's layout.
VP_STATUS reread(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    ULONG groups = ZanReadIn<ULONG>(io);
    if (groups & ~0x700FFFu) return ERROR_INVALID_PARAMETER;
    memcpy(ZanDefaultSettingsRecord, x->aulSettings, sizeof x->aulSettings);
    if (groups & 0x300) {
        if (PZAN_DEVICE_EXTENSION a = ZanFindListedAdapter(is_dual_crtc, nullptr)) {
            ZanSelectOutputs(a, a->aulSettings);
            // A new output selection ends any layout the display driver chose.
            ZanModeState(a)->bLayoutChosen = FALSE;
            ZanBuildLayoutRecord(a, &ZanModeState(a)->Layout);
        }
    }
    const ULONG done = 0;
    return ZanAnswer(io, &done, 4);
}

VP_STATUS desktop(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 28 || io.out_length < 28) return ERROR_INSUFFICIENT_BUFFER;
    if (ZanReadIn<ULONG>(io) != 2) return ERROR_INVALID_PARAMETER;
    static const char* const kNames[] = {"Zan.DisplayX", "Zan.DisplayY", "Zan.DesktopX", "Zan.DesktopY", "Zan.Bpp"};
    ULONG words[6] = {};
    for (ULONG i = 0; i < 5; ++i) {
        if (!ZanGetRegistryDword(x, kNames[i], &words[i])) return ERROR_INVALID_PARAMETER;
    }
    // Word 0 of the output is the caller's.
    memcpy(static_cast<PUCHAR>(io.out) + 4, words, sizeof words);
    io.information = 28;
    return NO_ERROR;
}

VP_STATUS layout_data(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4) return ERROR_INVALID_PARAMETER;
    ULONG size = kLayoutDataSize * ZanAdapterList.ulPublishedCount;
    switch (ZanReadIn<ULONG>(io)) {
        case 1:
            if (io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
            return ZanAnswer(io, &size, 4);
        case 2: {
            if (!io.out || io.out_length < size) return ERROR_INSUFFICIENT_BUFFER;
            ULONG copied = 0;
            if (!ZanGetRegistryValue(x, "Zan.LayoutData", io.out, size, &copied)) return ERROR_INVALID_PARAMETER;
            ULONG whole = copied / kLayoutDataSize;
            if (!whole) return ERROR_INVALID_PARAMETER;
            io.information = whole * kLayoutDataSize;
            return NO_ERROR;
        }
        default: return ERROR_INVALID_PARAMETER;
    }
}

// The value name narrowed for the registry helpers: terminated inside its field and plain ASCII.
bool narrow_name(const NamedValue& v, char (&out)[kNameChars]) {
    for (ULONG i = 0; i < kNameChars; ++i) {
        if (v.name[i] == 0) {
            out[i] = 0;
            return i > 0;
        }
        if (v.name[i] > 0x7E || v.name[i] < 0x20) return false;
        out[i] = static_cast<char>(v.name[i]);
    }
    return false;
}

VP_STATUS named_value(PZAN_DEVICE_EXTENSION x, bool write, ZAN_IO& io) {
    if (io.in_length < sizeof(NamedValue)) return ERROR_INVALID_PARAMETER;
    NamedValue v;
    memcpy(&v, io.in, sizeof v);
    char name[kNameChars];
    if (v.length > kDataSize || v.kind > ZAN_SCOPE_TV || !narrow_name(v, name)) return ERROR_INVALID_PARAMETER;
    if (write) {
        BOOLEAN ok = v.kind == 0   ? ZanSetRegistryValue(x, name, v.data, v.length)
                     : v.kind == 1 ? ZanSetDeviceRegistryValue(x, name, v.data, v.length)
                     : v.kind == 2 ? ZanSetMonitorRegistryValue(x, 0, name, v.data, v.length)
                                   : ZanSetTvRegistryValue(x, name, v.data, v.length);
        return ok ? NO_ERROR : ERROR_INVALID_PARAMETER;
    }
    if (!io.out || v.length > io.out_length) return ERROR_INVALID_PARAMETER;
    PUCHAR data = v.data;
    memset(data, 0, sizeof v.data);  // a shorter value leaves zeros, never the caller's bytes
    BOOLEAN ok = v.kind == 0   ? ZanGetRegistryValue(x, name, data, v.length, nullptr)
                 : v.kind == 1 ? ZanGetDeviceRegistryValue(x, name, data, v.length)
                 : v.kind == 2 ? ZanGetMonitorRegistryValue(x, 0, name, data, v.length)
                               : ZanGetTvRegistryValue(x, name, data, v.length);
    if (!ok) return ERROR_INVALID_PARAMETER;
    return ZanAnswer(io, data, v.length);
}

// The second monitor's limits from the settings into the view's layout.
VP_STATUS monitor2_limits(PZAN_DEVICE_EXTENSION x) {
    if (ZanIsOutputPresent(x, 0)) {
        ZAN_CRITERIA& c = ZanModeState(x)->Layout.Criteria[1];
        c.usMaxWidth = static_cast<USHORT>(x->aulSettings[54]);
        c.usMaxHeight = static_cast<USHORT>(x->aulSettings[55]);
        c.usMaxRefresh = static_cast<USHORT>(x->aulSettings[105]);
    }
    return NO_ERROR;
}

// The first CRTC's monitor limits as the layout holds them: size, horizontal and refresh ranges.
VP_STATUS read_limits(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.out_length < 28) return ERROR_INVALID_PARAMETER;
    const ZAN_CRITERIA& c = ZanModeState(x)->Layout.Criteria[0];
    const ULONG words[7] = {0, c.usMaxWidth, c.usMaxHeight, c.usMinHorizKHz, c.usMaxHorizKHz, c.usMinRefresh,
                            c.usMaxRefresh};
    return ZanAnswer(io, words, sizeof words);
}

VP_STATUS write_limits(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 28) return ERROR_INVALID_PARAMETER;
    ULONG words[7];
    memcpy(words, io.in, sizeof words);
    USHORT limits[6];
    for (ULONG i = 0; i < 6; ++i) limits[i] = static_cast<USHORT>(words[i + 1]);
    ULONG output = words[0] == 1 ? 1 : 0;
    if (!ZanSetMonitorRegistryValue(x, output, "Monitor.Limits", limits, sizeof limits)) {
        return ERROR_INVALID_PARAMETER;
    }
    ZanRefreshViewLayout(x);
    return NO_ERROR;
}

}  // namespace

VP_STATUS ZanSettingsRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x80B:
            if (io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
            return ZanAnswer(io, &x->aulSettings[2], 4);
        case 0x80F: return copy_record(io, x->aulSettings);
        case 0x822: {
            if (io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
            ULONG flags = 0;
            if (!ZanGetRegistryDword(x, "Zan.Flags", &flags)) return ERROR_INVALID_PARAMETER;
            return ZanAnswer(io, &flags, 4);
        }
        case 0x829: return reread(x, io);
        case 0x82D: return desktop(x, io);
        case 0x847: return layout_data(x, io);
        case 0x857: return monitor2_limits(x);
        case 0x860: return named_value(x, true, io);
        case 0x861: return named_value(x, false, io);
        case 0x862: return write_record(x, io);
        case 0x863: return read_record(x, io);
        case 0x887: return read_limits(x, io);
        case 0x888: return write_limits(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
