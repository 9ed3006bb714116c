// Save and restore of the whole VGA state for a full-screen application: registers, DAC, latches,
// the four planes and the validators' queue, in the video port's hardware-state buffer.
#include <cstddef>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/vga.h"

namespace {

constexpr ULONG kSeq = 0x3C4, kGfx = 0x3CE, kAttr = 0x3C0, kMiscWrite = 0x3C2, kMiscRead = 0x3CC,
                kFeatureRead = 0x3CA, kDacMask = 0x3C6, kDacRead = 0x3C7, kDacWrite = 0x3C8, kDacData = 0x3C9;
constexpr USHORT kResetStart = 0x0100, kResetEnd = 0x0300;
constexpr ULONG kHeader = sizeof(VIDEO_HARDWARE_STATE_HEADER);
// The blocks follow each other without gaps: 164 + 5 = 169, 169 + 25 = 194, and so on to 996 + 556
// = 1552, where the first plane starts. A changed count moves each offset after it.
constexpr ULONG kSeqAt = 164, kCrtcAt = 169, kGfxAt = 194, kAttrAt = 203, kDacAt = 224, kLatchAt = 992,
                kExtAt = 996, kPlaneAt[4] = {1552, 67088, 132624, 198160};
constexpr ULONG kSeqCount = 5, kCrtcCount = 25, kGfxCount = 9, kAttrCount = 21, kDacBytes = 768;
constexpr ULONG kPlane = 0x10000;
constexpr ULONG kTvTimings = 0x80;  // adapter flag: VGA text timings are replaced for TV output
static_assert(kPlaneAt[3] + kPlane == ZAN_VGA_STATE_SIZE);

// The header keeps one byte per port from 0x3B0 on, so 0x3C4 is element 20.
UCHAR& port_value(VIDEO_HARDWARE_STATE_HEADER& h, ULONG port) { return h.PortValue[port - 0x3B0]; }

// Both words select register 0, so the sequencer index is lost; callers that need it save it
// beforehand.
VOID seq_reset(PZAN_DEVICE_EXTENSION x, bool on) { ZanVgaOutWord(x, kSeq, on ? kResetStart : kResetEnd); }

// Compares only the 14 timing registers, so a different cursor or start address does not prevent a
// match.
bool crtc_matches(const UCHAR* crtc, const UCHAR* row) {
    for (ULONG i = 0; i < 14; ++i) {
        if (crtc[ZanVgaTimingRegisters[i]] != row[i]) return false;
    }
    return true;
}

// Everything the buffer names must lie inside it, and a queue it carries must be one this driver
// could have made.
bool well_formed(const VIDEO_HARDWARE_STATE_HEADER& h, ULONG length, const ZAN_VGA_VALIDATOR_STATE* queue) {
    struct Block {
        ULONG at, size;
    } blocks[] = {
        {h.BasicSequencerOffset, kSeqCount}, {h.BasicCrtContOffset, kCrtcCount}, {h.BasicGraphContOffset, kGfxCount},
        {h.BasicAttribContOffset, kAttrCount}, {h.BasicDacOffset, kDacBytes}, {h.BasicLatchesOffset, 4},
        {h.Plane1Offset, kPlane}, {h.Plane2Offset, kPlane}, {h.Plane3Offset, kPlane}, {h.Plane4Offset, kPlane},
        {h.ExtendedValidatorStateOffset, (h.VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE) ? ZAN_VGA_EXTENDED_SIZE : 0},
    };
    for (const Block& b : blocks) {
        // The sum is taken in 64 bits, since an offset near 4 GB plus a plane would wrap to a
        // small number in 32. Blocks may not start inside the header.
        if (b.at < kHeader || static_cast<ULONGLONG>(b.at) + b.size > length) return false;
    }
    if (!queue) return true;
    return queue->ulCount <= ZAN_VGA_QUEUE_ENTRIES + 1 && ZanVgaTrapTable(queue->ulTableEntries);
}

// How many bytes of the current colour triple the DAC already took: write until its index moves.
// The entry it crosses is read first and written back whole, so the probe leaves it as it was.
UCHAR probe_dac_position(PZAN_DEVICE_EXTENSION x, UCHAR index) {
    UCHAR entry[3];
    ZanVgaOut(x, kDacRead, index);
    for (UCHAR& c : entry) c = ZanVgaIn(x, kDacData);
    ULONG writes = 0;
    while (writes < 3) {
        ZanVgaOut(x, kDacData, 0);
        ++writes;
        if (ZanVgaIn(x, kDacWrite) != index) break;
    }
    ZanVgaOut(x, kDacWrite, index);
    for (UCHAR c : entry) ZanVgaOut(x, kDacData, c);
    return static_cast<UCHAR>(3 - writes);
}

}  // namespace

// The output buffer is read first: it holds a VIDEO_HARDWARE_STATE whose pointer and length name
// the real destination. The chip is not put back afterwards; the DAC mask stays 0, for example,
// and the graphics registers keep the settings used for reading the planes.
VP_STATUS VgaCompatSaveState(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = ZanVgaState(pExt);
    if (!v) return ERROR_INVALID_FUNCTION;
    if (io.out_length < sizeof(VIDEO_HARDWARE_STATE)) return ERROR_INSUFFICIENT_BUFFER;
    VIDEO_HARDWARE_STATE state;
    memcpy(&state, io.out, sizeof state);
    if (state.StateLength < ZAN_VGA_STATE_SIZE) return ERROR_INSUFFICIENT_BUFFER;
    if (!state.StateHeader) return ERROR_INVALID_PARAMETER;
    auto* buffer = reinterpret_cast<PUCHAR>(state.StateHeader);
    VIDEO_HARDWARE_STATE_HEADER h{};
    h.Length = kHeader;
    h.BasicSequencerOffset = kSeqAt;
    h.BasicCrtContOffset = kCrtcAt;
    h.BasicGraphContOffset = kGfxAt;
    h.BasicAttribContOffset = kAttrAt;
    h.BasicDacOffset = kDacAt;
    h.BasicLatchesOffset = kLatchAt;
    h.ExtendedValidatorStateOffset = kExtAt;
    h.PlaneLength = kPlane;

    UCHAR misc = ZanVgaIn(pExt, kMiscRead);
    // Bit 0 of the miscellaneous output chooses between the colour and the monochrome addresses;
    // the status register lies 6 above the CRTC index, at 0x3DA or 0x3BA.
    ULONG crtc = (misc & 1) ? 0x3D4 : 0x3B4, status = crtc + 6;
    // Read at 0x3CC but filed under 0x3C2, the port the restore writes it to.
    port_value(h, kMiscWrite) = misc;
    ZanVgaOut(pExt, 0x3C3, 1);

    UCHAR* dac = buffer + kDacAt;
    port_value(h, kDacMask) = ZanVgaIn(pExt, kDacMask);
    UCHAR write_index = ZanVgaIn(pExt, kDacWrite);
    UCHAR dac_state = ZanVgaIn(pExt, kDacRead) & 3;
    dac_state |= static_cast<UCHAR>(probe_dac_position(pExt, write_index) << 4);
    port_value(h, kDacWrite) = write_index;
    port_value(h, kDacRead) = dac_state;
    // Entry 0 is saved and then blackened. With the mask at 0 each pixel looks up entry 0, so the
    // screen stays black during the rest of the save.
    ZanVgaOut(pExt, kDacRead, 0);
    for (ULONG i = 0; i < 3; ++i) dac[i] = ZanVgaIn(pExt, kDacData);
    ZanVgaOut(pExt, kDacWrite, 0);
    for (ULONG i = 0; i < 3; ++i) ZanVgaOut(pExt, kDacData, 0);
    ZanVgaOut(pExt, kDacMask, 0);

    // Index and data are read before the probe below, which may overwrite either of them.
    UCHAR attr_index = ZanVgaIn(pExt, kAttr), attr_data = ZanVgaIn(pExt, kAttr + 1);
    port_value(h, kAttr) = attr_index;
    port_value(h, kSeq) = ZanVgaIn(pExt, kSeq);
    // With the sequencer in reset, a write to the attribute port shows by its read-back whether it
    // landed as an index (flip-flop in the index state) or as data.
    seq_reset(pExt, true);
    // Flipping bit 4 gives a value sure to differ from the current index and leaves bit 5, which
    // keeps the palette on the screen, alone: 0x20 becomes 0x30.
    UCHAR toggled = attr_index ^ 0x10;
    ZanVgaOut(pExt, kAttr, toggled);
    bool was_data = ZanVgaIn(pExt, kAttr) != toggled;
    h.AttribIndexDataState = was_data ? 1 : 0;
    if (was_data) {
        // The probe landed in the register's data, so that is repaired with an index and data
        // pair; the third write leaves the flip-flop waiting for data, as it was found.
        ZanVgaOut(pExt, kAttr, attr_index);
        ZanVgaOut(pExt, kAttr, attr_data);
        ZanVgaOut(pExt, kAttr, attr_index);
    } else {
        // Reading the status register sets the flip-flop back to the index state, before the old
        // index is written and once more after it.
        ZanVgaIn(pExt, status);
        ZanVgaOut(pExt, kAttr, attr_index);
        ZanVgaIn(pExt, status);
    }
    seq_reset(pExt, false);

    // Entry 0 was saved before it was blackened, so the rest starts at entry 1, byte 3 of the
    // block.
    ZanVgaOut(pExt, kDacRead, 1);
    for (ULONG i = 3; i < kDacBytes; ++i) dac[i] = ZanVgaIn(pExt, kDacData);
    // Feature control is read at 0x3CA but written at the status port's address, so it is filed
    // under that.
    port_value(h, status) = ZanVgaIn(pExt, kFeatureRead);
    // The index registers are saved before the indexed reads below move them.
    port_value(h, crtc) = ZanVgaIn(pExt, crtc);
    port_value(h, kGfx) = ZanVgaIn(pExt, kGfx);

    // CRTC 3 bit 7 makes 0x10 and 0x11 read back; the saved copy keeps CRTC 3 as it was.
    UCHAR* saved_crtc = buffer + kCrtcAt;
    UCHAR crtc3 = ZanVgaIndexed(pExt, crtc, 3);
    ZanVgaSetIndexed(pExt, crtc, 3, crtc3 | 0x80);
    for (ULONG i = 0; i < kCrtcCount; ++i) saved_crtc[i] = ZanVgaIndexed(pExt, crtc, static_cast<UCHAR>(i));
    saved_crtc[3] = crtc3;
    // Has to come before the sequencer registers are read, so that the bit set here is part of the
    // saved register 1. The restore clears it again for TV output.
    if ((pExt->pBoard->flBoard & kTvTimings) && v->pCrtcTable && crtc_matches(saved_crtc, v->pCrtcTable)) {
        ZanVgaSetIndexed(pExt, kSeq, 1, ZanVgaIndexed(pExt, kSeq, 1) | 0x08);
    }
    for (ULONG i = 0; i < kSeqCount; ++i) buffer[kSeqAt + i] = ZanVgaIndexed(pExt, kSeq, static_cast<UCHAR>(i));
    for (ULONG i = 0; i < kGfxCount; ++i) buffer[kGfxAt + i] = ZanVgaIndexed(pExt, kGfx, static_cast<UCHAR>(i));
    for (ULONG i = 0; i < kAttrCount; ++i) buffer[kAttrAt + i] = ZanVgaReadAttr(pExt, static_cast<UCHAR>(i));

    // The latches: written whole to the window's last byte in write mode 1, then read plane by plane.
    const UCHAR* gfx = buffer + kGfxAt;
    const UCHAR* seq = buffer + kSeqAt;
    seq_reset(pExt, true);
    ZanVgaOut(pExt, kMiscWrite, misc | 0x02);
    // Maps the 64 KB window at 0xA0000 and turns odd/even chaining off; a value of 0x0E becomes
    // 0x04.
    ZanVgaSetIndexed(pExt, kGfx, 6, static_cast<UCHAR>((gfx[6] & ~0x0E) | 0x04));
    // Bit 2 set and bit 3 clear gives plain planar addressing, with neither odd/even nor chain-4:
    // 0x0E becomes 0x06.
    ZanVgaSetIndexed(pExt, kSeq, 4, static_cast<UCHAR>((seq[4] | 0x04) & ~0x08));
    ZanVgaSetIndexed(pExt, kSeq, 2, 0x0F);
    ZanVgaSetIndexed(pExt, kGfx, 5, static_cast<UCHAR>((gfx[5] & ~0x1B) | 0x01));
    seq_reset(pExt, false);
    // In write mode 1 the data byte is ignored and the latches are stored instead. No video memory
    // may be read before this, as a read would reload the latches.
    ZanVgaWriteMemory(pExt, kPlane - 1, 0);
    for (ULONG p = 0; p < 4; ++p) {
        ZanVgaSetIndexed(pExt, kGfx, 4, static_cast<UCHAR>(p));
        buffer[kLatchAt + p] = ZanVgaReadMemory(pExt, kPlane - 1);
    }
    // A pending reset queue travels with the state. Without one the flag stays clear and the
    // restore starts with an empty queue.
    if (v->Validator.ulCount) {
        h.VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
        memset(buffer + kExtAt, 0, ZAN_VGA_EXTENDED_SIZE);
        memcpy(buffer + kExtAt, &v->Validator, sizeof v->Validator);
    }
    h.Plane1Offset = kPlaneAt[0];
    h.Plane2Offset = kPlaneAt[1];
    h.Plane3Offset = kPlaneAt[2];
    h.Plane4Offset = kPlaneAt[3];
    for (ULONG p = 0; p < 4; ++p) {
        ZanVgaSetIndexed(pExt, kGfx, 4, static_cast<UCHAR>(p));
        // Relies on the addressing set up for the latches; only the plane chosen for reading
        // changes between rounds.
        for (ULONG i = 0; i < kPlane; ++i) buffer[kPlaneAt[p] + i] = ZanVgaReadMemory(pExt, i);
    }
    // The header goes out last because its flags and plane offsets are filled in along the way.
    memcpy(buffer, &h, sizeof h);
    io.information = sizeof(VIDEO_HARDWARE_STATE);
    return NO_ERROR;
}

VP_STATUS VgaCompatRestoreState(PZAN_DEVICE_EXTENSION pExt, ZAN_IO& io) {
    PZAN_VGA_STATE v = ZanVgaState(pExt);
    if (!v) return ERROR_INVALID_FUNCTION;
    if (io.in_length < sizeof(VIDEO_HARDWARE_STATE)) return ERROR_INSUFFICIENT_BUFFER;
    auto state = ZanReadIn<VIDEO_HARDWARE_STATE>(io);
    if (state.StateLength < ZAN_VGA_STATE_SIZE) return ERROR_INSUFFICIENT_BUFFER;
    if (!state.StateHeader) return ERROR_INVALID_PARAMETER;
    const auto* buffer = reinterpret_cast<const UCHAR*>(state.StateHeader);
    VIDEO_HARDWARE_STATE_HEADER h;
    // Works from a copy, so the offsets that are checked are the ones used later.
    memcpy(&h, buffer, sizeof h);
    ZAN_VGA_VALIDATOR_STATE queue{};
    bool queued = h.VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE;
    if (!well_formed(h, state.StateLength, nullptr)) return ERROR_INVALID_PARAMETER;
    if (queued) memcpy(&queue, buffer + h.ExtendedValidatorStateOffset, sizeof queue);
    if (queued && !well_formed(h, state.StateLength, &queue)) return ERROR_INVALID_PARAMETER;

    UCHAR seq[kSeqCount], crtc_regs[kCrtcCount], gfx[kGfxCount], attr[kAttrCount], latches[4];
    memcpy(seq, buffer + h.BasicSequencerOffset, sizeof seq);
    memcpy(crtc_regs, buffer + h.BasicCrtContOffset, sizeof crtc_regs);
    memcpy(gfx, buffer + h.BasicGraphContOffset, sizeof gfx);
    memcpy(attr, buffer + h.BasicAttribContOffset, sizeof attr);
    memcpy(latches, buffer + h.BasicLatchesOffset, sizeof latches);
    const UCHAR* dac = buffer + h.BasicDacOffset;
    bool tv = pExt->pBoard->flBoard & kTvTimings;
    if (tv && v->pTvTable) {
        // The saved timings are looked up among the 15 reference rows, and the row with the same
        // number replaces them. Timings that match none are restored unchanged.
        for (ULONG k = 0; k < 15; ++k) {
            if (!crtc_matches(crtc_regs, ZanVgaReferenceTimings[k])) continue;
            for (ULONG i = 0; i < 14; ++i) crtc_regs[ZanVgaTimingRegisters[i]] = v->pTvTable[k][i];
            // Bit 0 selects characters 8 dots wide and clearing bit 3 gives the full dot clock.
            // The panning register is zeroed along with it, since the value used with 9-dot
            // characters would shift the picture.
            seq[1] = static_cast<UCHAR>((seq[1] | 0x01) & ~0x08);
            attr[0x13] = 0;
            break;
        }
    }

    ZanVgaOut(pExt, kDacWrite, 0);
    // Blanks the picture until the saved mask is written near the end.
    ZanVgaOut(pExt, kDacMask, 0);
    seq_reset(pExt, true);
    ZanVgaSetIndexed(pExt, kGfx, 6, static_cast<UCHAR>((gfx[6] & ~0x0E) | 0x04));
    ZanVgaSetIndexed(pExt, kSeq, 4, static_cast<UCHAR>((seq[4] | 0x04) & ~0x08));
    seq_reset(pExt, false);
    // Write mode 0 with a full bit mask, no rotation or logic function and no set/reset, so that
    // bytes reach the selected plane unchanged.
    ZanVgaSetIndexed(pExt, kGfx, 5, 0);
    ZanVgaSetIndexed(pExt, kGfx, 8, 0xFF);
    ZanVgaSetIndexed(pExt, kGfx, 3, 0);
    ZanVgaSetIndexed(pExt, kGfx, 1, 0);
    // Each plane's last byte receives its latch value, and a read loads the four latches at once,
    // so the read after the fourth plane completes them. This comes before the plane data, which
    // overwrites those bytes; writes in mode 0 leave the latches alone.
    for (ULONG p = 0; p < 4; ++p) {
        ZanVgaSetIndexed(pExt, kSeq, 2, static_cast<UCHAR>(1u << p));
        ZanVgaWriteMemory(pExt, kPlane - 1, latches[p]);
        ZanVgaReadMemory(pExt, kPlane - 1);
    }
    const ULONG planes[4] = {h.Plane1Offset, h.Plane2Offset, h.Plane3Offset, h.Plane4Offset};
    for (ULONG p = 0; p < 4; ++p) {
        ZanVgaSetIndexed(pExt, kSeq, 2, static_cast<UCHAR>(1u << p));
        for (ULONG i = 0; i < kPlane; ++i) ZanVgaWriteMemory(pExt, i, buffer[planes[p] + i]);
    }
    if (queued) {
        v->Validator = queue;
    } else {
        v->Validator = ZAN_VGA_VALIDATOR_STATE{};
        v->Validator.ulTableEntries = 4;
    }
    // A queue in progress needs the full trap table, so queue and table are restored together.
    VideoPortSetTrappedEmulatorPorts(pExt, v->Validator.ulTableEntries, ZanVgaTrapTable(v->Validator.ulTableEntries));

    UCHAR misc = port_value(h, kMiscWrite);
    seq_reset(pExt, true);
    // Bit 3 is held clear here, as the validators do for trapped writes.
    ZanVgaOut(pExt, kMiscWrite, misc & ~0x08);
    // Starts at 1 because register 0 is the reset being held around this loop.
    for (ULONG i = 1; i < kSeqCount; ++i) {
        UCHAR value = i == 1 && tv ? static_cast<UCHAR>(seq[1] & ~0x08) : seq[i];
        ZanVgaSetIndexed(pExt, kSeq, static_cast<UCHAR>(i), value);
    }
    ZanVgaSetIndexed(pExt, kGfx, 6, gfx[6]);
    seq_reset(pExt, false);
    ULONG crtc = (misc & 1) ? 0x3D4 : 0x3B4, status = crtc + 6;
    // Bit 7 of CRTC register 0x11 write-protects registers 0 to 7, so it is cleared first; the
    // loop writes the saved value after it has passed those registers.
    ZanVgaSetIndexed(pExt, crtc, 0x11, crtc_regs[0x11] & 0x7F);
    for (ULONG i = 0; i < kCrtcCount; ++i) ZanVgaSetIndexed(pExt, crtc, static_cast<UCHAR>(i), crtc_regs[i]);
    for (ULONG i = 0; i < kGfxCount; ++i) ZanVgaSetIndexed(pExt, kGfx, static_cast<UCHAR>(i), gfx[i]);
    // Puts the flip-flop in the index state, without which the index and data pairs below would be
    // swapped.
    ZanVgaIn(pExt, status);
    for (ULONG i = 0; i < kAttrCount; ++i) {
        ZanVgaOut(pExt, kAttr, static_cast<UCHAR>(i));
        ZanVgaOut(pExt, kAttr, attr[i]);
    }
    ZanVgaOut(pExt, kDacWrite, 0);
    for (ULONG i = 0; i < kDacBytes; ++i) ZanVgaOut(pExt, kDacData, dac[i]);

    // The index registers come after the register loops, which moved them.
    ZanVgaOut(pExt, crtc, port_value(h, crtc));
    ZanVgaOut(pExt, kSeq, port_value(h, kSeq));
    ZanVgaOut(pExt, kGfx, port_value(h, kGfx));
    ZanVgaOut(pExt, status, port_value(h, status));
    ZanVgaIn(pExt, status);
    ZanVgaOut(pExt, kAttr, port_value(h, kAttr));
    // The write above leaves the flip-flop waiting for data; a saved state of 0 means index, which
    // one more status read brings back.
    if (!h.AttribIndexDataState) ZanVgaIn(pExt, status);
    ZanVgaOut(pExt, kDacMask, port_value(h, kDacMask));
    UCHAR dac_state = port_value(h, kDacRead), index = port_value(h, kDacWrite);
    // State 3 means the DAC was last set up for reading, so the index goes to the read port.
    if ((dac_state & 3) == 3) {
        ZanVgaOut(pExt, kDacRead, index);
    } else {
        ZanVgaOut(pExt, kDacWrite, index);
        ULONG passed = (dac_state >> 4) & 3;
        // Sends again the components the entry had already taken, so the next write continues the
        // triple: index 5 with 2 passed sends bytes 15 and 16.
        for (ULONG i = 0; i < passed && i < 3; ++i) ZanVgaOut(pExt, kDacData, dac[index * 3u + i]);
    }
    return NO_ERROR;
}
