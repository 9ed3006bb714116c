// Save and restore of the whole VGA state checked against the board's own, the buffer rules of a
// restore, the validators of a full-screen application's trapped ports, and the reset to VGA.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "plat/nt.h"
#include "sim/bus.h"
#include "vga_fixture.h"

namespace zantest {
namespace {

using ZanVgaState = VgaTest;

// What of the board's VGA state a save and restore must bring back.
struct Snapshot {
    // The array sizes are the register counts of a standard VGA, and the palette is 256 entries of
    // three bytes.
    std::array<uint8_t, 5> seq;
    std::array<uint8_t, 25> crtc;
    std::array<uint8_t, 9> gfx;
    std::array<uint8_t, 21> attr;
    std::array<uint8_t, 768> palette;
    // One latch for each of the four planes.
    std::array<uint8_t, 4> latches;
    uint8_t misc, dac_mask, feature, seq_index, gfx_index, crtc_index, attr_index;
    // Tells whether the next write to 0x3C0 is taken as an index or as data.
    bool attr_flip;
    unsigned dac_position;
    std::vector<uint8_t> planes;

    // Reads through the board's own accessors and not through ports, because a port read can
    // change what is being recorded: reading 0x3DA, for one, resets the attribute flip-flop.
    static Snapshot of(const sim::hollin::Board& b) {
        Snapshot s{};
        for (unsigned i = 0; i < s.seq.size(); ++i) s.seq[i] = b.seq(i);
        for (unsigned i = 0; i < s.crtc.size(); ++i) s.crtc[i] = b.crtc(i);
        for (unsigned i = 0; i < s.gfx.size(); ++i) s.gfx[i] = b.gfx(i);
        for (unsigned i = 0; i < s.attr.size(); ++i) s.attr[i] = b.attr(i);
        s.palette = b.palette();
        for (unsigned p = 0; p < 4; ++p) s.latches[p] = b.latch(p);
        s.misc = b.misc();
        s.dac_mask = b.dac_mask();
        s.feature = b.feature_control();
        s.seq_index = b.seq_index();
        s.gfx_index = b.gfx_index();
        s.crtc_index = b.crtc_index();
        s.attr_index = b.attr_index();
        s.attr_flip = b.attr_flip();
        s.dac_position = b.dac_write_position();
        // The last byte of each plane carries the latches while they are saved.
        for (unsigned p = 0; p < 4; ++p)
            for (uint32_t a = 0; a + 1 < sim::hollin::Board::kPlaneSize; ++a) s.planes.push_back(b.plane(p, a));
        return s;
    }
};

void out(uint16_t port, uint8_t v) { sim::bus().io_write(port, v, 1); }

// A text screen with the registers caught mid-way: the DAC `passed` bytes into entry 7, the
// attribute flip-flop in its data state, odd indices selected.
void busy_text_screen(sim::hollin::Board& b, unsigned passed) {
    // The pattern differs from plane to plane, so swapped planes would be noticed: at address 1,
    // plane 0 holds 3 and plane 1 holds 5.
    for (unsigned p = 0; p < 4; ++p)
        for (uint32_t a = 0; a < sim::hollin::Board::kPlaneSize; ++a) b.set_plane(p, a, static_cast<uint8_t>(a * (p + 3) + p));
    // One index write is enough for all 768 bytes, since the DAC moves on by itself after each
    // triple.
    out(0x3C8, 0);
    for (unsigned i = 0; i < 768; ++i) out(0x3C9, static_cast<uint8_t>(i * 5 + 1));
    out(0x3C6, 0xFE);
    out(0x3DA, 0x00);
    // Selects an index in each register group that the save has to preserve, although it uses the
    // same index ports to read the registers.
    out(0x3CE, 5);
    out(0x3D4, 0x0E);
    // The read puts the attribute flip-flop into its index state, so the next write to 0x3C0 is
    // known to be an index. Without it the 0x31 could land as data.
    sim::bus().io_read(0x3DA, 1);
    out(0x3C0, 0x31);  // index 0x11 with the palette on the screen: now the data state
    out(0x3C4, 2);
    // The latches from one read of the text window.
    sim::bus().mem_read(static_cast<uint8_t*>(sim::bus().host_of(0xA0000, 0x20000)) + 0x18040, 1);
    // This comes last because the DAC has a single position, and the palette load above would
    // overwrite it.
    out(0x3C8, 7);
    for (unsigned i = 0; i < passed; ++i) out(0x3C9, static_cast<uint8_t>(0x2A + i));
}

TEST_F(ZanVgaState, SaveAndRestoreBringTheBoardBack) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    // A DAC entry takes three bytes, so a save can find it with 0, 1 or 2 of them written. Each
    // position gets its own round.
    for (unsigned passed = 0; passed < 3; ++passed) {
        SCOPED_TRACE(passed);
        busy_text_screen(board(), passed);
        // Taken before the save, so a save that disturbs the board and a restore that misses
        // something both show up in the comparison.
        Snapshot before = Snapshot::of(board());
        StateBuffer state;
        ASSERT_EQ(save(state), NO_ERROR);
        VIDEO_HARDWARE_STATE_HEADER h = state.header();
        EXPECT_EQ(h.Length, 164u);
        EXPECT_EQ(h.PlaneLength, 0x10000u);
        // The last plane starts at 198160 and is 65536 long, so it ends at 263696.
        EXPECT_EQ(h.Plane4Offset, 198160u);
        EXPECT_EQ(h.AttribIndexDataState, 1);
        // The port values are stored from 0x3B0 upwards, so port 0x3C2 is element 0x12.
        EXPECT_EQ(h.PortValue[0x3C2 - 0x3B0], before.misc);
        EXPECT_EQ((h.PortValue[0x3C7 - 0x3B0] >> 4) & 3, passed);  // bytes of the triple the DAC took
        EXPECT_EQ(h.VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE, 0u);

        // Anything else on the screen, then back.
        sim::hollin::BiosCall planar{0x12};
        // A planar mode reprograms the VGA registers, so the restore has real differences to undo.
        // The plane bytes and the palette are then spoiled as well.
        ASSERT_EQ(board().int10(planar), 0u);
        for (unsigned p = 0; p < 4; ++p) board().set_plane(p, 0x100, 0x5A);
        out(0x3C8, 0);
        for (unsigned i = 0; i < 768; ++i) out(0x3C9, 0);
        // Goes through the request with the buffer exactly as the save left it.
        ASSERT_EQ(restore(state), NO_ERROR);
        Snapshot after = Snapshot::of(board());

        EXPECT_EQ(after.seq, before.seq);
        EXPECT_EQ(after.crtc, before.crtc);
        EXPECT_EQ(after.gfx, before.gfx);
        EXPECT_EQ(after.attr, before.attr);
        EXPECT_EQ(after.latches, before.latches);
        EXPECT_EQ(after.misc, before.misc);
        EXPECT_EQ(after.dac_mask, before.dac_mask);
        EXPECT_EQ(after.feature, before.feature);
        EXPECT_EQ(after.seq_index, before.seq_index);
        EXPECT_EQ(after.gfx_index, before.gfx_index);
        EXPECT_EQ(after.crtc_index, before.crtc_index);
        EXPECT_EQ(after.attr_index, before.attr_index);
        EXPECT_EQ(after.attr_flip, before.attr_flip);
        // Covers the byte within the triple as well as the entry, which is what the three rounds
        // vary.
        EXPECT_EQ(after.dac_position, before.dac_position);
        // The probe of the DAC's position leaves the entry it crosses as it was.
        for (unsigned i = 0; i < 768; ++i) EXPECT_EQ(after.palette[i], before.palette[i]) << "DAC byte " << i;
        // Compared as a plain condition, so a mismatch does not print the contents of all four
        // planes.
        EXPECT_TRUE(after.planes == before.planes);
    }
}

TEST_F(ZanVgaState, RestoreRefusesABufferThatDoesNotHoldWhatItNames) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    StateBuffer good;
    ASSERT_EQ(save(good), NO_ERROR);
    // One byte less than the full size is refused by the save and by the restore.
    EXPECT_EQ(save(good, ZAN_VGA_STATE_SIZE - 1), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(restore(good, ZAN_VGA_STATE_SIZE - 1), ERROR_INSUFFICIENT_BUFFER);
    struct Case {
        const char* name;
        // Each case damages the header, the queue record or both. The queue cases also set the
        // flag that says a queue was saved, as the queue matters to a restore when that flag is
        // there.
        void (*spoil)(VIDEO_HARDWARE_STATE_HEADER&, ZAN_VGA_VALIDATOR_STATE&);
    } cases[] = {
        {"a plane past the end", [](VIDEO_HARDWARE_STATE_HEADER& h, ZAN_VGA_VALIDATOR_STATE&) { h.Plane4Offset += 1; }},
        {"the DAC inside the header", [](VIDEO_HARDWARE_STATE_HEADER& h, ZAN_VGA_VALIDATOR_STATE&) { h.BasicDacOffset = 100; }},
        {"the queue past the end",
         [](VIDEO_HARDWARE_STATE_HEADER& h, ZAN_VGA_VALIDATOR_STATE&) {
             h.VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
             h.ExtendedValidatorStateOffset = 0xFFFF;
         }},
        {"a queue longer than it can be",
         [](VIDEO_HARDWARE_STATE_HEADER& h, ZAN_VGA_VALIDATOR_STATE& q) {
             h.VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
             // The count is too large while the table size is a valid 2, so the count is the one
             // thing wrong.
             q.ulCount = ZAN_VGA_QUEUE_ENTRIES + 2;
             q.ulTableEntries = 2;
         }},
        {"a trapped-port table that is not one of the two",
         [](VIDEO_HARDWARE_STATE_HEADER& h, ZAN_VGA_VALIDATOR_STATE& q) {
             h.VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
             // The two tables have 2 and 4 entries, which makes 3 the value between them.
             q.ulTableEntries = 3;
         }},
    };
    // Read before the damaged restores, to show afterwards that the checks come ahead of the first
    // write to the board.
    uint8_t misc = board().misc();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the good buffer, so the damage does not add up.
        StateBuffer bad = good;
        VIDEO_HARDWARE_STATE_HEADER h = bad.header();
        ZAN_VGA_VALIDATOR_STATE q{};
        // A valid table size to begin with, so that the queue record is acceptable until the case
        // spoils it.
        q.ulTableEntries = 4;
        c.spoil(h, q);
        bad.set_header(h);
        // Placed at a fixed byte and not at the header's own offset, because a case may have
        // changed that offset.
        memcpy(bad.bytes.data() + 996, &q, sizeof q);
        EXPECT_EQ(restore(bad), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(board().misc(), misc);  // nothing reached the board
    // The length is correct here, so it is the null buffer that must be refused.
    VIDEO_HARDWARE_STATE none{nullptr, ZAN_VGA_STATE_SIZE};
    EXPECT_EQ(request(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &none, sizeof none).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanVgaState, MiscellaneousOutputIsWrittenInASequencerResetWithoutTheClockBit) {
    ASSERT_EQ(request(IOCTL_VIDEO_ENABLE_VDM).status, NO_ERROR);
    auto trapped = plat::videoport::trapped_ports(0);
    // With no reset pending the larger table of four ranges is in force. The third and fourth
    // cover miscellaneous output and the sequencer, whose writes are handled by the validators.
    ASSERT_EQ(trapped.size(), 4u);
    EXPECT_EQ(trapped[2].RangeStart.QuadPart, 0x3C2);
    EXPECT_EQ(trapped[2].RangeVisible, 0);
    EXPECT_EQ(trapped[3].RangeStart.QuadPart, 0x3C4);
    // Index 3 is selected first because writing miscellaneous output needs sequencer register 0,
    // and the application's index must be back afterwards.
    ASSERT_EQ(app_out(0x3C4, 3), NO_ERROR);
    ASSERT_EQ(app_out(0x3C2, 0x6F), NO_ERROR);
    // 0x6F without bit 3 is 0x67.
    EXPECT_EQ(board().misc(), 0x67);
    EXPECT_EQ(board().seq_index(), 3);
    EXPECT_EQ(board().seq(0), 0x03);  // the reset ended
    // Visible ports go straight to the board.
    ASSERT_EQ(app_out(0x3CE, 6), NO_ERROR);
    EXPECT_EQ(board().gfx_index(), 6);
}

TEST_F(ZanVgaState, ASequencerResetIsQueuedAndPlayedBackWhole) {
    ASSERT_EQ(request(IOCTL_VIDEO_ENABLE_VDM).status, NO_ERROR);
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    // Kept to prove that the queued write to this register does not take effect early.
    uint8_t map_mask = board().seq(2);
    // A word written to 0x3C4 carries the index in its low byte and the data in its high byte, so
    // 0x0100 puts 1 into register 0.
    ASSERT_EQ(app_out(0x3C4, 0x0100, 2), NO_ERROR);  // the reset starts, as one word
    // The smaller table of two ranges is in force while writes are being queued.
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 2u);
    EXPECT_EQ(board().seq(0), 0x03) << "the reset waits for the playback";
    ASSERT_EQ(app_out(0x3C4, 2), NO_ERROR);
    ASSERT_EQ(app_out(0x3C5, 0x0A), NO_ERROR);
    // This port went straight to the board before; during the reset it has to be queued as well,
    // to keep the writes in order.
    ASSERT_EQ(app_out(0x3CE, 5), NO_ERROR);
    EXPECT_EQ(board().seq(2), map_mask);
    ASSERT_EQ(app_out(0x3C4, 0), NO_ERROR);
    // Data 3 sets both reset bits again, which ends the sequence and plays the queue in its
    // original order.
    ASSERT_EQ(app_out(0x3C5, 0x03), NO_ERROR);  // the reset ends: played back
    EXPECT_EQ(board().seq(2), 0x0A);
    EXPECT_EQ(board().gfx_index(), 5);
    EXPECT_EQ(board().seq(0), 0x03);
    // The application selected index 0 last, and the playback must end there too.
    EXPECT_EQ(board().seq_index(), 0);
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 4u);
    // An empty queue and the four-range table belong together; one without the other would leave
    // writes handled the wrong way.
    EXPECT_EQ(vga()->Validator.ulCount, 0u);
}

TEST_F(ZanVgaState, TheFortyFifthWriteAndAnInputForceAPlayback) {
    ASSERT_EQ(request(IOCTL_VIDEO_ENABLE_VDM).status, NO_ERROR);
    // Selecting the index does not start a reset, so this write is not counted in the queue.
    ASSERT_EQ(app_out(0x3C4, 0), NO_ERROR);
    ASSERT_EQ(app_out(0x3C5, 0x01), NO_ERROR);  // entry 1
    // Entry 1 and these 43 make 44, which fills the queue. The last index written is 42.
    for (uint8_t i = 0; i < 43; ++i) ASSERT_EQ(app_out(0x3CE, i), NO_ERROR);
    EXPECT_EQ(vga()->Validator.ulCount, ZAN_VGA_QUEUE_ENTRIES);
    // A full queue is still held back; it takes one more write to force it out.
    EXPECT_NE(board().gfx_index(), 42);
    ASSERT_EQ(app_out(0x3CE, 0x77), NO_ERROR);  // the 45th
    EXPECT_EQ(board().gfx_index(), 42);
    // The board gets the 44 entries first. The queue then begins again with the reset, because the
    // application has not ended it, and the new write becomes the second entry.
    EXPECT_EQ(vga()->Validator.ulCount, 2u);  // the reset again, then the 45th write
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 2u);
    // A read needs the board's real state, so the queued writes must be played first. The value
    // read is of no interest here.
    app_in(0x3CF);
    EXPECT_EQ(board().gfx_index(), 0x77);
    // The reset entry remains, since the application is still inside its reset.
    EXPECT_EQ(vga()->Validator.ulCount, 1u);
}

TEST_F(ZanVgaState, ValidatorsRefusePortsOutsideTheVgaRangeAndSkipBadQueuedWidths) {
    auto ctx = reinterpret_cast<ULONG_PTR>(ext());
    UCHAR b = 0;
    USHORT w = 0;
    ULONG d = 0;
    // The accepted ports run from 0x3B0 to 0x3DF, and these two lie just outside each end.
    EXPECT_EQ(VgaCompatValidatorUchar(ctx, 0x3E0, EMULATOR_WRITE_ACCESS, &b), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VgaCompatValidatorUchar(ctx, 0x3AF, EMULATOR_READ_ACCESS, &b), ERROR_INVALID_PARAMETER);
    // The whole access must fit: two bytes at 0x3DF would reach 0x3E0, and so would four bytes at
    // 0x3DD.
    EXPECT_EQ(VgaCompatValidatorUshort(ctx, 0x3DF, EMULATOR_WRITE_ACCESS, &w), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VgaCompatValidatorUlong(ctx, 0x3DD, EMULATOR_READ_ACCESS, &d), ERROR_INVALID_PARAMETER);
    // A zero context has no device extension behind it and is refused even for a valid port.
    EXPECT_EQ(VgaCompatValidatorUchar(0, 0x3C4, EMULATOR_READ_ACCESS, &b), ERROR_INVALID_PARAMETER);
    // Four bytes at 0x3DC end at 0x3DF, the last port of the range, so this one is allowed.
    EXPECT_EQ(VgaCompatValidatorUlong(ctx, 0x3DC, EMULATOR_READ_ACCESS, &d), NO_ERROR);

    // A restored queue with an entry of no width: it is said and skipped, the others played.
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    StateBuffer state;
    ASSERT_EQ(save(state), NO_ERROR);
    VIDEO_HARDWARE_STATE_HEADER h = state.header();
    // The saved state had no queue pending, so the flag is set by hand to make the restore take
    // the record built below.
    h.VGAStateFlags |= VIDEO_STATE_UNEMULATED_VGA_STATE;
    state.set_header(h);
    ZAN_VGA_VALIDATOR_STATE q{};
    q.ulCount = 3;
    // The queue opens with the write that starts a sequencer reset, as a real one does.
    q.Entries[0] = {0x3C4, ZAN_VGA_WORD, 0, 0x0100};
    // A width of 5 is neither byte nor word. Its index 9 must not reach the board.
    q.Entries[1] = {0x3CE, 5, 0, 0x09};
    q.Entries[2] = {0x3CE, ZAN_VGA_BYTE, 0, 0x04};
    // Two ranges is the table that goes with a pending queue, and the restore has to install it.
    q.ulTableEntries = 2;
    memcpy(state.bytes.data() + h.ExtendedValidatorStateOffset, &q, sizeof q);
    ASSERT_EQ(restore(state), NO_ERROR);
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 2u);
    // Cleared just before the playback, so the message found below can come from nowhere else.
    plat::nt::clear_debug_output();
    ASSERT_EQ(app_out(0x3C4, 0), NO_ERROR);
    // Ends the reset and so plays the restored queue.
    ASSERT_EQ(app_out(0x3C5, 0x03), NO_ERROR);
    EXPECT_NE(plat::nt::debug_output().find("InvalidValidatorAccessType\n"), std::string::npos);
    // The entry after the bad one was still played: the index is 4, not 9.
    EXPECT_EQ(board().gfx_index(), 4);
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 4u);
}

TEST_F(ZanVgaState, ASavedQueueComesBackWithItsTable) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    ASSERT_EQ(request(IOCTL_VIDEO_ENABLE_VDM).status, NO_ERROR);
    ASSERT_EQ(app_out(0x3C4, 0x0100, 2), NO_ERROR);
    // The second queue entry. It selects the map mask, whose data is sent only after the restore.
    ASSERT_EQ(app_out(0x3C4, 2), NO_ERROR);
    StateBuffer state;
    ASSERT_EQ(save(state), NO_ERROR);
    EXPECT_EQ(state.header().VGAStateFlags & VIDEO_STATE_UNEMULATED_VGA_STATE, VIDEO_STATE_UNEMULATED_VGA_STATE);
    // Enabling again empties the queue, so the two entries found after the restore must have come
    // from the buffer.
    ASSERT_EQ(request(IOCTL_VIDEO_ENABLE_VDM).status, NO_ERROR);
    EXPECT_EQ(vga()->Validator.ulCount, 0u);
    ASSERT_EQ(restore(state), NO_ERROR);
    EXPECT_EQ(vga()->Validator.ulCount, 2u);
    EXPECT_EQ(plat::videoport::trapped_ports(0).size(), 2u);
    // Carries on where the application was saved: index 2 is still waiting in the queue, and this
    // is its data.
    ASSERT_EQ(app_out(0x3C5, 0x0C), NO_ERROR);
    // The word puts 3 into register 0, which ends the reset and plays everything, including the
    // part queued before the save.
    ASSERT_EQ(app_out(0x3C4, 0x0300, 2), NO_ERROR);
    EXPECT_EQ(board().seq(2), 0x0C);
}

TEST_F(ZanVgaState, ResetSetsTheTextEntryAgainOrAsksTheBiosForModeThree) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    // The number of earlier calls is noted so that the calls made by the reset can be told apart
    // from them.
    size_t calls = plat::videoport::int10_calls().size();
    ASSERT_EQ(request(IOCTL_VIDEO_RESET_DEVICE).status, NO_ERROR);
    const auto& after = plat::videoport::int10_calls();
    ASSERT_EQ(after.size(), calls + 2);
    // Two calls are expected from a text mode: 3 sets mode 3, and 0x0F00 is function 0x0F, which
    // asks for the current mode.
    EXPECT_EQ(after[calls].Eax, 3u);
    EXPECT_EQ(after[calls + 1].Eax, 0x0F00u);
    // The reset leaves text handling inactive, so the cursor request below is refused although the
    // screen is in a text mode.
    EXPECT_EQ(vga()->ulTextActive, 0u);
    VIDEO_CURSOR_POSITION p{0, 0};
    EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, sizeof p).status, ERROR_INVALID_FUNCTION);

    LONG own = find(800, 600, 16);
    ASSERT_GE(own, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(own)), NO_ERROR);
    // Counted again after the mode set, so that its own BIOS calls are left out.
    calls = plat::videoport::int10_calls().size();
    ASSERT_EQ(request(IOCTL_VIDEO_RESET_DEVICE).status, NO_ERROR);
    // From a mode that is not a text mode, the reset makes a single call, the one that sets mode
    // 3.
    ASSERT_EQ(plat::videoport::int10_calls().size(), calls + 1);
    EXPECT_EQ(plat::videoport::int10_calls().back().Eax, 3u);
    EXPECT_EQ(board().misc(), 0x67);  // the BIOS's text mode
}

}  // namespace
}  // namespace zantest
