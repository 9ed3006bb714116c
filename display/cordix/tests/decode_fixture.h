// A started device whose player reaches the decode-assist control block, the sub-picture buffers and
// the frames it is given: it makes the surface, locks it for the two blocks and unlocks it to have the
// command block carried out.
#pragma once

#include "cordix/ddraw/hil.h"
#include "cordix/video/decode.h"
#include "overlay_fixture.h"

namespace cordix::testing {

constexpr DWORD kW = 112, kH = 90;  // pitch 128, height 96

class DecodeAssist : public OverlayFixture {
protected:
    // The player reaches the control block, the sub-picture buffers and the frames it is given.
    void SetUp() override {
        mp_.config().user_views = true;
        OverlayFixture::SetUp();
    }
    plat::dx::Surface* make(DWORD w = kW, DWORD h = kH, DWORD four = fcc('M', '2', 'R', '4')) {
        auto made = overlays(fourcc(four), w, h);
        return made.empty() ? nullptr : made[0];
    }
    DECODECONTEXT* context() { return static_cast<DECODECONTEXT*>(pDdHilGetContext(pdev())); }
    // Locks and returns the control memory's two pointers.
    void lock(plat::dx::Surface* s) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, 0, &p), DD_OK);
        const ULONG* pul = static_cast<const ULONG*>(p);
        params_ = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pul[0]));
        command_ = reinterpret_cast<DECODECOMMAND*>(static_cast<ULONG_PTR>(pul[1]));
    }
    HRESULT unlock(plat::dx::Surface* s) { return dd_->unlock(s); }
    HRESULT show_decoded(plat::dx::Surface* s) { return show(s, {0, 0, LONG(kW), LONG(kH)}, {100, 100, 324, 280}); }
    // The list the player was given, after the driver's preamble.
    ULONG* list() const { return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(params_[6])); }
    ULONG luma_shown() const { return dd()->ov.aulLibPlane[0]; }
    ULONG frame_luma(ULONG i) { return context()->aFrames[i].aul[0] - (context()->pchFrames->pjLinear - ulAddress(pdev()->pHw->pjVideoMemory)); }
    void drain() {
        for (int i = 0; i < 4; ++i) next_frame();
        uQSSynchronize(pdev());
    }
    ULONG* params_ = nullptr;
    DECODECOMMAND* command_ = nullptr;
};

}  // namespace cordix::testing
