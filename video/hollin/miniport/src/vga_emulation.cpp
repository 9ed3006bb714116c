// A full-screen application's VGA port accesses: the emulator access entries, the trapped-port
// tables, and the validators that keep a synchronous sequencer reset from reaching the chip half
// done (its writes are queued and played back at once, in step with the interrupt routine).
#include "hollin/miniport/src/otherstate.h"
#include "hollin/miniport/src/vga.h"

namespace {

// The end is exclusive: the last port inside the window is 0x3DF.
constexpr ULONG kFirstPort = 0x3B0, kEndPort = 0x3E0;
constexpr ULONG kMisc = 0x3C2, kSeq = 0x3C4, kSeqData = 0x3C5;
// Words for port 0x3C4: the low byte selects sequencer register 0 and the high byte is its data, 1
// to hold the synchronous reset and 3 to release it.
constexpr USHORT kResetStart = 0x0100, kResetEnd = 0x0300;

// A visible range is open to the application directly; an invisible one traps to the validators.
VIDEO_ACCESS_RANGE range(ULONG start, ULONG length, UCHAR visible) {
    VIDEO_ACCESS_RANGE r{};
    r.RangeStart.QuadPart = start;
    r.RangeLength = length;
    r.RangeInIoSpace = 1;
    r.RangeVisible = visible;
    return r;
}

// The two narrow ranges close holes in the wide visible ones: only the miscellaneous output and
// the sequencer pair trap, which is enough to notice a reset beginning.
VIDEO_ACCESS_RANGE g_normal[4] = {range(0x3B0, 12, 1), range(0x3C0, 32, 1), range(0x3C2, 1, 0), range(0x3C4, 2, 0)};
// Used while writes are queued: every port of both ranges must trap, or a direct access would
// overtake the queue.
VIDEO_ACCESS_RANGE g_full_trap[2] = {range(0x3B0, 12, 0), range(0x3C0, 32, 0)};

constexpr ULONG kPoolTag = 0x6E615A48;  // "HZan"
constexpr UCHAR kBoth = EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS;
// Lengths count accesses of the entry's own size, so 12 bytes, 6 words and 3 dwords each cover
// 0x3B0 to 0x3BB.
EMULATOR_ACCESS_ENTRY g_entries[6] = {
    {0x3B0, 12, Uchar, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUchar)},
    {0x3B0, 6, Ushort, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUshort)},
    {0x3B0, 3, Ulong, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUlong)},
    {0x3C0, 32, Uchar, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUchar)},
    {0x3C0, 16, Ushort, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUshort)},
    {0x3C0, 8, Ulong, kBoth, FALSE, reinterpret_cast<PVOID>(VgaCompatValidatorUlong)},
};

// Turns a size code into a byte count; the codes are not byte counts themselves, as code 3 means
// four bytes.
ULONG bytes_of(ULONG size) { return size == ZAN_VGA_BYTE ? 1 : size == ZAN_VGA_WORD ? 2 : 4; }

VOID port_out(PZAN_DEVICE_EXTENSION x, ULONG port, ULONG size, ULONG value) {
    PUCHAR p = ZanVgaPort(x, port);
    if (size == ZAN_VGA_BYTE) VideoPortWritePortUchar(p, static_cast<UCHAR>(value));
    if (size == ZAN_VGA_WORD) VideoPortWritePortUshort(reinterpret_cast<PUSHORT>(p), static_cast<USHORT>(value));
    if (size == ZAN_VGA_DWORD) VideoPortWritePortUlong(reinterpret_cast<PULONG>(p), value);
}

ULONG port_in(PZAN_DEVICE_EXTENSION x, ULONG port, ULONG size) {
    PUCHAR p = ZanVgaPort(x, port);
    if (size == ZAN_VGA_BYTE) return VideoPortReadPortUchar(p);
    if (size == ZAN_VGA_WORD) return VideoPortReadPortUshort(reinterpret_cast<PUSHORT>(p));
    return VideoPortReadPortUlong(reinterpret_cast<PULONG>(p));
}

// The miscellaneous output never reaches the chip with the clock-select bit 3 set.
ULONG without_clock_bit(ULONG port, ULONG value) { return port == kMisc ? value & ~0x08u : value; }

// Whether the access writes sequencer register 0 (directly, or as the data byte of a word), and
// with what value.
bool writes_seq_reset(PZAN_VGA_STATE v, ULONG port, ULONG size, ULONG value, UCHAR* written) {
    // The data port alone does not tell which register is written, hence the index remembered from
    // earlier writes to 0x3C4.
    if (port == kSeqData && size == ZAN_VGA_BYTE && v->Validator.ulSavedSeqIndex == 0) {
        *written = static_cast<UCHAR>(value);
        return true;
    }
    // For example 0x0100 has index 0 in its low byte and yields the value 1.
    if (port == kSeq && size != ZAN_VGA_BYTE && (value & 0xFF) == 0) {
        *written = static_cast<UCHAR>(value >> 8);
        return true;
    }
    return false;
}

// A word written to 0x3C4 also moves the index, so its low byte counts just as a single byte does.
VOID remember_index(PZAN_VGA_STATE v, ULONG port, ULONG value) {
    if (port == kSeq) v->Validator.ulSavedSeqIndex = value & 0xFF;
}

// Does no bounds check. The validators play the queue back once it holds 44 entries, which keeps
// the 45th for the reset end added by flush. A nonzero count is also what switches validate into
// queueing.
VOID append(PZAN_VGA_STATE v, ULONG port, ULONG size, ULONG value) {
    ZAN_VGA_QUEUED& e = v->Validator.Entries[v->Validator.ulCount++];
    e = ZAN_VGA_QUEUED{port, static_cast<USHORT>(size), 0, value};
}

// The count is recorded so that a saved state can bring back the same table.
VOID set_table(PZAN_DEVICE_EXTENSION x, PZAN_VGA_STATE v, ULONG entries) {
    v->Validator.ulTableEntries = entries;
    VideoPortSetTrappedEmulatorPorts(x, entries, ZanVgaTrapTable(entries));
}

// Plays the queue back with the reset ended, then either leaves queueing (the reset is over) or
// opens a new queue that starts the reset again.
VOID flush(PZAN_DEVICE_EXTENSION x, PZAN_VGA_STATE v, bool reset_over) {
    // The chip must not be left in reset after playback, even if the application has not ended its
    // own reset yet.
    append(v, kSeq, ZAN_VGA_WORD, kResetEnd);
    VideoPortSynchronizeExecution(x, VpHighPriority, VgaCompatPlaybackValidatorData, x);
    // The word that ends the reset leaves the index at 0, so the application's own index is put
    // back.
    port_out(x, kSeq, ZAN_VGA_BYTE, v->Validator.ulSavedSeqIndex);
    v->Validator.ulCount = 0;
    if (reset_over) {
        set_table(x, v, 4);
    } else {
        // Makes the count 1 again, so queueing goes on and the full trap table stays in place.
        append(v, kSeq, ZAN_VGA_WORD, kResetStart);
    }
}

VP_STATUS validate(ULONG_PTR context, ULONG port, UCHAR mode, ULONG size, ULONG* data) {
    auto* x = reinterpret_cast<PZAN_DEVICE_EXTENSION>(context);
    PZAN_VGA_STATE v = x ? ZanVgaState(x) : nullptr;
    // The whole access must fit: a dword at 0x3DC ends exactly at 0x3E0 and passes, one at 0x3DD
    // does not.
    if (!v || port < kFirstPort || port + bytes_of(size) > kEndPort) return ERROR_INVALID_PARAMETER;
    bool write = mode & EMULATOR_WRITE_ACCESS;
    ULONG value = write ? without_clock_bit(port, *data) : 0;
    UCHAR seq0 = 0;
    if (!v->Validator.ulCount) {
        if (!write) {
            *data = port_in(x, port, size);
            return NO_ERROR;
        }
        remember_index(v, port, value);
        if (port == kMisc) {
            // The index is read from the chip because the two reset words around the clock change
            // overwrite it with 0.
            UCHAR index = static_cast<UCHAR>(port_in(x, kSeq, ZAN_VGA_BYTE));
            port_out(x, kSeq, ZAN_VGA_WORD, kResetStart);
            port_out(x, port, size, value);
            port_out(x, kSeq, ZAN_VGA_WORD, kResetEnd);
            port_out(x, kSeq, ZAN_VGA_BYTE, index);
            return NO_ERROR;
        }
        // Either reset bit being clear starts a queue. This first write is held back too, so the
        // chip keeps running until playback.
        if (writes_seq_reset(v, port, size, value, &seq0) && (seq0 & 3) != 3) {
            set_table(x, v, 2);
            append(v, port, size, value);
            return NO_ERROR;
        }
        port_out(x, port, size, value);
        return NO_ERROR;
    }
    if (!write) {
        // A read must see the effect of the writes before it, so they are played back first and
        // the application's reset is then reopened in a new queue.
        flush(x, v, false);
        *data = port_in(x, port, size);
        return NO_ERROR;
    }
    // Makes room before appending; a long reset thus reaches the chip as several short ones.
    if (v->Validator.ulCount >= ZAN_VGA_QUEUE_ENTRIES) flush(x, v, false);
    // Both low bits set means the application has released the reset. That write is queued as
    // well, and then everything is played back. A miscellaneous output write in between needs no
    // reset of its own here.
    bool ends = writes_seq_reset(v, port, size, value, &seq0) && (seq0 & 3) == 3;
    append(v, port, size, value);
    remember_index(v, port, value);
    if (ends) flush(x, v, true);
    return NO_ERROR;
}

}  // namespace

PVIDEO_ACCESS_RANGE ZanVgaTrapTable(ULONG entries) {
    return entries == 4 ? g_normal : entries == 2 ? g_full_trap : nullptr;
}

PVOID ZanEmulatorPortTable(BOOLEAN wide_panel) { return ZanVgaTrapTable(wide_panel ? 4 : 2); }

// The pool is allocated on the first call with emulation on and kept on later ones. If the
// allocation fails, the configuration reports no entries and a state size of 0.
VOID ZanGiveEmulatorAccess(PZAN_DEVICE_EXTENSION pExt, PVIDEO_PORT_CONFIG_INFO config) {
    PZAN_OTHER_STATE o = ZanOtherState(pExt);
    if (pExt->ucVgaEmulation && !o->pVga) {
        o->pVga = static_cast<PZAN_VGA_STATE>(VideoPortAllocatePool(pExt, VpNonPagedPool, sizeof(ZAN_VGA_STATE), kPoolTag));
        if (o->pVga) {
            VideoPortZeroMemory(o->pVga, sizeof(ZAN_VGA_STATE));
            // Takes over the table already chosen in pEmulatorPorts, so that choice has to be made
            // before this call.
            o->pVga->Validator.ulTableEntries = pExt->pEmulatorPorts == ZanVgaTrapTable(2) ? 2 : 4;
            // Setting 62 is TV.Standard; its default of 1 picks the second timing table.
            o->pVga->pTvTable = ZanVgaTvTimings[pExt->aulSettings[62] == 0x500 ? 0 : 1];
        }
    }
    bool on = o->pVga != nullptr;
    config->NumEmulatorAccessEntries = on ? 6 : 0;
    config->EmulatorAccessEntries = on ? g_entries : nullptr;
    config->EmulatorAccessEntriesContext = on ? reinterpret_cast<ULONG_PTR>(pExt) : 0;
    config->HardwareStateSize = on ? ZAN_VGA_HARDWARE_STATE_SIZE : 0;
}

// Starts with an empty queue and the normal table; writes still queued are dropped, not played
// back.
VP_STATUS ZanEnableVdm(PZAN_DEVICE_EXTENSION pExt) {
    PZAN_VGA_STATE v = ZanVgaState(pExt);
    if (!v) return ERROR_INVALID_FUNCTION;
    v->Validator.ulCount = 0;
    v->Validator.ulSavedSeqIndex = 0;
    v->Validator.ulTableEntries = 4;
    return VideoPortSetTrappedEmulatorPorts(pExt, 4, g_normal);
}

// The value is widened for validate and narrowed again afterwards; after a write or a refusal the
// caller gets its own value back.
VP_STATUS NTAPI VgaCompatValidatorUchar(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PUCHAR Data) {
    if (!Data) return ERROR_INVALID_PARAMETER;
    ULONG v = *Data;
    VP_STATUS s = validate(Context, Port, AccessMode, ZAN_VGA_BYTE, &v);
    *Data = static_cast<UCHAR>(v);
    return s;
}

VP_STATUS NTAPI VgaCompatValidatorUshort(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PUSHORT Data) {
    if (!Data) return ERROR_INVALID_PARAMETER;
    ULONG v = *Data;
    VP_STATUS s = validate(Context, Port, AccessMode, ZAN_VGA_WORD, &v);
    *Data = static_cast<USHORT>(v);
    return s;
}

VP_STATUS NTAPI VgaCompatValidatorUlong(ULONG_PTR Context, ULONG Port, UCHAR AccessMode, PULONG Data) {
    if (!Data) return ERROR_INVALID_PARAMETER;
    return validate(Context, Port, AccessMode, ZAN_VGA_DWORD, Data);
}

// Runs inside VideoPortSynchronizeExecution, called from flush. It leaves the count alone; flush
// clears it afterwards.
BOOLEAN NTAPI VgaCompatPlaybackValidatorData(PVOID Context) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(Context);
    PZAN_VGA_STATE v = ZanVgaState(x);
    ULONG count = v->Validator.ulCount;
    if (count > ZAN_VGA_QUEUE_ENTRIES + 1) count = ZAN_VGA_QUEUE_ENTRIES + 1;
    for (ULONG i = 0; i < count; ++i) {
        const ZAN_VGA_QUEUED& e = v->Validator.Entries[i];
        // Entries can also come from a restored state, where only the count and the table number
        // were checked, so a size code outside 1 to 3 is skipped here.
        if (e.usSize < ZAN_VGA_BYTE || e.usSize > ZAN_VGA_DWORD) {
            ZanPrint(Error, "InvalidValidatorAccessType\n");
            continue;
        }
        if (e.ulPort < kFirstPort || e.ulPort + bytes_of(e.usSize) > kEndPort) continue;
        port_out(x, e.ulPort, e.usSize, e.ulData);
    }
    return TRUE;
}
