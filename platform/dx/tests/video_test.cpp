/*
 * Drives the runtime's video layer against the fake driver and checks both sides: what the runtime
 * returns and records, and what the driver's chip and decoder noted. VideoRuntime brings up
 * driver, device, DirectDraw and the primary in that order, and MotionCompensation adds a decoder
 * with two pictures. Tests move time on by hand through vblank() and plant misbehaviour through
 * options(). The last test runs its misuses one after another on one machine and expects a single
 * report from each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "plat/dx_video.h"
#include "plat/testing/machine.h"
#include "video_driver.h"

namespace {

using plat::dx::Decoder;
using plat::dx::describe;
using plat::dx::DxvaWriter;
using plat::dx::Runtime;
using plat::dx::Surface;
using plat::dx::Video;
using plat::dx::VideoPort;

constexpr DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kYV12 = MAKEFOURCC('Y', 'V', '1', '2');

// Adds a FOURCC pixel format to the description. The DDSD_PIXELFORMAT bit has to go with it, since
// dwFlags tells which fields are filled in.
DDSURFACEDESC video_surface(DWORD caps, DWORD fourcc, DWORD bits, DWORD width, DWORD height) {
    DDSURFACEDESC d = describe(caps, width, height);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, fourcc, {bits}, {0}, {0}, {0}, {0}};
    return d;
}

class VideoRuntime : public plat::testing::Machine {
public:
    VideoRuntime() {
        // The driver's records are globals and would otherwise carry over from the test before.
        vdfixture::options() = {};
        vdfixture::chip() = {};
        vdfixture::decoder() = {};
        EXPECT_TRUE(device.enable_pdev(plat::gdi::make_mode(640, 480, 32)));
        EXPECT_TRUE(dd.get_info());
        EXPECT_TRUE(dd.enable());
        // This reads the driver's tables once; the calls on video below rely on them.
        video.get_info();
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        // at() throws if nothing was made, which ends the test here instead of leaving a bad
        // primary.
        primary = made.at(0);
    }

    // An overlay flipping chain of two YUY2 surfaces, 320 x 240.
    std::vector<Surface*> overlay_chain() {
        std::vector<Surface*> made;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_EQ(dd.create_surfaces(video_surface(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kYUY2, 16, 320, 240),
                                     2, made),
                  DD_OK);
        return made;
    }

    // Called from a member initializer, before the object is complete, so it is static.
    static plat::gdi::DisplayDriver enabled_driver() {
        plat::gdi::DisplayDriver d;
        EXPECT_TRUE(d.enable(vdfixture::EnableDriver));
        return d;
    }

    // Declaration order is construction order: the device takes the driver, dd the device, and
    // video dd. Reordering them would hand over objects not yet built.
    plat::gdi::DisplayDriver driver = enabled_driver();
    plat::gdi::DisplayDevice device{driver, reinterpret_cast<HANDLE>(0x100)};
    Runtime dd{device};
    Video video{dd};
    Surface* primary = nullptr;
};

TEST_F(VideoRuntime, TheDriverInformationGivesEveryVideoTable) {
    // The masks here and at the end must match those in the driver's GetDriverInfo.
    EXPECT_EQ(video.video_port_callbacks().dwFlags, 0xFFBFu);
    // The driver reports one video port, so one caps entry is expected; ASSERT guards the index
    // below.
    ASSERT_EQ(video.video_port_caps().size(), 1u);
    EXPECT_EQ(video.video_port_caps()[0].dwMaxWidth, 720u);
    EXPECT_TRUE(video.color_callbacks().ColorControl);
    EXPECT_TRUE(video.kernel_callbacks().SyncSurfaceData);
    EXPECT_EQ(video.kernel_caps().dwIRQCaps, DWORD(DDIRQ_DISPLAY_VSYNC));
    EXPECT_EQ(video.motion_callbacks().dwFlags, 0x3FFu);
}

TEST_F(VideoRuntime, AnOverlayIsShownKeyedMovedFlippedAndHidden) {
    auto chain = overlay_chain();
    Surface *front = chain[0], *back = chain[1];
    // Low and high value are equal, so the key is the single colour 0xFF00FF.
    const DDCOLORKEY magenta{0xFF00FF, 0xFF00FF};
    // The key has to be on the primary before KEYDEST is used; without it the update fails with
    // DDERR_NOCOLORKEY.
    ASSERT_EQ(dd.set_color_key(primary, DDCKEY_DESTOVERLAY, magenta), DD_OK);
    // Both rectangles are 320 x 240, so nothing is stretched, and the move below must keep that
    // size.
    const RECTL src{0, 0, 320, 240}, dst{100, 50, 420, 290};
    ASSERT_EQ(video.update_overlay(front, primary, &src, &dst, DDOVER_SHOW | DDOVER_KEYDEST), DD_OK);
    vdfixture::Chip& chip = vdfixture::chip();
    EXPECT_TRUE(chip.overlay_on);
    EXPECT_EQ(chip.programmed, front->global.fpVidMem);
    EXPECT_EQ(chip.dest_key.dwColorSpaceLowValue, 0xFF00FFu);
    // The runtime keeps the source rectangle in its own surface record; the driver does not write
    // it.
    EXPECT_EQ(front->local.rcOverlaySrc.right, 320);
    EXPECT_TRUE(video.overlay_visible());
    // Latches the new address; otherwise the driver would refuse the flip below as the second one
    // in a frame.
    chip.vblank();

    ASSERT_EQ(video.set_overlay_position(front, primary, 10, 20), DD_OK);
    EXPECT_EQ(chip.dst.left, 10);
    // The new top of 20 plus the unchanged height of 240.
    EXPECT_EQ(chip.dst.bottom, 260);

    // After a flip the chip shows the old front until the next vertical blank: the driver refuses
    // a lock of it, and a second flip, until then.
    video.watch_scanout([&] { return chip.shown; });
    // Read before the flip, because a flip exchanges the memory of the two surface objects:
    // afterwards back owns this address.
    const FLATPTR old_front = front->global.fpVidMem;
    ASSERT_EQ(video.flip(front, back, 0), DD_OK);
    EXPECT_EQ(chip.programmed, front->global.fpVidMem);
    EXPECT_EQ(back->global.fpVidMem, old_front);
    void* address = nullptr;
    // back now has the memory the chip still shows while another address is programmed, which is
    // the case the driver's Lock refuses.
    EXPECT_EQ(video.lock(back, nullptr, 0, &address), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(video.flip(front, back, 0), DDERR_WASSTILLDRAWING);
    // The chip moves on to the new front, and the same lock now succeeds.
    chip.vblank();
    EXPECT_EQ(video.lock(back, nullptr, 0, &address), DD_OK);
    EXPECT_EQ(reinterpret_cast<FLATPTR>(address), old_front);

    ASSERT_EQ(video.update_overlay(front, primary, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    EXPECT_FALSE(chip.overlay_on);
    // The refusal comes from the runtime, as the driver's SetOverlayPosition has no failing path.
    EXPECT_EQ(video.set_overlay_position(front, primary, 0, 0), DDERR_OVERLAYNOTVISIBLE);
}

TEST_F(VideoRuntime, OverlayRequestsTheRuntimeOrTheDriverRefuse) {
    auto chain = overlay_chain();
    Surface* front = chain[0];
    // outside is one pixel wider than the 320-pixel surface, the smallest step past its edge.
    const RECTL inside{0, 0, 320, 240}, outside{0, 0, 321, 240}, dst{0, 0, 320, 240};
    // Each row changes one thing about an update that would otherwise work. The last row gets as
    // far as the driver, whose DDERR_NOCOLORKEYHW must come back unchanged.
    struct Case {
        const char* name;
        Surface* overlay;
        const RECTL* src;
        DWORD flags;
        HRESULT result;
    } cases[] = {
        {"the primary is no overlay", primary, &inside, DDOVER_SHOW, DDERR_NOTAOVERLAYSURFACE},
        {"show and hide at once", front, &inside, DDOVER_SHOW | DDOVER_HIDE, DDERR_INVALIDPARAMS},
        {"source past the surface", front, &outside, DDOVER_SHOW, DDERR_INVALIDRECT},
        {"destination key never set", front, &inside, DDOVER_SHOW | DDOVER_KEYDEST, DDERR_NOCOLORKEY},
        {"both keys (the driver refuses)", front, &inside, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_KEYSRCOVERRIDE,
         DDERR_NOCOLORKEYHW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(video.update_overlay(c.overlay, primary, c.src, &dst, c.flags), c.result);
        // Checked after each row, so a refused request that still switched the overlay on is
        // caught at once.
        EXPECT_FALSE(vdfixture::chip().overlay_on);
    }
}

TEST_F(VideoRuntime, ColourControlsAreSetAndRead) {
    DDCOLORCONTROL set{};
    set.dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_GAMMA;
    set.lBrightness = 750;
    set.lContrast = 12000;
    set.lGamma = 2;
    // The driver stores the whole block, and the read below must bring it back.
    ASSERT_EQ(video.color_control(primary, DDRAWI_SETCOLOR, set), DD_OK);
    DDCOLORCONTROL got{};
    ASSERT_EQ(video.color_control(primary, DDRAWI_GETCOLOR, got), DD_OK);
    EXPECT_EQ(got.lContrast, 12000);
    // This test leaves dwSize at 0 in both blocks and the driver does not set it, so the size must
    // come from the runtime.
    EXPECT_EQ(got.dwSize, sizeof(DDCOLORCONTROL));
}

TEST_F(VideoRuntime, AVideoPortIsCreatedStartedQueriedFlippedStoppedAndDestroyed) {
    DDVIDEOPORTDESC desc{};
    desc.dwFieldWidth = 800;
    desc.dwFieldHeight = 240;
    VideoPort* port = nullptr;
    // The driver refuses 800, as its limit is 720.
    EXPECT_EQ(video.create_video_port(desc, port), DDERR_TOOBIGWIDTH);
    desc.dwFieldWidth = 720;
    desc.dwVideoPortID = 1;
    // The driver's width check does not look at the port number, so this refusal is the runtime's.
    EXPECT_EQ(video.create_video_port(desc, port), DDERR_INVALIDPARAMS);  // one port only
    desc.dwVideoPortID = 0;
    ASSERT_EQ(video.create_video_port(desc, port), DD_OK);
    // The driver wrote this mark into the port it was given, which shows that the caller's port is
    // that same record.
    EXPECT_EQ(port->local.dwReserved1, 0x5650u);

    std::vector<DDVIDEOPORTCONNECT> connections;
    ASSERT_EQ(video.video_port_connections(0, connections), DD_OK);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].dwPortWidth, 8u);
    std::vector<DDPIXELFORMAT> inputs, outputs;
    ASSERT_EQ(video.video_port_input_formats(port, DDVPFORMAT_VIDEO, inputs), DD_OK);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].dwFourCC, kYUY2);
    // The second input format is used so that the echoed answer cannot be mistaken for the first
    // entry of the list.
    ASSERT_EQ(video.video_port_output_formats(port, inputs[1], DDVPFORMAT_VIDEO, outputs), DD_OK);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].dwFourCC, inputs[1].dwFourCC);
    DDVIDEOPORTBANDWIDTH bw{};
    ASSERT_EQ(video.video_port_bandwidth(port, inputs[0], 720, 480, DDVPB_TYPE, bw), DD_OK);
    // The driver answers 2000 from a width of 640 upwards, so the 720 was passed on.
    EXPECT_EQ(bw.dwOverlay, 2000u);

    BOOL even = FALSE;
    // Before the start the runtime refuses to ask for the field; the driver itself would answer.
    // The signal status below may be asked of a stopped port.
    EXPECT_EQ(video.video_port_field(port, even), DDERR_VIDEONOTACTIVE);
    DWORD status = 0;
    ASSERT_EQ(video.video_signal_status(port, status), DD_OK);
    EXPECT_EQ(status, DWORD(DDVPSQ_NOSIGNAL));

    std::vector<Surface*> targets;
    // Three surfaces one field high, the number of automatic flip surfaces the driver allows.
    ASSERT_EQ(dd.create_surfaces(video_surface(DDSCAPS_VIDEOPORT | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kYUY2,
                                               16, 720, 240),
                                 3, targets),
              DD_OK);
    DDVIDEOPORTINFO info{};
    info.dwVPFlags = DDVP_AUTOFLIP | DDVP_INTERLEAVE;
    // Points into inputs, so that vector must stay alive and unchanged while info is used.
    info.lpddpfInputFormat = &inputs[0];
    ASSERT_EQ(video.update_video_port(port, DDRAWI_VPORTSTART, info, targets), DD_OK);
    EXPECT_TRUE(port->started);
    // The count comes from the number of targets, and the next line checks that a target points
    // back to the port.
    EXPECT_EQ(port->local.dwNumAutoflip, 3u);
    EXPECT_EQ(targets[1]->more.lpVideoPort, &port->local);
    EXPECT_EQ(port->local.ddvpInfo.lpddpfInputFormat->dwFourCC, kYUY2);

    // The test sets the chip's counters by hand: field 3 is odd, so even must become FALSE.
    vdfixture::chip().field = 3;
    vdfixture::chip().line = 117;
    ASSERT_EQ(video.video_port_field(port, even), DD_OK);
    EXPECT_EQ(even, FALSE);
    DWORD line = 0;
    ASSERT_EQ(video.video_port_line(port, line), DD_OK);
    EXPECT_EQ(line, 117u);
    ASSERT_EQ(video.video_signal_status(port, status), DD_OK);
    EXPECT_EQ(status, DWORD(DDVPSQ_SIGNALOK));
    // The driver answers at once for a running port, so the test does not really wait.
    EXPECT_EQ(video.wait_for_video_port_sync(port, DDVPWAIT_BEGIN, 0, 100), DD_OK);
    // As with overlays, a flip exchanges memory between surface objects, so the address is kept to
    // find it again in targets[1].
    const FLATPTR first = targets[0]->global.fpVidMem;
    ASSERT_EQ(video.flip_video_port(port, targets[0], targets[1]), DD_OK);
    EXPECT_EQ(targets[1]->global.fpVidMem, first);
    EXPECT_EQ(video.video_port_flip_status(targets[0]), DD_OK);
    DDCOLORCONTROL color{};
    EXPECT_EQ(video.video_port_color(port, DDRAWI_GETCOLOR, color), DD_OK);

    // The kernel's records of the port and of a surface it writes.
    DDVIDEOPORTDATA kport{};
    ASSERT_EQ(video.sync_video_port(port, kport), DD_OK);
    EXPECT_EQ(kport.dwHeight, 240u);
    EXPECT_EQ(kport.dwOriginOffset, 0x1000u);
    // The driver does not write these flags; they reach the record from the info given at the
    // start.
    EXPECT_EQ(kport.dwVPFlags, DWORD(DDVP_AUTOFLIP | DDVP_INTERLEAVE));
    DDSURFACEDATA ksurface{};
    // The record is filled from two sides: the driver gives address, offset and pitch, the runtime
    // width, height and FOURCC.
    ASSERT_EQ(video.sync_surface(targets[2], ksurface), DD_OK);
    EXPECT_EQ(ksurface.fpLockPtr, targets[2]->global.fpVidMem);
    EXPECT_EQ(ksurface.dwWidth, 720u);
    EXPECT_EQ(ksurface.dwHeight, 240u);
    EXPECT_EQ(ksurface.lPitch, targets[2]->global.lPitch);
    EXPECT_EQ(ksurface.dwFormatFourCC, kYUY2);
    EXPECT_EQ(ksurface.dwSurfaceOffset, DWORD(targets[2]->global.fpVidMem -
                                              reinterpret_cast<FLATPTR>(vdfixture::video_memory())));

    // Stopping needs no targets. Afterwards the runtime refuses the line query again, as it did
    // the field query before the start.
    ASSERT_EQ(video.update_video_port(port, DDRAWI_VPORTSTOP, info, {}), DD_OK);
    EXPECT_FALSE(port->started);
    EXPECT_EQ(video.video_port_line(port, line), DDERR_VIDEONOTACTIVE);
    EXPECT_EQ(video.destroy_video_port(port), DD_OK);
    // Destroying the port must also clear the link in its surfaces, or they would point to a port
    // that is gone.
    EXPECT_EQ(targets[0]->more.lpVideoPort, nullptr);
}

// Two YV12 pictures and a decoder on them in the mode with sub-pictures.
struct DecoderSetup {
    // The position in this vector is the picture index that frames and picture parameters use: 0
    // or 1.
    std::vector<Surface*> pictures;
    // Stays null if the decoder could not be made, so a test should check it first.
    Decoder* decoder = nullptr;
};

class MotionCompensation : public VideoRuntime {
public:
    DecoderSetup make_decoder() {
        DecoderSetup s;
        // The two pictures come from separate calls, each a surface on its own and not part of a
        // chain.
        EXPECT_EQ(dd.create_surfaces(video_surface(DDSCAPS_OFFSCREENPLAIN, kYV12, 12, 640, 480), 1, s.pictures), DD_OK);
        std::vector<Surface*> second;
        EXPECT_EQ(dd.create_surfaces(video_surface(DDSCAPS_OFFSCREENPLAIN, kYV12, 12, 640, 480), 1, second), DD_OK);
        s.pictures.push_back(second.at(0));
        // The mode goes in twice, as a GUID and inside the connect block; the driver looks at the
        // block.
        const DXVA_ConnectMode mode{DXVA_ModeMPEG2_D, 0};
        EXPECT_EQ(video.create_decoder(DXVA_ModeMPEG2_D, s.pictures, &mode, sizeof mode, s.decoder), DD_OK);
        return s;
    }
    // Fills in a whole frame picture. forward may be DXVA_NO_PICTURE for a picture without a
    // reference.
    static DXVA_PictureParameters picture(WORD decoded, WORD forward) {
        DXVA_PictureParameters p{};
        p.wDecodedPictureIndex = decoded;
        p.wDeblockedPictureIndex = DXVA_NO_PICTURE;
        p.wForwardRefPictureIndex = forward;
        p.wBackwardRefPictureIndex = DXVA_NO_PICTURE;
        // The sizes are stored minus one: 39 means 40 macroblocks of 16 pixels, 640, and 29 means
        // 30, 480.
        p.wPicWidthInMBminus1 = 39;
        p.wPicHeightInMBminus1 = 29;
        p.bMacroblockWidthMinus1 = p.bMacroblockHeightMinus1 = 15;
        p.bBlockWidthMinus1 = p.bBlockHeightMinus1 = 7;
        p.bBPPminus1 = 7;
        p.bPicStructure = DXVA_PICTURE_STRUCTURE_FRAME;
        // 1 stands for 4:2:0 chroma, which is what the YV12 surfaces hold.
        p.bChromaFormat = 1;
        return p;
    }
};

TEST_F(MotionCompensation, TheDecoderIsDescribedCreatedConfiguredAndFedAFrame) {
    std::vector<GUID> guids;
    ASSERT_EQ(video.motion_guids(guids), DD_OK);
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(guids[1], DXVA_ModeMPEG2_D));
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(video.motion_formats(guids[1], formats), DD_OK);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dwFourCC, kYV12);
    // Starts at 1 so that the 0 below must have been written by the call.
    DWORD scratch = 1;
    EXPECT_EQ(video.internal_info(guids[1], 640, 480, formats[0], scratch), DD_OK);
    EXPECT_EQ(scratch, 0u);

    DecoderSetup s = make_decoder();
    ASSERT_TRUE(s.decoder);
    EXPECT_TRUE(vdfixture::decoder().created);
    ASSERT_EQ(s.decoder->buffer_info.size(), size_t(DXVA_NUM_TYPES_COMP_BUFFERS));
    // The driver asked for two buffers of this type; the second render at the end depends on it.
    EXPECT_EQ(s.decoder->buffers[DXVA_MACROBLOCK_CONTROL_BUFFER].size(), 2u);
    EXPECT_EQ(s.decoder->local.dwDriverReserved1, 0x4D43u);

    DXVA_ConfigPictureDecode config{};
    config.dwFunction = plat::dx::dxva_query(DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY, DXVA_PICTURE_DECODING_FUNCTION);
    config.guidConfigBitstreamEncryption = config.guidConfigMBcontrolEncryption =
        config.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    config.bConfigResidDiffAccelerator = 1;
    DXVA_ConfigPictureDecode reply{};
    // The driver copies the input to the reply and then replaces the function word, keeping its
    // low byte 01: 0xFFFFF101 becomes 0xFFFFF801.
    ASSERT_EQ(video.configure(s.decoder, config.dwFunction, &config, sizeof config, &reply, sizeof reply), DD_OK);
    EXPECT_EQ(reply.dwFunction, 0xFFFFF801u);
    EXPECT_EQ(config.dwFunction, 0xFFFFF101u);

    // One P picture: picture parameters, three macroblocks and their residual, a status word back.
    ASSERT_EQ(video.begin_frame(s.decoder, 1), DD_OK);
    EXPECT_EQ(vdfixture::decoder().begun, 1u);
    std::vector<DXVA_MBctrl_P_OffHostIDCT_1> mbs(3);
    for (WORD i = 0; i < 3; ++i) {
        // Addresses 40 to 42 are the first three macroblocks of the second row, as a row has 40.
        mbs[i].wMBaddress = WORD(40 + i);
        mbs[i].wMBtype = DXVA_MB_MOTION_FORWARD | (2 << DXVA_MB_MOTION_TYPE_SHIFT);
        // Six bits, one for each block of a 4:2:0 macroblock, which is why coefs holds 6 * 3
        // groups.
        mbs[i].wPatternCode = 0x3F;
        // The horizontal parts are 1, 3 and 5, so a mixed-up order would show; the check below
        // looks for 5 in the last one.
        mbs[i].MVector[0] = {SHORT(2 * i + 1), -3};
    }
    std::vector<DXVA_TCoef4Group> coefs(6 * 3);
    DxvaWriter w;
    // The order of the calls is the order of the descriptions: 0 is the picture, 1 the
    // macroblocks, 2 the residual.
    w.picture(picture(1, 0)).macroblocks(mbs, 40).residual(coefs, 40, 3);
    // Starts with its bits all set, so a 0 afterwards proves that the driver's status came back.
    DWORD status = 0xFFFFFFFF;
    ASSERT_EQ(video.render(s.decoder, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers(), &status,
                           sizeof status),
              DD_OK);
    EXPECT_EQ(status, 0u);
    // A reference, not a copy, so the later calls in this test show up in it as well.
    const vdfixture::Decoder& seen = vdfixture::decoder();
    ASSERT_EQ(seen.descriptions.size(), 3u);
    EXPECT_EQ(seen.descriptions[1].dwTypeIndex, DWORD(DXVA_MACROBLOCK_CONTROL_BUFFER));
    EXPECT_EQ(seen.descriptions[1].dwFirstMBaddress, 40u);
    EXPECT_EQ(seen.descriptions[1].dwNumMBsInBuffer, 3u);
    EXPECT_EQ(seen.descriptions[2].dwDataSize, DWORD(coefs.size() * sizeof(DXVA_TCoef4Group)));
    // The function number 1 sits in the top byte. The value lies below 0xFFFF0000, so the driver
    // treats it as a real render and not as a probe.
    EXPECT_EQ(seen.last_function, 0x01000000u);
    EXPECT_EQ(seen.picture.wForwardRefPictureIndex, 0u);
    ASSERT_EQ(seen.macroblocks.size(), 3u);
    EXPECT_EQ(seen.macroblocks[2].MVector[0].horz, 5);
    EXPECT_EQ(std::memcmp(seen.macroblocks.data(), mbs.data(), 3 * sizeof mbs[0]), 0);
    ASSERT_EQ(video.end_frame(s.decoder), DD_OK);
    EXPECT_EQ(seen.frames_ended, 1u);
    EXPECT_EQ(video.query_status(s.decoder, 1), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(video.query_status(s.decoder, 1), DD_OK);
    // The next render of the same type fills the second buffer of it.
    w = {};
    // The status is left out this time; the driver accepts a render without an output block.
    w.macroblocks(mbs, 40);
    ASSERT_EQ(video.render(s.decoder, plat::dx::dxva_function(DXVA_PICTURE_DECODING_FUNCTION), w.buffers()), DD_OK);
    // Descriptions pile up, so the newest is last. The first render used buffer 0, this one uses
    // buffer 1.
    EXPECT_EQ(seen.descriptions.back().dwBufferIndex, 1u);
    ASSERT_EQ(video.destroy_decoder(s.decoder), DD_OK);
    EXPECT_FALSE(seen.created);
}

TEST_F(MotionCompensation, TheWriterLaysOutEveryBufferKind) {
    DxvaWriter w;
    std::array<DXVA_AYUVsample2, 16> palette{};
    palette[3] = {1, 2, 3, 4};
    DXVA_QmatrixData q{};
    // One entry, in the last place of the second matrix, so a wrong offset or a missing matrix
    // shows.
    q.Qmatrix[1][63] = 99;
    w.qmatrix(q)
        .slices({DXVA_SliceInfo{0, 2, 800, 0, 0, 0, 0, 40, 8, 0}})
        .bitstream({0, 0, 1, 0xB3})
        .palette(palette)
        .highlight(DXVA_Highlight{1, 0x1234, 0xFFFF, {1, 2, 3, 4}})
        .blend(DXVA_BlendCombination{})
        .bitmap(DXVA_DPXD_SURFACE_BUFFER, std::vector<uint8_t>(192 * 4), 720, 4, 192)
        .control_commands({0xFF});
    const auto& b = w.buffers();
    // The same order as the calls above; the writer must keep it.
    const DWORD types[] = {DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER, DXVA_SLICE_CONTROL_BUFFER, DXVA_BITSTREAM_DATA_BUFFER,
                           DXVA_AYUV_BUFFER, DXVA_HIGHLIGHT_BUFFER, DXVA_ALPHA_BLEND_COMBINATION_BUFFER,
                           DXVA_DPXD_SURFACE_BUFFER, DXVA_DCCMD_SURFACE_BUFFER};
    // Sizes in bytes. The matrices take 4 flag bytes and 4 * 64 entries of 2 bytes, 516; the
    // palette 16 * 4 = 64; the bitmap 192 * 4 = 768.
    const size_t sizes[] = {516, 22, 4, 64, 22, 76, 768, 1};
    ASSERT_EQ(b.size(), 8u);
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].type, types[i]) << i;
        EXPECT_EQ(b[i].data.size(), sizes[i]) << i;
    }
    // The offset is 4 + 2 * 127 = 258, past the 4 flag bytes; the low byte comes first.
    EXPECT_EQ(b[0].data[4 + 2 * (64 + 63)], 99);  // second matrix, last entry, low byte
    EXPECT_EQ(b[3].data[3 * 4 + 2], 3);           // palette entry 3's luma
    // The stride and the height come from the bitmap call, where the height of 4 stands before the
    // stride of 192.
    EXPECT_EQ(b[6].stride, 192u);
    EXPECT_EQ(b[6].height, 4u);
}

// Each planted misuse and the report that names it.
TEST_F(MotionCompensation, EveryCheckCatchesItsPlantedMisuse) {
    // run plants one misuse and report is a piece of the text the runtime must then produce.
    struct Case {
        const char* name;
        std::function<void(MotionCompensation&)> run;
        const char* report;
    } cases[] = {
        {"a lock of the surface the overlay still shows",
         [](MotionCompensation& t) {
             // With this switch the driver lets the lock through, so the runtime has to find the
             // mistake itself by asking the scanout callback.
             vdfixture::options().lock_while_shown = true;
             auto chain = t.overlay_chain();
             ASSERT_EQ(t.video.update_overlay(chain[0], t.primary, nullptr, nullptr, DDOVER_SHOW), DD_OK);
             // The first address must be latched before the flip; otherwise the driver refuses the
             // flip and the case stops too early.
             vdfixture::chip().vblank();
             t.video.watch_scanout([] { return vdfixture::chip().shown; });
             ASSERT_EQ(t.video.flip(chain[0], chain[1], 0), DD_OK);
             void* a;
             // chain[1] holds the old front's memory after the flip, and the chip still shows it.
             // The result is ignored, because the report is what counts.
             t.video.lock(chain[1], nullptr, 0, &a);
         },
         "still shows it"},
        {"UpdateOverlay writes past its block",
         [](MotionCompensation& t) {
             vdfixture::options().overrun_update_overlay = true;
             auto chain = t.overlay_chain();
             t.video.update_overlay(chain[0], t.primary, nullptr, nullptr, DDOVER_SHOW);
         },
         "UpdateOverlay: the driver wrote past"},
        {"a colour control out of range",
         [](MotionCompensation& t) {
             vdfixture::options().gamma_out_of_range = true;
             DDCOLORCONTROL c{};
             // A read, as the driver spoils the gamma just in its answers.
             t.video.color_control(t.primary, DDRAWI_GETCOLOR, c);
         },
         "gamma 0, outside 1..500"},
        {"a signal status that is neither",
         [](MotionCompensation& t) {
             vdfixture::options().bad_signal_status = true;
             VideoPort* port = nullptr;
             DDVIDEOPORTDESC desc{};
             // An all-zero description is enough: a field width of 0 is within the limit and port
             // 0 exists.
             ASSERT_EQ(t.video.create_video_port(desc, port), DD_OK);
             DWORD status;
             t.video.video_signal_status(port, status);
         },
         "status of 7"},
        {"a format list written past its end",
         [](MotionCompensation& t) {
             vdfixture::options().formats_overrun = true;
             VideoPort* port = nullptr;
             DDVIDEOPORTDESC desc{};
             ASSERT_EQ(t.video.create_video_port(desc, port), DD_OK);
             std::vector<DDPIXELFORMAT> f;
             // The driver writes three entries but reports two, so the count alone would not give
             // it away.
             t.video.video_port_input_formats(port, DDVPFORMAT_VIDEO, f);
         },
         "GetVideoPortInputFormats list: the driver wrote past"},
        {"a kernel lock pointer to other memory",
         [](MotionCompensation& t) {
             vdfixture::options().wrong_lock_pointer = true;
             auto chain = t.overlay_chain();
             DDSURFACEDATA k;
             t.video.sync_surface(chain[1], k);
         },
         "lock pointer that is not the surface's memory"},
        {"a status written past its block",
         [](MotionCompensation& t) {
             vdfixture::options().overrun_status = true;
             DecoderSetup s = t.make_decoder();
             DxvaWriter w;
             w.picture(picture(0, DXVA_NO_PICTURE));
             DWORD status;
             // The driver writes two DWORDs where 4 bytes were offered, and the runtime must see
             // the second one.
             t.video.render(s.decoder, plat::dx::dxva_function(1), w.buffers(), &status, sizeof status);
         },
         "RenderMoComp output: the driver wrote past the block of 4 bytes"},
        {"a picture index outside the decoder's surfaces",
         [](MotionCompensation& t) {
             DecoderSetup s = t.make_decoder();
             DxvaWriter w;
             // The decoder has pictures 0 and 1, so 5 is outside while the reference 0 is valid.
             w.picture(picture(5, 0));
             EXPECT_EQ(t.video.render(s.decoder, plat::dx::dxva_function(1), w.buffers()), DDERR_INVALIDPARAMS);
             // The driver's count shows that the runtime stopped the render before calling it.
             EXPECT_EQ(vdfixture::decoder().renders, 0u);
         },
         "picture index 5 is outside the decoder's 2 surfaces"},
        {"a frame begun on a picture the decoder lacks",
         [](MotionCompensation& t) {
             DecoderSetup s = t.make_decoder();
             // 2 is the first index past the two pictures.
             EXPECT_EQ(t.video.begin_frame(s.decoder, 2), DDERR_INVALIDPARAMS);
         },
         "BeginMoCompFrame: picture index 2 is outside"},
        {"more data than the driver's buffer",
         [](MotionCompensation& t) {
             DecoderSetup s = t.make_decoder();
             DxvaWriter w;
             // One byte more than the 64 that the driver asked for in this type.
             w.add(DXVA_AYUV_BUFFER, std::vector<uint8_t>(65).data(), 65);
             t.video.render(s.decoder, plat::dx::dxva_function(2), w.buffers());
         },
         "65 bytes of type 8 do not fit the driver's buffer of 64"},
        {"a table that announces a callback it lacks",
         [](MotionCompensation& t) {
             vdfixture::options().announce_without_render = true;
             // The fixture's own video read the tables before the switch was set, so a second one
             // has to ask again. Callback 7, counted from 0, is RenderMoComp.
             Video again(t.dd);
             again.get_info();
         },
         "DD_MOTIONCOMPCALLBACKS announces callback 7 without handing it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one machine, so a switch or a chip state left over from one would
        // disturb the next.
        vdfixture::options() = {};
        vdfixture::chip() = {};
        vdfixture::decoder() = {};
        // An ASSERT that fails inside a case leaves just its lambda; the checks below still run.
        c.run(*this);
        // Taking the reports here keeps those of one case from being counted for the next.
        const auto reports = plat::testing::take_reports();
        // Exactly one: none means the misuse went unnoticed, and more means that something else
        // was reported too. A failure here ends the loop.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
    }
}

}  // namespace
