// The adapter as a plain VGA, on a board with a flat panel: the VGA modes of the list and their mode
// set through the BIOS, and the text requests with their buffer and range rules.
#include <gtest/gtest.h>

#include <cstring>

#include "vga_fixture.h"

namespace zantest {
namespace {

using ZanVga = VgaTest;

// The six VGA entries must lead the list in a fixed order, because the loop compares ModeIndex
// with the position in want as well as the sizes.
TEST_F(ZanVga, DiscoveryOffersTheVgaModesAndTheEmulatorEntries) {
    const VIDEO_PORT_CONFIG_INFO& c = plat::videoport::config_info(0);
    EXPECT_EQ(c.NumEmulatorAccessEntries, 6u);
    EXPECT_EQ(c.HardwareStateSize, 0x40610u);
    EXPECT_EQ(c.EmulatorAccessEntriesContext, reinterpret_cast<ULONG_PTR>(ext()));
    EXPECT_EQ(get("VgaCompatible"), (std::vector<uint8_t>{1, 0, 0, 0}));
    auto m = modes();
    ASSERT_GE(m.size(), 6u);
    struct Want {
        ULONG width, height, refresh;
        bool graphics;
    } want[] = {{720, 400, 60, false}, {640, 350, 60, false}, {640, 480, 60, true},
                {640, 480, 72, true},  {640, 480, 75, true},  {640, 480, 85, true}};
    for (ULONG i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].ModeIndex, i);
        EXPECT_EQ(m[i].VisScreenWidth, want[i].width);
        EXPECT_EQ(m[i].VisScreenHeight, want[i].height);
        EXPECT_EQ(m[i].Frequency, want[i].refresh);
        EXPECT_EQ(m[i].BitsPerPlane, 4u);
        // The two text modes come first with VIDEO_MODE_GRAPHICS clear, and the four planar modes
        // follow with it set. All six report four bits per plane, so this flag is what tells them
        // apart.
        EXPECT_EQ((m[i].AttributeFlags & VIDEO_MODE_GRAPHICS) != 0, want[i].graphics);
    }
    EXPECT_NE(m[6].BitsPerPlane, 4u);  // the adapter's own modes follow
}

TEST_F(ZanVga, TextModeSetThroughTheBios) {
    plat::videoport::set_int10(nullptr);
    route_bios();
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    const auto& calls = plat::videoport::int10_calls();
    // An exact count: mode 3 is set and 0x0F00 asks the BIOS which mode is current. A text mode
    // set makes no board calls beforehand, unlike the planar one.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Eax, 3u);
    EXPECT_EQ(calls[1].Eax, 0x0F00u);
    // The after-mode-set stream, blink off, the text state recorded.
    EXPECT_EQ(board().seq(6), 0x12);
    EXPECT_EQ(board().seq(0x12), 0x00);
    for (unsigned i : {9u, 10u, 11u}) EXPECT_EQ(board().gfx(i), 0) << i;
    // Bit 3 of the attribute mode control register enables blinking. With it clear, the top bit of
    // a character's attribute picks a bright background instead.
    EXPECT_EQ(board().attr(0x10) & 0x08, 0);
    EXPECT_EQ(vga()->ulTextActive, 1u);
    EXPECT_EQ(vga()->flVga & ZAN_VGA_GRAPHICS, 0u);
    // These three agree with the 720x400 mode: 25 rows of 16 lines make 400 lines. The cursor and
    // font requests take their limits from this geometry.
    EXPECT_EQ(vga()->ulColumns, 80u);
    EXPECT_EQ(vga()->ulRows, 25u);
    EXPECT_EQ(vga()->ulFontHeight, 16u);
    VIDEO_MODE_INFORMATION current{};
    auto r = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, sizeof current);
    ASSERT_EQ(r.status, NO_ERROR);
    memcpy(&current, r.output.data(), sizeof current);
    EXPECT_EQ(current.VisScreenWidth, 720u);
}

TEST_F(ZanVga, PlanarModeRunsTheBoardsCallsFirstAndMapsTheVgaWindow) {
    ASSERT_EQ(set_planar_mode(), NO_ERROR);
    const auto& calls = plat::videoport::int10_calls();
    // Must be fatal: with fewer than five calls, size() - 5 below would wrap around.
    ASSERT_GE(calls.size(), 5u);
    std::vector<std::pair<ULONG, ULONG>> got;
    // Only the last five calls are compared, so BIOS calls made earlier do not matter, but the
    // order of these five does.
    for (size_t i = calls.size() - 5; i < calls.size(); ++i) got.emplace_back(calls[i].Eax, calls[i].Ebx);
    // Three board calls prepare mode 0x12, the 640x480 planar mode, then the mode is set and read
    // back.
    EXPECT_EQ(got, (std::vector<std::pair<ULONG, ULONG>>{{0x1203, 0xA2}, {0x1201, 0xA3}, {0x1203, 0xA4}, {0x12, 0}, {0x0F00, 0}}));
    EXPECT_EQ(vga()->flVga & ZAN_VGA_GRAPHICS, ZAN_VGA_GRAPHICS);
    PVOID wanted = nullptr;
    auto r = request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &wanted, sizeof wanted, sizeof(VIDEO_MEMORY_INFORMATION));
    ASSERT_EQ(r.status, NO_ERROR);
    VIDEO_MEMORY_INFORMATION info;
    memcpy(&info, r.output.data(), sizeof info);
    EXPECT_EQ(info.FrameBufferLength, 0x10000u);
    bool vga_window = false;
    // One mapping has to match on both counts: the address handed to the caller must be the one
    // under which physical 0xA0000 was mapped. The length of 0x10000 covers 0xA0000 to 0xAFFFF.
    for (const auto& m : plat::videoport::mappings()) vga_window |= m.physical == 0xA0000 && m.address == info.VideoRamBase;
    EXPECT_TRUE(vga_window);
    // Text requests are refused in a graphics VGA mode.
    VIDEO_CURSOR_POSITION p{1, 1};
    // The position 1,1 is within range, so the refusal comes from the mode. The status differs
    // from the ERROR_INVALID_FUNCTION given when no VGA mode is set at all.
    EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, sizeof p).status, ERROR_INVALID_PARAMETER);
}

TEST_F(ZanVga, AFailingOrWrongBiosModeSetIsRefused) {
    struct Case {
        const char* name;
        ULONG fail_eax;    // the call that fails
        ULONG read_back;   // the mode the BIOS reports (0: the one set)
    } cases[] = {{"preamble", 0x1203, 0}, {"mode set", 0x12, 0}, {"wrong mode read back", 0, 0x13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is captured by value, so the handler keeps its own copy for as long as it stays
        // installed.
        plat::videoport::set_int10([this, c](VIDEO_X86_BIOS_ARGUMENTS& a) {
            // A fail_eax of 0 matches none of the calls of the planar mode set, so in the third
            // case the BIOS reports no injected failure and the read-back alone must cause the
            // refusal.
            if (a.Eax == c.fail_eax) return ERROR_INVALID_FUNCTION;
            sim::hollin::BiosCall call{a.Eax, a.Ebx, a.Ecx, a.Edx};
            VP_STATUS s = static_cast<VP_STATUS>(board().int10(call));
            // a.Eax still holds the caller's function number here, since the board worked on a
            // copy. For 0x0F00 the shift gives 0x0F, and the third case answers 0x13 although 0x12
            // was set; other calls return the board's own result.
            a.Eax = c.read_back && (a.Eax >> 8) == 0x0F ? c.read_back : call.eax;
            return s;
        });
        EXPECT_EQ(set_planar_mode(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ext()->pBoard->ulStatus, 0u);
    }
}

// No mode is set first. The buffers have their full sizes, so a length check cannot be what
// refuses these requests.
TEST_F(ZanVga, TextRequestsAnswerNotAvailableOutsideAVgaMode) {
    VIDEO_CURSOR_POSITION p{0, 0};
    VIDEO_CURSOR_ATTRIBUTES a{};
    USHORT palette[3] = {1, 0, 5};
    auto f = font(8, 16, 4096);
    EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, sizeof p).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_QUERY_CURSOR_POSITION, nullptr, 0, 4).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_ATTR, &a, sizeof a).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, 10).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_SET_PALETTE_REGISTERS, palette, sizeof palette).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(send(IOCTL_VIDEO_LOAD_AND_SET_FONT, f).status, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(request(IOCTL_VIDEO_GET_BANK_SELECT_CODE, nullptr, 0, 52).status, ERROR_INVALID_FUNCTION);
}

// Text mode is set first, otherwise the text requests would answer ERROR_INVALID_FUNCTION before
// their sizes mattered.
TEST_F(ZanVga, BuffersOneByteShort) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    struct Case {
        const char* name;
        ULONG code, in, out;
    } cases[] = {
        {"cursor position", IOCTL_VIDEO_SET_CURSOR_POSITION, 4, 0},
        {"cursor attributes", IOCTL_VIDEO_SET_CURSOR_ATTR, 10, 0},
        {"query position", IOCTL_VIDEO_QUERY_CURSOR_POSITION, 0, 4},
        {"query attributes", IOCTL_VIDEO_QUERY_CURSOR_ATTR, 0, 10},
        {"palette", IOCTL_VIDEO_SET_PALETTE_REGISTERS, 6, 0},
        {"font", IOCTL_VIDEO_LOAD_AND_SET_FONT, 12, 0},
        {"bank", IOCTL_VIDEO_GET_BANK_SELECT_CODE, 0, 52},
        {"save", IOCTL_VIDEO_SAVE_HARDWARE_STATE, 0, 8},
        {"restore", IOCTL_VIDEO_RESTORE_HARDWARE_STATE, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds the sizes needed, and one byte less is sent: 9 for the cursor
        // attributes' 10. A 0 means no such buffer and stays 0 instead of wrapping.
        std::vector<uint8_t> in(c.in ? c.in - 1 : 0);
        EXPECT_EQ(send(c.code, in, c.out ? c.out - 1 : 0).status, ERROR_INSUFFICIENT_BUFFER);
    }
}

// A font request is an 8-byte header, with the data size at offset 4, followed by the glyphs. The
// accepted length is the data size plus 11, the 12-byte structure less its one-byte data member,
// so the refused cases vary one condition around that length.
TEST_F(ZanVga, FontIsCheckedLoadedIntoPlaneTwoAndSetsTheCellHeight) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    struct Case {
        const char* name;
        USHORT width, height;
        ULONG size, length;
        VP_STATUS want;
    } cases[] = {
        {"width 10", 10, 16, 4096, 4096 + 11, ERROR_INVALID_PARAMETER},
        {"height 33", 8, 33, 33 * 256, 33 * 256 + 11, ERROR_INVALID_PARAMETER},
        {"height 0", 8, 0, 4096, 4096 + 11, ERROR_INVALID_PARAMETER},
        {"size below height x 256", 8, 16, 4095, 4095 + 11, ERROR_INSUFFICIENT_BUFFER},
        {"input shorter than the size", 8, 16, 4096, 4096 + 10, ERROR_INSUFFICIENT_BUFFER},
        {"a size that wraps", 8, 16, 0xFFFFFFFF, 4096 + 11, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrapping case builds an ordinary 4096-byte font, and the huge size is written into
        // the header afterwards, so no 4 GB buffer is needed.
        auto in = font(c.width, c.height, c.size == 0xFFFFFFFF ? 4096 : c.size);
        // In 32 bits 0xFFFFFFFF + 11 is 10, which a 4107-byte input would satisfy. The size must
        // therefore be checked without letting that sum wrap.
        memcpy(&in[4], &c.size, 4);
        in.resize(c.length);
        EXPECT_EQ(send(IOCTL_VIDEO_LOAD_AND_SET_FONT, in).status, c.want);
    }
    auto in = font(8, 14, 14 * 256);
    in.resize(14 * 256 + 11);
    ASSERT_EQ(send(IOCTL_VIDEO_LOAD_AND_SET_FONT, in).status, NO_ERROR);
    // First, middle and last characters show the change of stride: glyphs are packed 14 bytes
    // apart in the input but start every 32 bytes in plane 2. For 'A', 65, input offset 8 + 910 =
    // 918 lands at plane offset 2080.
    for (unsigned ch : {0u, 'A' * 1u, 255u}) {
        for (unsigned y = 0; y < 14; ++y) EXPECT_EQ(board().plane(2, ch * 32 + y), in[8 + ch * 14 + y]) << ch << " " << y;
    }
    // 400 lines of 14-line cells: 28 rows.
    EXPECT_EQ(vga()->ulRows, 28u);
    // The low five bits hold the cell's last scan line, 14 - 1; the upper bits serve other
    // purposes and are masked off.
    EXPECT_EQ(board().crtc(9) & 0x1F, 13);
    // The display ends after 28 * 14 = 392 lines, not 400, so no partial row shows. The last line,
    // 391 or 0x187, leaves 0x87 in this 8-bit register.
    EXPECT_EQ(board().crtc(0x12), static_cast<uint8_t>(28 * 14 - 1));
    EXPECT_EQ(board().crtc(0x0B) & 0x1F, 400 / 28 - 1);
    EXPECT_EQ(board().crtc(0x0A) & 0x1F, 400 / 28 - 2);
    // Text access again: odd/even planes 0 and 1 at 0xB8000.
    EXPECT_EQ(board().seq(4), 0x02);
    EXPECT_EQ(board().gfx(6), 0x0E);
}

TEST_F(ZanVga, CursorPositionAndAttributes) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    struct Position {
        SHORT column, row;
        VP_STATUS want;
    } positions[] = {{80, 0, ERROR_INVALID_PARAMETER}, {0, 25, ERROR_INVALID_PARAMETER},
                     {-1, 0, ERROR_INVALID_PARAMETER}, {79, 24, NO_ERROR}, {5, 2, NO_ERROR}};
    // Valid cells run from 0,0 to 79,24. The accepted positions come last, so the registers
    // checked below hold 5,2.
    for (const auto& c : positions) {
        VIDEO_CURSOR_POSITION p{c.column, c.row};
        EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, sizeof p).status, c.want) << c.column << "," << c.row;
    }
    // The cursor address counts character cells, not bytes: row 2, column 5 is 165, split into a
    // high and a low register.
    EXPECT_EQ(board().crtc(0x0E) << 8 | board().crtc(0x0F), 2 * 80 + 5);
    auto q = request(IOCTL_VIDEO_QUERY_CURSOR_POSITION, nullptr, 0, 4);
    ASSERT_EQ(q.status, NO_ERROR);
    VIDEO_CURSOR_POSITION got;
    memcpy(&got, q.output.data(), 4);
    EXPECT_EQ(got.Column, 5);
    EXPECT_EQ(got.Row, 2);

    struct Attributes {
        USHORT end, start;
        UCHAR enable;
        VP_STATUS want;
    } attributes[] = {{20, 16, 1, ERROR_INVALID_PARAMETER}, {32, 3, 1, ERROR_INVALID_PARAMETER}, {20, 3, 0, NO_ERROR}};
    for (const auto& c : attributes) {
        // Width carries the end line and Height the start line.
        VIDEO_CURSOR_ATTRIBUTES a{c.end, c.start, 0, 0, 0, c.enable};
        EXPECT_EQ(request(IOCTL_VIDEO_SET_CURSOR_ATTR, &a, sizeof a).status, c.want) << c.end << "," << c.start;
    }
    EXPECT_EQ(board().crtc(0x0A) & 0x3F, 0x20 | 3);  // disabled
    EXPECT_EQ(board().crtc(0x0B) & 0x1F, 15);        // capped at the cell
    auto r = request(IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, 10);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 10u);
    VIDEO_CURSOR_ATTRIBUTES a;
    memcpy(&a, r.output.data(), sizeof a);
    // The query returns the 20 that was asked for, not the 15 written to the register.
    EXPECT_EQ(a.Width, 20);
    EXPECT_EQ(a.Height, 3);
    EXPECT_EQ(a.Enable, 0);
}

TEST_F(ZanVga, PaletteRegistersAndTheBankRecord) {
    ASSERT_EQ(set_text_mode(), NO_ERROR);
    struct Case {
        USHORT count, first;
        VP_STATUS want;
    } cases[] = {{8, 10, ERROR_INVALID_PARAMETER}, {0, 0, ERROR_INVALID_PARAMETER}, {1, 256, ERROR_INVALID_PARAMETER},
                 {6, 10, NO_ERROR}};
    // Eight registers from 10 would run to 17, past the 16 palette registers; six from 10 end
    // exactly at 15.
    for (const auto& c : cases) {
        std::vector<USHORT> in = {c.count, c.first};
        // A count of 0 still gets one colour, so the input has its 6-byte minimum and is refused
        // for the count rather than the length.
        for (USHORT i = 0; i < std::max<USHORT>(c.count, 1); ++i) in.push_back(static_cast<USHORT>(0x30 + i));
        EXPECT_EQ(request(IOCTL_VIDEO_SET_PALETTE_REGISTERS, in.data(), static_cast<ULONG>(in.size() * 2)).status, c.want)
            << c.first << "+" << c.count;
    }
    std::vector<USHORT> short_in = {3, 0, 1, 2};  // one colour missing
    // Three colours need 4 + 3 * 2 = 10 bytes, but 8 are passed.
    EXPECT_EQ(request(IOCTL_VIDEO_SET_PALETTE_REGISTERS, short_in.data(), 8).status, ERROR_INSUFFICIENT_BUFFER);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(board().attr(10 + i), 0x30 + i) << i;

    auto r = request(IOCTL_VIDEO_GET_BANK_SELECT_CODE, nullptr, 0, 52);
    ASSERT_EQ(r.status, NO_ERROR);
    EXPECT_EQ(r.information, 52u);
    VIDEO_BANK_SELECT bank;
    memcpy(&bank, r.output.data(), sizeof bank);
    // Length and Size both equal the record itself, so no bank-switching code follows it.
    EXPECT_EQ(bank.Length, 52u);
    EXPECT_EQ(bank.Size, 52u);
    EXPECT_EQ(bank.BankingType, static_cast<ULONG>(VideoNotBanked));
    // A text row takes 80 cells of two bytes, character and attribute.
    EXPECT_EQ(bank.BitmapWidthInBytes, 160u);
    EXPECT_EQ(bank.BitmapSize, 0x10000u);
}

}  // namespace
}  // namespace zantest
