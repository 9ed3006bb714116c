// DirectX VA motion compensation: what the callbacks answer, the configuration negotiation, status
// and read-back, and the refusals of values a decoder gets wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "mocomp_fixture.h"
#include "plat/testing/machine.h"

namespace cordix::testing {
namespace {

// Drives the driver's motion-compensation callbacks through the platform's Video wrapper, and
// through hand-filled call records where the wrapper would not send the wanted values, then checks
// return codes, reply bytes, the decoder's context and the decoded pixels. A decoding test goes in
// a fixed order: make_decoder, store a known picture, begin_frame to bind it to an index, render
// the buffers, then query or load the result. The chip model can be hung, which lets a test look
// at a picture that is still pending. The last two tests need no device and feed the command
// stream builders plain tables.
class MoCompCalls : public MoCompFixture {
protected:
    // Render with the runtime's buffers, then hand-made calls for what the runtime would not send.
    HRESULT render_raw(DWORD function, std::vector<DDMCBUFFERINFO> info, const std::vector<DXVA_BufferDescription>& desc,
                       void* out = nullptr, DWORD out_size = 0, DWORD in_size = ~0u) {
        // The buffer count comes from info and the description size from desc, so a caller can
        // make the two disagree, as with two buffers and one description. An in_size of ~0u stands
        // for the real size of desc, and an empty info is passed as a null list.
        DD_RENDERMOCOMPDATA data{&decoder_->local, DWORD(info.size()), info.empty() ? nullptr : info.data(), function,
                                 const_cast<DXVA_BufferDescription*>(desc.data()),
                                 in_size == ~0u ? DWORD(desc.size() * sizeof(DXVA_BufferDescription)) : in_size, out, out_size, 0};
        // The return value says only that the driver took the call; the outcome of the render is
        // in ddRVal, which is what the tests compare.
        EXPECT_EQ(DdRenderMoComp(&data), DDHAL_DRIVER_HANDLED);
        return data.ddRVal;
    }
};

TEST_F(MoCompCalls, TheCallbacksAreHandedOutWithTheGuidsAndTheFormat) {
    EXPECT_EQ(video_->motion_callbacks().dwFlags, 0x3FFu);
    std::vector<GUID> guids;
    ASSERT_EQ(video_->motion_guids(guids), DD_OK);
    ASSERT_EQ(guids.size(), 2u);
    EXPECT_EQ(std::memcmp(&guids[0], &DXVA_ModeMPEG2_C, sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(&guids[1], &DXVA_ModeMPEG2_D, sizeof(GUID)), 0);
    // A count of zero is refused even though the array pointer is good, so the driver has to test
    // the count and not just the pointer.
    DD_GETMOCOMPGUIDSDATA none{dd_->directdraw_local(), 0, guids.data(), 0};
    DdGetMoCompGuids(&none);
    EXPECT_EQ(none.ddRVal, E_INVALIDARG);
    GUID one[2] = {};
    // The array has two entries but the call admits one. The driver has to cut its list of two
    // modes to the count given, and the zero still found in one[1] shows that it wrote no further.
    DD_GETMOCOMPGUIDSDATA first{dd_->directdraw_local(), 1, one, 0};
    DdGetMoCompGuids(&first);
    EXPECT_EQ(first.dwNumGuids, 1u);
    EXPECT_EQ(std::memcmp(&one[0], &DXVA_ModeMPEG2_C, sizeof(GUID)), 0);
    EXPECT_EQ(one[1].Data1, 0u);
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(video_->motion_formats(DXVA_ModeMPEG2_C, formats), DD_OK);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dwFourCC, fcc('Y', 'V', '1', '2'));
    EXPECT_EQ(formats[0].dwYUVBitCount, 12u);
    // Starts at a value other than the expected one, so that the zero checked below must have been
    // written by the call.
    DWORD scratch = 7;
    EXPECT_EQ(video_->internal_info(DXVA_ModeMPEG2_C, 720, 480, formats[0], scratch), DD_OK);
    EXPECT_EQ(scratch, 0u);
}

TEST_F(MoCompCalls, SettingsSwitchTheFormatOrTheWholeInterface) {
    pdev()->flCaps &= ~CAPS_NO_D3D;  // settings are read only for a device with Direct3D
    set_registry(u"DXVA_USE_IMC4", u"1");
    // The settings are changed after the fixture's own device start, so a new Video is made to ask
    // the driver again. The same is done below once the interface is switched off.
    plat::dx::Video imc4(*dd_);
    imc4.get_info();
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(imc4.motion_formats(DXVA_ModeMPEG2_D, formats), DD_OK);
    EXPECT_EQ(formats.at(0).dwFourCC, fcc('I', 'M', 'C', '4'));
    // The setting reaches the driver's global stream format too, not just the list of formats it
    // reports; the two have to agree or the chip would be told another chroma layout than the
    // surface has.
    EXPECT_EQ(gMoCompFormat.ulChromaFrame, 0x40000000u);
    set_registry(u"DXVA", u"0");
    // With the interface off, the query for the callbacks itself fails, and a Video made
    // afterwards ends up with no callback flags at all, against 0x3FF in the normal case.
    const plat::dx::InfoAnswer a = dd_->driver_info(GUID_MotionCompCallbacks, sizeof(DD_MOTIONCOMPCALLBACKS));
    EXPECT_EQ(a.ddRVal, DDERR_CURRENTLYNOTAVAIL);
    plat::dx::Video off(*dd_);
    off.get_info();
    EXPECT_EQ(off.motion_callbacks().dwFlags, 0u);
    // Sets the flag cleared at the top again, so that what runs after the test body finds the
    // device as the fixture set it up.
    pdev()->flCaps |= CAPS_NO_D3D;
}

TEST_F(MoCompCalls, TheCompressedBufferTableFollowsTheMacroblockCount) {
    std::vector<DDMCCOMPBUFFERINFO> info;
    DDPIXELFORMAT yv12 = fourcc(fcc('Y', 'V', '1', '2'));
    ASSERT_EQ(video_->compressed_buffer_info(DXVA_ModeMPEG2_C, 720, 480, yv12, info), DD_OK);
    ASSERT_EQ(info.size(), 16u);
    // 720 / 16 = 45 columns and 480 / 16 = 30 rows give 1,350 macroblocks.
    const DWORD M = 45 * 30;
    // The dimensions describe a surface of 4-byte pixels that holds the bytes, so 1,024 pixels
    // make a 4,096-byte line and the height is rounded up. For type 2, 32 * 1350 = 43,200 bytes
    // need 11 lines. Type 10 is 48 pixels, or 192 bytes, by 575 lines = 110,400. A count of 0
    // means the driver wants no buffer of that type. Types 4 to 6 are left out of the table and so
    // are not checked.
    struct Row {
        DWORD type, count, width, height, bytes;
    } rows[] = {{0, 0, 0, 0, 0},     {1, 1, 1024, 1, 44},         {2, 1, 1024, (32 * M + 4095) / 4096, 32 * M},
                {3, 1, 1024, (4608 * M + 4095) / 4096, 4608 * M}, {7, 0, 0, 0, 0},   {8, 1, 1, 16, 64},
                {9, 0, 0, 0, 0},     {10, 1, 48, 575, 110400},    {11, 1, 1, 6, 22}, {12, 1, 1024, 13, 53220},
                {13, 1, 1, 19, 76},  {14, 0, 0, 0, 0},            {15, 1, 1024, (386 * M + 4095) / 4096, 386 * M}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const DDMCCOMPBUFFERINFO& b = info[r.type];
        EXPECT_EQ(b.dwSize, 68u);
        EXPECT_EQ(b.dwNumCompBuffers, r.count);
        EXPECT_EQ(b.dwWidthToCreate, r.width);
        EXPECT_EQ(b.dwHeightToCreate, r.height);
        EXPECT_EQ(b.dwBytesToAllocate, r.bytes);
        EXPECT_EQ(b.ddCompCaps.dwCaps, 0x840u);
        EXPECT_EQ(b.ddPixelFormat.dwRBitMask, 0x00FF0000u);
    }
    // No size, or more macroblocks than a picture buffer accounts, count as 1,500.
    for (DWORD size : {0u, 2048u}) {
        // 2048 by 2048 would be 128 * 128 = 16,384 macroblocks, and a size of zero would give
        // none; both end at the same 32 * 1500 = 48,000 bytes.
        ASSERT_EQ(video_->compressed_buffer_info(DXVA_ModeMPEG2_C, size, size, yv12, info), DD_OK);
        EXPECT_EQ(info[2].dwBytesToAllocate, 32u * 1500);
    }
    DDMCCOMPBUFFERINFO few[4];
    GUID g = DXVA_ModeMPEG2_C;
    // Room for 4 entries where 16 are needed. The call fails but still reports 16, so a caller can
    // learn the size and ask again with a larger array.
    DD_GETMOCOMPCOMPBUFFDATA small{dd_->directdraw_local(), &g, 720, 480, yv12, 4, few, 0};
    DdGetMoCompBuffInfo(&small);
    EXPECT_EQ(small.ddRVal, E_INVALIDARG);
    EXPECT_EQ(small.dwNumTypesCompBuffs, 16u);
    GUID unknown = DXVA_ModeMPEG2_A;
    // The result field starts at 1, so the DD_OK below has to come from the driver. An unsupported
    // mode counts as a success with no buffer types, unlike the short array above.
    DD_GETMOCOMPCOMPBUFFDATA other{dd_->directdraw_local(), &unknown, 720, 480, yv12, 0, nullptr, 1};
    DdGetMoCompBuffInfo(&other);
    EXPECT_EQ(other.ddRVal, DD_OK);
    EXPECT_EQ(other.dwNumTypesCompBuffs, 0u);
}

TEST_F(MoCompCalls, CreationRefusesUnknownModesAndNeedsAQueueServerClient) {
    make_decoder();
    MOCOMPCONTEXT* pmc = context();
    ASSERT_NE(pmc, nullptr);
    EXPECT_EQ(pmc->ulSize, ULONG(MOCOMP_SIZE));
    EXPECT_EQ(pmc->ulState, ULONG(MOCOMP_CREATED));
    EXPECT_NE(pmc->hClient, 0u);
    // All ones means that no picture is bound yet. It lies above the address of a picture, so the
    // first begin_frame lowers it to that picture's own window.
    EXPECT_EQ(pmc->ulWindowBase, 0xFFFFFFFFu);
    plat::dx::Decoder* other = nullptr;
    // The connect record agrees with the mode passed beside it, which leaves the unsupported mode
    // as the reason for the refusal.
    DXVA_ConnectMode wrong{DXVA_ModeMPEG2_A, 0};
    EXPECT_EQ(video_->create_decoder(DXVA_ModeMPEG2_A, pictures_, &wrong, sizeof wrong, other), E_INVALIDARG);
    DXVA_ConnectMode right{DXVA_ModeMPEG2_D, 0};
    EXPECT_EQ(video_->create_decoder(DXVA_ModeMPEG2_D, pictures_, &right, 4, other), E_INVALIDARG);  // too short
    // A record that is not the driver's is refused by every callback.
    DD_MOTIONCOMP_LOCAL stranger{};
    // The zeroed local carries no context of the driver's, so the callbacks have to recognise that
    // before they use anything reached through it. Both calls are given a result field of 0, which
    // the refusal must overwrite.
    DD_ENDMOCOMPFRAMEDATA end{&stranger, nullptr, 0, 0};
    DdEndMoCompFrame(&end);
    EXPECT_EQ(end.ddRVal, E_INVALIDARG);
    DD_DESTROYMOCOMPDATA destroy{&stranger, 0};
    DdDestroyMoComp(&destroy);
    EXPECT_EQ(destroy.ddRVal, E_INVALIDARG);
    EXPECT_EQ(video_->destroy_decoder(decoder_), DD_OK);
    // The decoder is gone after the destroy above, so the fixture must not keep pointing at it.
    decoder_ = nullptr;
}

TEST_F(MoCompCalls, ConfigurationProbesAndLocksAreAnsweredWithThePreference) {
    make_decoder();
    DXVA_ConfigPictureDecode good{};
    good.guidConfigBitstreamEncryption = good.guidConfigMBcontrolEncryption = good.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    good.bConfigMBcontrolRasterOrder = 1;
    good.bConfigResidDiffAccelerator = 1;
    good.bConfig4GroupedCoefs = 1;
    // Two departures from the preferred configuration: without raster order it is still
    // acceptable, with host residuals it is not. This separates an answer that accepts but
    // suggests something better from one that refuses.
    DXVA_ConfigPictureDecode unordered = good, host = good;
    unordered.bConfigMBcontrolRasterOrder = 0;
    host.bConfigResidDiffHost = 1;
    DXVA_ConfigAlphaLoad load{};
    load.bConfigDataType = 2;
    DXVA_ConfigAlphaLoad load_bad = load;
    load_bad.bConfigDataType = 1;
    DXVA_ConfigAlphaCombine combine{};
    combine.bConfigBlendType = combine.bConfigPictureResizing = 1;
    DXVA_ConfigAlphaCombine combine_bad = combine;
    combine_bad.bConfigGraphicResizing = 1;
    // The low byte of the reply repeats the function. The digit above it can be read from the
    // cases as 8, plus 1 when the reply holds another configuration than the one asked for, plus 2
    // when that one is refused, plus 4 for a lock. An accepted lock gives 8 + 4 = C, and a refused
    // lock 8 + 4 + 2 + 1 = F. Refusals return 1, which is a success code, while malformed calls
    // return E_FAIL.
    struct Case {
        const char* name;
        DWORD kind, function;
        const void* config;
        DWORD size;
        HRESULT result;
        DWORD reply;
        bool echoed;
    } cases[] = {
        {"probe, as preferred", 0xFFFFF1, 1, &good, sizeof good, DD_OK, 0xFFFFF801, true},
        {"probe, not raster order", 0xFFFFF1, 1, &unordered, sizeof good, DD_OK, 0xFFFFF901, false},
        {"probe, host residuals", 0xFFFFF1, 1, &host, sizeof good, 1, 0xFFFFFB01, false},
        {"lock, accepted", 0xFFFFF5, 1, &unordered, sizeof good, DD_OK, 0xFFFFFC01, true},
        {"lock, refused", 0xFFFFF5, 1, &host, sizeof good, 1, 0xFFFFFF01, false},
        {"probe, too short", 0xFFFFF1, 1, &good, 75, E_FAIL, 0, false},
        {"alpha load probe", 0xFFFFF1, 2, &load, sizeof load, DD_OK, 0xFFFFF802, true},
        {"alpha load lock, refused", 0xFFFFF5, 2, &load_bad, sizeof load, 1, 0xFFFFFF02, false},
        {"alpha combination lock", 0xFFFFF5, 3, &combine, sizeof combine, DD_OK, 0xFFFFFC03, true},
        {"alpha combination probe, refused", 0xFFFFF1, 3, &combine_bad, sizeof combine, 1, 0xFFFFFB03, false},
        {"unknown function", 0xFFFFF1, 4, &good, sizeof good, E_FAIL, 0, false},
        {"unknown kind", 0xFFFFF3, 1, &good, sizeof good, E_FAIL, 0, false},
    };
    // The lock flags are global to the driver, so they are cleared to make the final value depend
    // on these cases alone.
    gflMoCompLocks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler differs from the expected replies, so bytes the driver left alone would fail
        // the comparisons.
        std::vector<uint8_t> reply(sizeof(DXVA_ConfigPictureDecode), 0xEE);
        const HRESULT hr = video_->configure(decoder_, plat::dx::dxva_query(c.kind, BYTE(c.function)), c.config, c.size,
                                             reply.data(), c.size);
        EXPECT_EQ(hr, c.result);
        // A reply of 0 in the table marks a call that failed outright, where the contents of the
        // reply buffer are not checked.
        if (!c.reply) continue;
        DWORD first;
        std::memcpy(&first, reply.data(), 4);
        EXPECT_EQ(first, c.reply);
        // When the picture-decoding configuration is not echoed, the reply must hold the driver's
        // own choice in full. A probe without raster order is accepted, yet the reply still has
        // raster order set.
        if (c.function == 1 && !c.echoed) {  // the preference
            DXVA_ConfigPictureDecode r;
            std::memcpy(&r, reply.data(), sizeof r);
            EXPECT_EQ(r.bConfigMBcontrolRasterOrder, 1);
            EXPECT_EQ(r.bConfigResidDiffAccelerator, 1);
            EXPECT_EQ(r.bConfig4GroupedCoefs, 1);
            EXPECT_EQ(r.bConfigResidDiffHost, 0);
        }
        if (c.echoed) {
            // The first four bytes are skipped because the driver puts its reply code there;
            // everything after them must be what was sent.
            EXPECT_EQ(std::memcmp(reply.data() + 4, static_cast<const uint8_t*>(c.config) + 4, c.size - 4), 0);
        }
    }
    // Function n owns bit n - 1. The accepted locks of functions 1 and 3 give 1 + 4 = 5, and the
    // refused lock of function 2 leaves bit 1 clear. Function 1 is also refused once after its
    // accepted lock, and that does not take bit 0 away.
    EXPECT_EQ(gflMoCompLocks, 5u);
    EXPECT_EQ(video_->destroy_decoder(decoder_), DD_OK);
    // Destroying the decoder drops the locks, so the next decoder can negotiate from the start.
    EXPECT_EQ(gflMoCompLocks, 0u);
}

TEST_F(MoCompCalls, PicturesBelowTheWindowBaseMoveEveryBoundAddress) {
    make_decoder();
    MOCOMPCONTEXT* pmc = context();
    // Surfaces placed by hand at offsets the chip sees in two 16-MB windows.
    DD_SURFACE_GLOBAL high{}, low{};
    DD_SURFACE_LOCAL lhigh{}, llow{};
    lhigh.lpGbl = &high, llow.lpGbl = &low;
    // Pitch 128 and height 96 put the first chroma plane 128 * 96 = 0x3000 bytes after the luma,
    // and the second a quarter of that, 0xC00, further on.
    high.fpVidMem = 0x01200000, high.lPitch = 128, high.wWidth = 96, high.wHeight = 96;
    low.fpVidMem = 0x00100000, low.lPitch = 128, low.wWidth = 96, low.wHeight = 96;
    // Calls the callback directly because these surfaces were not created by the runtime. The
    // picture index travels as the call's input data and picks the entry of aPictures that gets
    // filled.
    auto begin = [&](DD_SURFACE_LOCAL* l, DWORD index) {
        DD_BEGINMOCOMPFRAMEDATA b{&decoder_->local, l, sizeof index, &index, 0, nullptr, 0};
        DdBeginMoCompFrame(&b);
        return b.ddRVal;
    };
    ASSERT_EQ(begin(&lhigh, 3), DD_OK);
    // The base is the surface's offset rounded down to 16 MB: 0x01200000 gives 0x01000000, and the
    // picture's address is stored as the remainder, 0x00200000.
    EXPECT_EQ(pmc->ulWindowBase, 0x01000000u);
    EXPECT_EQ(pmc->aPictures[3].ulY, 0x00200000u);
    EXPECT_EQ(pmc->aPictures[3].ulCr, 0x00200000u + 128 * 96);
    EXPECT_EQ(pmc->aPictures[3].ulCb, 0x00200000u + 128 * 96 + 128 * 96 / 4);
    EXPECT_EQ(pmc->aPictures[3].ulChromaPitch, 64u);
    // A picture below the current base pulls the base down to 0. The address already stored for
    // picture 3 was relative to the old base, so it must grow by 0x01000000, or the chip would
    // decode into the wrong memory.
    ASSERT_EQ(begin(&llow, 5), DD_OK);
    EXPECT_EQ(pmc->ulWindowBase, 0u);
    EXPECT_EQ(pmc->aPictures[3].ulY, 0x01200000u);
    EXPECT_EQ(pmc->aPictures[5].ulY, 0x00100000u);
    // Follows the largest index bound so far, not the number of pictures: only 3 and 5 are in use
    // here.
    EXPECT_EQ(pmc->iHighest, 5);
    EXPECT_EQ(begin(&llow, 10), E_INVALIDARG);  // ten pictures at the most
    // Forget the hand-made surfaces before the status query walks them.
    pmc->apSurfaces[3] = pmc->apSurfaces[5] = nullptr;
}

TEST_F(MoCompCalls, StatusWaitsForThePicturesTimeStamp) {
    make_decoder();
    // Never bound, or bound and never rendered: answered at once.
    EXPECT_EQ(video_->query_status(decoder_, 2), DD_OK);
    ASSERT_EQ(video_->begin_frame(decoder_, 2), DD_OK);
    EXPECT_EQ(video_->query_status(decoder_, 2), DD_OK);
    store(0, synthetic(1));
    ASSERT_EQ(video_->begin_frame(decoder_, 0), DD_OK);
    // The chip stops working on the channel, so the render below is queued but its time stamp does
    // not arrive until the release.
    chip_.hang(0);
    std::vector<TestMacroblock> mbs(1);
    mbs[0].record.wMBtype = DXVA_MB_INTRA;
    fill_coefficients(mbs[0], 1, true);
    std::vector<DXVA_TCoef4Group> coefs = residual(mbs);
    std::vector<DXVA_MBctrl_I_OffHostIDCT_1> records(1);
    // Copies just the leading bytes of the test's record, as many as the shorter intra record
    // holds.
    std::memcpy(&records[0], &mbs[0].record, sizeof records[0]);
    plat::dx::DxvaWriter w;
    w.picture(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE)).macroblocks(records).residual(coefs, 0, 1);
    ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(1), w.buffers()), DD_OK);
    EXPECT_TRUE(context()->abPending[0]);
    // The query answers at once instead of waiting, and leaves the pending flag set. If a busy
    // answer cleared it, the next query would report the picture as done while the chip still had
    // it to decode.
    EXPECT_EQ(video_->query_status(decoder_, 0), DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(context()->abPending[0]);
    chip_.release(0);
    EXPECT_EQ(video_->query_status(decoder_, 0), DD_OK);
    // Only the answer that finds the picture finished clears the flag.
    EXPECT_FALSE(context()->abPending[0]);
    EXPECT_EQ(chip_.macroblocks_decoded(), 1u);
}

TEST_F(MoCompCalls, ReadBackCopiesTheDecodedMacroblocksWhenThePictureIsDone) {
    make_decoder();
    store(0, synthetic(2));
    ASSERT_EQ(video_->begin_frame(decoder_, 0), DD_OK);
    std::vector<TestMacroblock> mbs(2);
    for (WORD i = 0; i < 2; ++i) {
        // Addresses 7 and 8 are neighbours in the second row of a picture six macroblocks wide: 7
        // = 6 + 1 and 8 = 6 + 2.
        mbs[i].record.wMBaddress = WORD(7 + i);
        mbs[i].record.wMBtype = DXVA_MB_INTRA;
        fill_coefficients(mbs[i], i, true);
    }
    std::vector<DXVA_TCoef4Group> coefs = residual(mbs);
    std::vector<DXVA_MBctrl_I_OffHostIDCT_1> records(2);
    for (int i = 0; i < 2; ++i) std::memcpy(&records[i], &mbs[i].record, sizeof records[i]);
    // The reverse of the order in which the macroblocks are sent, so the output has to follow this
    // list and not the decoding order.
    const std::vector<WORD> addresses = {8, 7};
    plat::dx::DxvaWriter w;
    w.picture(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE))
        .macroblocks(records)
        .residual(coefs, 0, 2)
        .add(DXVA_READ_BACK_BUFFER, addresses.data(), 4, 0, 2);
    // The two addresses take 4 bytes and are padded with zeros to 32; then each macroblock takes
    // six blocks of 64 bytes, 384 in all. Two macroblocks need 32 + 768 = 800 bytes.
    std::vector<uint8_t> out(32 + 2 * 384, 0xEE);
    ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(1), w.buffers(), out.data(), DWORD(out.size())), DD_OK);
    EXPECT_EQ(out[0] | out[1] << 8, 8);
    EXPECT_EQ(out[2] | out[3] << 8, 7);
    // The buffer was filled with 0xEE, so zeros here show that the driver writes the padding
    // itself and hands back no leftover bytes.
    EXPECT_TRUE(std::all_of(out.begin() + 4, out.begin() + 32, [](uint8_t b) { return b == 0; }));
    // Macroblock 8 (column 2, row 1): four luma blocks, then Cb and Cr, rows of eight.
    const mpeg::Picture decoded = load(0);
    struct Block {
        int c, x, y;
    } blocks[] = {{0, 32, 16}, {0, 40, 16}, {0, 32, 24}, {0, 40, 24}, {1, 16, 8}, {2, 16, 8}};
    // Macroblock 8 is first in the list, so its pixels follow the header directly. The pointer
    // runs on through all six blocks without a reset, which also checks that there is no gap
    // between them.
    const uint8_t* p = out.data() + 32;
    for (const Block& b : blocks)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x, ++p) ASSERT_EQ(*p, decoded.plane(b.c).at(b.x + x, b.y + r)) << b.c << " " << r << " " << x;
    // Too small an output for the listed macroblocks: nothing is copied.
    std::vector<uint8_t> small(32 + 384, 0xEE);
    ASSERT_EQ(video_->render(decoder_, plat::dx::dxva_function(1), w.buffers(), small.data(), DWORD(small.size())), DD_OK);
    // Byte 4 belongs to the padding and would have become 0 in any copy, so the filler still being
    // there proves that nothing was written. The render itself succeeds, since the decoding does
    // not depend on the output buffer.
    EXPECT_EQ(small[4], 0xEE);
}

TEST_F(MoCompCalls, ValuesFromTheDecoderAreCheckedBeforeUse) {
    make_decoder();
    store(0, synthetic(3));
    ASSERT_EQ(video_->begin_frame(decoder_, 0), DD_OK);
    // Taken before the bad calls, so that each case can show the target picture is unchanged down
    // to the last pixel.
    const mpeg::Picture before = load(0);
    auto intra = [](WORD address, BYTE coefs, DWORD location) {
        DXVA_MBctrl_I_OffHostIDCT_1 r{};
        r.wMBaddress = address;
        r.wMBtype = DXVA_MB_INTRA;
        r.dwMB_SNL = location;
        r.bNumCoef[0] = coefs;
        return r;
    };
    // Four groups of 12 bytes, 48 bytes of residual for up to 16 coefficients.
    std::vector<DXVA_TCoef4Group> coefs(4);
    const DXVA_PictureParameters ok = params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE);
    DXVA_PictureParameters unbound = ok, too_wide = ok, bad_index = ok;
    // Index 1 is within range, but no begin_frame has bound it; index 12 below lies past the ten
    // pictures a decoder can have.
    unbound.wDecodedPictureIndex = 1;
    too_wide.wPicWidthInMBminus1 = 7;
    bad_index.wDecodedPictureIndex = 12;
    // A bad macroblock is dropped and the render still returns DD_OK, while a bad picture fails
    // the whole call. In the first case, 16 coefficients fill all 48 bytes but start at dword 3,
    // so they would end at byte 60. In the third, a picture of 6 by 6 macroblocks has addresses 0
    // to 35, so 36 is the first one outside.
    struct Case {
        const char* name;
        DXVA_PictureParameters p;
        DXVA_MBctrl_I_OffHostIDCT_1 mb;
        HRESULT result;
    } cases[] = {
        {"coefficients past the residual", ok, intra(3, 16, 3), DD_OK},
        {"more than 64 coefficients", ok, intra(3, 65, 0), DD_OK},
        {"address past the picture", ok, intra(36, 1, 0), DD_OK},
        {"unbound picture", unbound, intra(3, 1, 0), E_INVALIDARG},
        {"picture wider than its surface", too_wide, intra(3, 1, 0), E_INVALIDARG},
        {"picture index 12", bad_index, intra(3, 1, 0), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::DxvaWriter w;
        w.add(DXVA_PICTURE_DECODE_BUFFER, &c.p, sizeof c.p).macroblocks(std::vector{c.mb}).residual(coefs, 0, 1);
        plat::testing::take_reports();
        EXPECT_EQ(video_->render(decoder_, plat::dx::dxva_function(1), w.buffers()), c.result);
        plat::testing::take_reports();
        // The count runs on over the cases, so zero here also covers the ones before.
        EXPECT_EQ(chip_.macroblocks_decoded(), 0u);
        EXPECT_EQ(differences(load(0), before), 0);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
    // A buffer list longer than its descriptions, or data past the buffer the driver asked for.
    std::vector<DDMCBUFFERINFO> info(2, DDMCBUFFERINFO{sizeof(DDMCBUFFERINFO), &decoder_->buffers[1][0]->local, 0, 44, nullptr});
    std::vector<DXVA_BufferDescription> desc(1, DXVA_BufferDescription{1, 0, 0, 44, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(render_raw(plat::dx::dxva_function(1), info, desc), E_INVALIDARG);
    info.resize(1);
    // 8 + 44 = 52 bytes, past the 44 that the driver asked for with this buffer type, although the
    // size alone would fit.
    info[0].dwDataOffset = 8;
    EXPECT_EQ(render_raw(plat::dx::dxva_function(1), info, desc), E_INVALIDARG);
}

// The queue server cannot lend a list as large as the decoder's: the render gives up when the
// virtual clock has run a second, instead of waiting for ever.
class MoCompSmallPool : public MoCompCalls {
protected:
    void SetUp() override {
        // Must be set before the base SetUp, which copies it into the board's configuration ahead
        // of the device start. 0x80000 is 512 KB, half of the decoder's 1-MB list.
        pool_bytes_ = 0x80000;
        MoCompCalls::SetUp();
    }
};

TEST_F(MoCompSmallPool, AListThatCannotBeHadFailsTheRenderOnTheVirtualClock) {
    make_decoder();
    ASSERT_EQ(video_->begin_frame(decoder_, 0), DD_OK);
    std::vector<TestMacroblock> mbs(1);
    mbs[0].record.wMBtype = DXVA_MB_INTRA;
    fill_coefficients(mbs[0], 1, true);
    // The wait is measured on the simulated clock, so the second passes without the test taking
    // that long.
    const uint64_t start = sim::clock().now();
    EXPECT_EQ(decode(params(0, DXVA_NO_PICTURE, DXVA_NO_PICTURE, DXVA_PICTURE_STRUCTURE_FRAME, TRUE), mbs, true), E_FAIL);
    EXPECT_GE(sim::clock().now() - start, sim::kTicksPerSecond);
    // After giving up, the context must not claim a list, or a later render would write into
    // memory the decoder was not lent.
    EXPECT_FALSE(context()->bListHeld);
    EXPECT_EQ(chip_.macroblocks_decoded(), 0u);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// Register -> value of the 22 single writes of a reference setup.
std::map<ULONG, ULONG> setup_writes(const ULONG* pul, ULONG n) {
    std::map<ULONG, ULONG> m;
    // The stream alternates register and value. A register written twice keeps its last value and
    // makes the map smaller, so the size check of 22 also proves that the registers differ.
    for (ULONG i = 0; i + 1 < n; i += 2) m[pul[i]] = pul[i + 1];
    return m;
}

TEST(MoCompStream, TheSecondFieldOfAPairTakesTheFirstFieldsLinesAsOneParity) {
    MOCOMPPICTURE table[MOCOMP_PICTURES] = {};
    table[0] = {0x10000, 0x20000, 0x28000, 256, 128};  // the picture being decoded
    table[1] = {0x40000, 0x50000, 0x58000, 256, 128};  // forward
    table[2] = {0x80000, 0x90000, 0x98000, 256, 128};  // backward
    // 0x610 and 0x611 take the forward luma's top and bottom lines, 0x616 and 0x617 the backward
    // ones; bottom lines start one pitch of 256 further. For a second top field, the bottom lines
    // come from the picture being decoded, 0x10000 + 0x100 = 0x10100, because its first field is
    // already there. 0x620 takes the bottom chroma lines likewise, 0x98000 + 128 = 0x98080. A
    // backward-predicted pair keeps to the two references, as a frame does.
    struct Case {
        const char* name;
        BYTE structure, second, backward;
        ULONG r610, r611, r616, r617, r620, r621;
    } cases[] = {
        {"frame", 3, 0, 1, 0x40000, 0x40100, 0x80000, 0x80100, 0x98080, 0x40000},
        {"second top field", 1, 1, 0, 0x40000, 0x10100, 0x80000, 0x10100, 0x28080, 0x40000},
        {"second bottom field", 2, 1, 0, 0x10000, 0x40100, 0x10000, 0x80100, 0x98080, 0x10000},
        {"second field of a backward-predicted pair", 2, 1, 1, 0x40000, 0x40100, 0x80000, 0x80100, 0x98080, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ULONG words[64] = {};
        ASSERT_EQ(uBuildReferenceSetup(words, table, 1, 2, 0, c.structure, c.second, c.backward), ULONG(MOCOMP_REFSETUP_WORDS));
        auto w = setup_writes(words, MOCOMP_REFSETUP_WORDS);
        EXPECT_EQ(w.size(), 22u);
        EXPECT_EQ(w[0x610], c.r610);
        EXPECT_EQ(w[0x611], c.r611);
        EXPECT_EQ(w[0x616], c.r616);
        EXPECT_EQ(w[0x617], c.r617);
        EXPECT_EQ(w[0x620], c.r620);
        EXPECT_EQ(w[0x621], c.r621);
        EXPECT_EQ(w[0x660], 16u);
        EXPECT_EQ(w[0x676], 0x10000000u);
    }
}

TEST(MoCompStream, EveryBlockClosesAndCoefficientsComeInGroupsOfFour) {
    DXVA_PictureParameters p{};
    p.wPicWidthInMBminus1 = 5;
    p.bPicStructure = 3;
    MOCOMPMB mb{};
    mb.wMBaddress = 7;
    mb.wMBtype = DXVA_MB_INTRA;
    // Rounded up to groups of four these are 0, 2, 1, 1, 0 and 2 groups, six in all, which is just
    // what the residual buffer holds.
    const BYTE counts[6] = {0, 5, 4, 1, 0, 8};
    std::memcpy(mb.bNumCoef, counts, 6);
    std::vector<uint8_t> residual(6 * sizeof(DXVA_TCoef4Group), 0x11);
    const ULONG planes[6] = {0x1000, 0x1100, 0x2000, 0x2040, 0x3000, 0x3040};
    ULONG words[512] = {};
    const ULONG n = uBuildIntraBlock(words, planes, &p, &mb, residual.data());
    // header, flags, 8 command words, then per block 4 words a group and the closing 0
    EXPECT_EQ(n, 2u + 8 + (0 + 8 + 4 + 4 + 0 + 8) + 6);
    // The count field is one less than the number of words after the header. Here n is 2 + 8 + 24
    // + 6 = 40, so the field is 38.
    EXPECT_EQ(words[0], 0xC0003100u | (n - 2) << 16);
    EXPECT_EQ(words[1], 0x20u);
    EXPECT_EQ(words[2], 7u);
    EXPECT_EQ(words[3], 0x40000000u | 16u << 16 | 16u);  // column 1, row 1 of the luma
    EXPECT_EQ(words[4], 0xC0001000u);
    EXPECT_EQ(words[10], 0);  // block 0: no coefficients, only its closing word
    // Block 1 has 5 coefficients and so takes two groups of four words, at 11 and 15, which puts
    // its closing word at 19.
    EXPECT_EQ(words[11], 1u);
    EXPECT_EQ(words[15], 1u);
    EXPECT_EQ(words[19], 0u);  // block 1 closes after its two groups
    // Allows for 27 command words where this intra block uses 8, so the result is 59 against the
    // 40 really written: room enough, not the exact length.
    EXPECT_EQ(cdwMacroblock(&mb, &p, ULONG(residual.size())), 2u + 27 + 6 * 4 + 6);
    mb.dwMB_SNL = 1;  // one dword in: the last group would end past the buffer
    // Six groups of 12 bytes fill the 72-byte buffer, and starting at byte 4 they would end at 76.
    // Zero is the answer for a macroblock that cannot be taken.
    EXPECT_EQ(cdwMacroblock(&mb, &p, ULONG(residual.size())), 0u);
}

}  // namespace
}  // namespace cordix::testing
