// Registry values by scope: the driver key, a device prefix ("Dnn"), a device and monitor prefix
// ("Mnn", "TV", "Def") and a device and TV standard; and the prefixes themselves.
#include <cstring>
#include <initializer_list>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/settings.h"

namespace {

// A wide value name put together from pieces; too long a name leaves it unusable.
struct ValueName {
    WCHAR w[128];
    ULONG n = 0;
    bool ok = true;

    ValueName() { w[0] = 0; }
    explicit ValueName(const char* s) : ValueName() { add(s); }
    ValueName& add(const char* s) {
        for (; *s; ++s) put(static_cast<WCHAR>(static_cast<UCHAR>(*s)));
        return *this;
    }
    ValueName& add(const WCHAR* s) {
        for (; *s; ++s) put(*s);
        return *this;
    }
    void put(WCHAR c) {
        if (n + 1 < sizeof w / sizeof w[0]) {
            w[n++] = c;
        } else {
            ok = false;
        }
        w[n] = 0;
    }
};

// Registry access goes through the first adapter's extension, whose key the settings live under.
PZAN_DEVICE_EXTENSION keeper(PZAN_DEVICE_EXTENSION pExt) {
    return ZanAdapterList.pFirstAdapter ? ZanAdapterList.pFirstAdapter : pExt;
}

BOOLEAN read_key(PZAN_DEVICE_EXTENSION k, ValueName& name, PVOID buffer, ULONG length, PULONG copied, bool dword) {
    if (!name.ok) {
        return FALSE;
    }
    k->ulRegistryWindowStart = 0;
    k->ulRegistryWindowLength = length;
    VP_STATUS s = VideoPortGetRegistryParameters(k, name.w, FALSE,
                                                 dword ? ZanRegistryDwordCallback : ZanRegistryBinaryCallback, buffer);
    if (s != NO_ERROR) {
        return FALSE;
    }
    if (copied) {
        *copied = dword ? 4 : k->ulRegistryWindowLength;
    }
    return TRUE;
}

BOOLEAN write_key(PZAN_DEVICE_EXTENSION k, ValueName& name, const VOID* data, ULONG length) {
    return name.ok && VideoPortSetRegistryParameters(k, name.w, const_cast<PVOID>(data), length) == NO_ERROR ? TRUE
                                                                                                            : FALSE;
}

BOOLEAN read_value(PZAN_DEVICE_EXTENSION pExt, ValueName& name, PVOID buffer, ULONG length, PULONG copied, bool dword) {
    return read_key(keeper(pExt), name, buffer, length, copied, dword);
}

BOOLEAN write_value(PZAN_DEVICE_EXTENSION pExt, ValueName& name, const VOID* data, ULONG length) {
    return write_key(keeper(pExt), name, data, length);
}

ValueName device_name(PZAN_DEVICE_EXTENSION pExt, const char* name) {
    ValueName v;
    v.add(pExt->pBoard->wszDevicePrefix).add(".").add(name);
    return v;
}

// Class-1 read: under the device prefix, then under "Default.".
BOOLEAN read_device(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length, PULONG copied, bool dword) {
    if (pExt->pBoard->wszDevicePrefix[0]) {
        ValueName v = device_name(pExt, name);
        if (read_value(pExt, v, buffer, length, copied, dword)) {
            return TRUE;
        }
    }
    ValueName d;
    d.add("Default.").add(name);
    return read_value(pExt, d, buffer, length, copied, dword);
}

bool monitor_name(PZAN_DEVICE_EXTENSION pExt, ULONG output, const char* name, ValueName* v) {
    PHALBOARD b = pExt->pBoard;
    if (output > 1 || !b->wszDevicePrefix[0] || !b->awszMonitorPrefix[output][0]) {
        return false;
    }
    const char digit[2] = {static_cast<char>('0' + output), 0};
    v->add(b->wszDevicePrefix).add(".").add(digit).add(".").add(b->awszMonitorPrefix[output]).add(".").add(name);
    return true;
}

// The TV scope's name: the standard of row 62 and the proc-amp set in use before the row's name.
struct TvName {
    char s[96];
};
TvName tv_name(PZAN_DEVICE_EXTENSION pExt, const char* name) {
    TvName t{};
    const char* standard = pExt->aulSettings[62] ? "NTSC." : "PAL.";
    const char* set = pExt->pBoard->ulProcAmpSet ? "Set1." : "Set0.";
    size_t n = 0;
    for (const char* part : {standard, set, name}) {
        for (; *part && n + 1 < sizeof t.s; ++part) t.s[n++] = *part;
    }
    return t;
}

// The TV encoder's value of a proc-amp row (64-70), 0 where it has none.
ULONG tv_default(PZAN_DEVICE_EXTENSION pExt, ULONG row) {
    PHALBOARD b = pExt->pBoard;
    if (!(b->flOutputCaps & HAL_OUTCAP_TV)) {
        return 0;
    }
    HALTVPROCAMP supported{}, values{};
    ULONG standard = pExt->aulSettings[62];
    HALGetTVProcAmp(b, &supported, standard, 6);
    HALGetTVProcAmp(b, &values, standard, b->ulProcAmpSet ? 5 : 1);
    ULONG HALTVPROCAMP::* const kField[] = {&HALTVPROCAMP::ulBrightness, &HALTVPROCAMP::ulSaturation,
                                           &HALTVPROCAMP::ulContrast,   &HALTVPROCAMP::ulHue,
                                           &HALTVPROCAMP::ulGamma,      &HALTVPROCAMP::ulDeflicker,
                                           &HALTVPROCAMP::flTVOption};
    ULONG HALTVPROCAMP::* f = kField[row - 64];
    return supported.*f ? values.*f : 0;
}

ULONG row_default(PZAN_DEVICE_EXTENSION pExt, ULONG row) {
    return ZanSettingsTable[row].ulClass == ZAN_SCOPE_TV ? tv_default(pExt, row) : ZanSettingsTable[row].ulDefault;
}

// Reads one settings row by its scope; FALSE when no value is stored.
BOOLEAN read_row(PZAN_DEVICE_EXTENSION pExt, ULONG row, PULONG value) {
    const ZAN_SETTING_ROW& r = ZanSettingsTable[row];
    switch (r.ulClass) {
    case ZAN_SCOPE_DRIVER: {
        ValueName v(r.pszName);
        return read_value(pExt, v, value, 4, nullptr, true);
    }
    case ZAN_SCOPE_DEVICE:
        return read_device(pExt, r.pszName, value, 4, nullptr, true);
    case ZAN_SCOPE_MONITOR: {
        ValueName v;
        return monitor_name(pExt, 0, r.pszName, &v) && read_value(pExt, v, value, 4, nullptr, true);
    }
    default:
        return read_device(pExt, tv_name(pExt, r.pszName).s, value, 4, nullptr, true);
    }
}

BOOLEAN write_row(PZAN_DEVICE_EXTENSION pExt, ULONG row, ULONG value) {
    const ZAN_SETTING_ROW& r = ZanSettingsTable[row];
    switch (r.ulClass) {
    case ZAN_SCOPE_DRIVER: {
        ValueName v(r.pszName);
        return write_value(pExt, v, &value, 4);
    }
    case ZAN_SCOPE_DEVICE:
        return ZanSetDeviceRegistryValue(pExt, r.pszName, &value, 4);
    case ZAN_SCOPE_MONITOR:
        return ZanSetMonitorRegistryValue(pExt, 0, r.pszName, &value, 4);
    default:
        return ZanSetTvRegistryValue(pExt, r.pszName, &value, 4);
    }
}

}  // namespace

VP_STATUS NTAPI ZanRegistryDwordCallback(PVOID, PVOID Context, PWSTR, PVOID ValueData, ULONG ValueLength) {
    if (ValueLength != 4) {
        return ERROR_INVALID_PARAMETER;
    }
    memcpy(Context, ValueData, 4);
    return NO_ERROR;
}

VP_STATUS NTAPI ZanRegistryBinaryCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR, PVOID ValueData,
                                          ULONG ValueLength) {
    auto* ext = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (ext->ulRegistryWindowStart > ValueLength) {
        return ERROR_INVALID_PARAMETER;
    }
    ULONG n = ValueLength - ext->ulRegistryWindowStart;
    if (n > ext->ulRegistryWindowLength) {
        n = ext->ulRegistryWindowLength;
    }
    if (n) {
        memcpy(Context, static_cast<const UCHAR*>(ValueData) + ext->ulRegistryWindowStart, n);
    }
    ext->ulRegistryWindowLength = n;
    return NO_ERROR;
}

BOOLEAN ZanGetRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length, PULONG copied) {
    ValueName v(name);
    return read_value(pExt, v, buffer, length, copied, false);
}

BOOLEAN ZanSetRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length) {
    ValueName v(name);
    return write_value(pExt, v, data, length);
}

BOOLEAN ZanGetOwnRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length, PULONG copied) {
    ValueName v(name);
    return read_key(pExt, v, buffer, length, copied, false);
}

BOOLEAN ZanSetOwnRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length) {
    ValueName v(name);
    return write_key(pExt, v, data, length);
}

BOOLEAN ZanGetRegistryDword(PZAN_DEVICE_EXTENSION pExt, const char* name, PULONG value) {
    ValueName v(name);
    return read_value(pExt, v, value, 4, nullptr, true);
}

BOOLEAN ZanGetDeviceRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length,
                                  PULONG copied) {
    return read_device(pExt, name, buffer, length, copied, false);
}

BOOLEAN ZanSetDeviceRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length) {
    if (!pExt->pBoard->wszDevicePrefix[0]) {
        return FALSE;
    }
    ValueName v = device_name(pExt, name);
    return write_value(pExt, v, data, length);
}

BOOLEAN ZanGetMonitorRegistryValue(PZAN_DEVICE_EXTENSION pExt, ULONG output, const char* name, PVOID buffer, ULONG length) {
    ValueName v;
    return monitor_name(pExt, output, name, &v) && read_value(pExt, v, buffer, length, nullptr, false);
}

BOOLEAN ZanSetMonitorRegistryValue(PZAN_DEVICE_EXTENSION pExt, ULONG output, const char* name, const VOID* data,
                                   ULONG length) {
    ValueName v;
    return monitor_name(pExt, output, name, &v) && write_value(pExt, v, data, length);
}

BOOLEAN ZanGetTvRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, PVOID buffer, ULONG length) {
    return ZanGetDeviceRegistryValue(pExt, tv_name(pExt, name).s, buffer, length);
}

BOOLEAN ZanSetTvRegistryValue(PZAN_DEVICE_EXTENSION pExt, const char* name, const VOID* data, ULONG length) {
    return ZanSetDeviceRegistryValue(pExt, tv_name(pExt, name).s, data, length);
}

VOID ZanReadSettings(PZAN_DEVICE_EXTENSION pExt, const UCHAR* order, ULONG count, ULONG cls, PULONG record) {
    for (ULONG i = 0; i < count; ++i) {
        ULONG row = order[i];
        if (row >= ZAN_SETTINGS || ZanSettingsTable[row].ulClass != cls) {
            continue;
        }
        ULONG value = 0;
        record[row] = read_row(pExt, row, &value) ? value : row_default(pExt, row);
    }
}

VOID ZanWriteSettings(PZAN_DEVICE_EXTENSION pExt, const UCHAR* order, ULONG count, ULONG cls, const ULONG* record) {
    for (ULONG i = 0; i < count; ++i) {
        ULONG row = order[i];
        if (row >= ZAN_SETTINGS || ZanSettingsTable[row].ulClass != cls) {
            continue;
        }
        ULONG current = 0;
        if (!read_row(pExt, row, &current) && record[row] == row_default(pExt, row)) {
            continue;
        }
        write_row(pExt, row, record[row]);
    }
}

namespace {

void set_prefix(WCHAR* out, char letter, ULONG n) {
    out[0] = static_cast<WCHAR>(letter);
    out[1] = static_cast<WCHAR>('0' + n / 10);
    out[2] = static_cast<WCHAR>('0' + n % 10);
    out[3] = 0;
}

ValueName indexed(char letter, ULONG n) {
    const char name[4] = {letter, static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
    return ValueName(name);
}

// Reads "Lnn" into `stored`; the bytes read, or -1 when the value is missing.
LONG read_identity(PZAN_DEVICE_EXTENSION pExt, char letter, ULONG n, PUCHAR stored, ULONG length) {
    ValueName v = indexed(letter, n);
    ULONG copied = 0;
    return read_value(pExt, v, stored, length, &copied, false) ? static_cast<LONG>(copied) : -1;
}

// The "Lnn" value that already holds `identity`, else the first missing one, which is written. An
// identity is looked for among all 99 first, so that a board keeps its name when lower ones are
// free. FALSE when all 99 belong to others or the write fails.
bool place_identity(PZAN_DEVICE_EXTENSION pExt, char letter, const VOID* identity, ULONG length, WCHAR* prefix) {
    LONG free_n = -1;
    for (ULONG n = 0; n < 99; ++n) {
        UCHAR stored[12];
        LONG copied = read_identity(pExt, letter, n, stored, length);
        if (copied < 0) {
            if (free_n < 0) free_n = static_cast<LONG>(n);
        } else if (static_cast<ULONG>(copied) == length && memcmp(stored, identity, length) == 0) {
            set_prefix(prefix, letter, n);
            return true;
        }
    }
    if (free_n < 0) {
        return false;
    }
    ValueName v = indexed(letter, static_cast<ULONG>(free_n));
    if (!write_value(pExt, v, identity, length)) {
        return false;
    }
    set_prefix(prefix, letter, static_cast<ULONG>(free_n));
    return true;
}

}  // namespace

VOID ZanAssignDeviceRegistryPrefix(PZAN_DEVICE_EXTENSION pExt) {
    PHALBOARD b = pExt->pBoard;
    const ULONG identity[3] = {pExt->ulPciVendorId << 16 | pExt->ulPciDeviceId, b->ulSubSystemID,
                               ((b->ulChipRev << 8 | pExt->ulPciBus) << 8 | pExt->ulPciSlot) << 8};
    if (!place_identity(pExt, 'D', identity, sizeof identity, b->wszDevicePrefix)) {
        b->wszDevicePrefix[0] = 0;
    }
}

VOID ZanAssignMonitorRegistryPrefix(PZAN_DEVICE_EXTENSION pExt, ULONG output) {
    PHALBOARD b = pExt->pBoard;
    const HALMONITORINFO& m = b->MonitorInfo[output];
    WCHAR* prefix = b->awszMonitorPrefix[output];
    prefix[0] = 0;
    if (m.flMonitor & HAL_MON_EDID_VALID) {
        place_identity(pExt, 'M', &m.ulMonitorID, 4, prefix);
    } else {
        const char* fixed = (m.flMonitor & HAL_MON_TV) ? "TV" : "Def";
        ULONG i = 0;
        for (; fixed[i]; ++i) prefix[i] = static_cast<WCHAR>(fixed[i]);
        prefix[i] = 0;
    }
}

namespace {
constexpr ULONG kMissing = 0xFFFFFFFF;

ULONG pruning_value(PZAN_DEVICE_EXTENSION pExt, bool backup) {
    ULONG v = kMissing;
    bool ok = backup ? ZanGetDeviceRegistryValue(pExt, "PruningMode.Backup", &v, 4) : ZanGetRegistryDword(pExt, "PruningMode", &v);
    return ok ? v : kMissing;
}
}  // namespace

VOID ZanUpdatePruningMode(PZAN_DEVICE_EXTENSION pExt, BOOLEAN pruning) {
    ULONG p = pruning_value(pExt, false), b = pruning_value(pExt, true);
    const ULONG zero = 0, one = 1, none = kMissing;
    auto set_p = [&](const ULONG* v) { ZanSetRegistryValue(pExt, "PruningMode", v, 4); };
    auto set_b = [&](const ULONG* v) { ZanSetDeviceRegistryValue(pExt, "PruningMode.Backup", v, 4); };
    if (pruning) {
        if (p == kMissing || p == 1) {
            set_p(&zero);
            if (b == kMissing || (p == kMissing && b == 0)) {
                set_b(&one);
            }
        } else if (p == 0 && b == kMissing) {
            set_b(&zero);
        }
        return;
    }
    if (b == 0 || b == 1) {
        set_b(&none);
        if (b == 1 && p == 0) {
            set_p(&one);
        }
    }
}
