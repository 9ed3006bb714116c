// KRL TV output: the integrated encoder started on the second CRTC for the board's TV standard,
// and the picture controls that reach the encoder while it runs.
#include "hollin/hal/src/krl/krl.h"
#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Starts the TV encoder in step with the second CRTC and applies picture controls to it.
// HSLKRLSetTVMode programs the encoder for the standard, starts the CRTC, waits for a frame to
// begin, and then joins the two. It marks the encoder as running and sends the stored picture
// controls through HSLKRLSetTVProcAmp. The state byte links the routines, since most controls
// reach the encoder only while it runs and are otherwise just remembered.
constexpr ULONG kCrtc2Line = 0x3C48;
constexpr ULONG kLineBudgetUs = 100'000;  // a few frames at the slowest TV rate
constexpr UCHAR kEncoderControl = 0x80;
constexpr UCHAR kStateRunning = 5, kStateStarted = 2;

UCHAR& encoder_state(PHALBOARD b) { return b->aucTVState[3]; }
bool encoder_running(PHALBOARD b) { return encoder_state(b) == kStateRunning || encoder_state(b) == kStateStarted; }
bool ok(PHALBOARD b) { return !HALIsErrorHeld(b->ulStatus); }

void tv_entry(PHALBOARD b, jix::Entry e, PHALTVPROCAMP pa) { jix::call(b, e, pa); }

bool line_is(PHALBOARD b, ULONG line) {
    return poll(b, kLineBudgetUs, [b, line] { return (rd(b, kCrtc2Line) & 0xFFF) == line; });
}

}  // namespace

ULONG HSLKRLSetTVMode(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetTVMode");
    ULONG standard = jix::tv_standard(b);
    HSLJIXProgramStandardSets(b);
    jix::set_reg16(b, 0x82, standard == 1 ? 20 : 23);
    jix::set_reg16(b, 0x84, 1);
    UCHAR control = jix::reg(b, kEncoderControl);
    // Bit 0x40 is cleared first and returns only for cable type 1, so a former cable setting does
    // not linger.
    control = static_cast<UCHAR>((control & ~0x40) | 0x01 | (jix::tv_cable(b) == 1 ? 0x40 : 0));
    jix::set_reg(b, kEncoderControl, control);
    if (standard == 1) {
        wd(b, kCrtc2Data, rd(b, kCrtc2Data) | 0x10);
    }
    ULONG c = (rd(b, kCrtc2Control) & ~0x2000000u) | 1;
    wd(b, kCrtc2Control, c);
    // Bit 8 is released in a second write, after the CRTC has been enabled with bit 1.
    c &= ~8u;
    wd(b, kCrtc2Control, c);
    // The encoder takes the CRTC's frame from its first line on.
    if (ok(b) && (!line_is(b, 1) || !line_is(b, 0))) {
        report(b, 0xB19221A0);
    }
    // Bit 0x2000000 was held clear during the wait and is set only now, at the frame start; 0x1000
    // follows in a write of its own. Both happen even after a timeout has been reported.
    c |= 0x2000000;
    wd(b, kCrtc2Control, c);
    wd(b, kCrtc2Control, c | 0x1000);
    control = jix::reg(b, kEncoderControl);
    // Standard 0 needs bit 1 clear and the others need it set; bit 0 is on in either case.
    control = standard == 0 ? static_cast<UCHAR>((control & ~0x02) | 0x01) : static_cast<UCHAR>(control | 0x03);
    jix::set_reg(b, kEncoderControl, control);
    HSLJIXSetUpdateHold(b, 1);
    if (ok(b)) {
        // The state must change before the call below, which checks it to decide whether
        // saturation, hue and the options go to the encoder. The mask of 0 sends the full set.
        encoder_state(b) = kStateRunning;
        entry<ULONG (*)(PHALBOARD, PHALTVPROCAMP, ULONG)>(b, KRL_SET_TV_PROCAMP)(b, &b->TVProcAmp, 0);
    }
    return hsl_leave(b, "HSLKRLSetTVMode");
}

ULONG HSLKRLSetTVProcAmp(PHALBOARD b, PHALTVPROCAMP pa, ULONG mask) {
    HAL_GUARD(b);
    ULONG f = mask == 0 ? 0x3F : mask;
    bool running = encoder_running(b);
    HALTVPROCAMP& now = b->TVProcAmp;
    if (f & 0x01) {
        if (running) {
            tv_entry(b, jix::kSetSubcarrierOption, pa);
            tv_entry(b, jix::kSetColorOff, pa);
        }
        // A value is remembered only when no error is held, so the stored controls do not take on
        // a setting that failed.
        if (ok(b)) now.flTVOption = pa->flTVOption;
    }
    // Deflicker is just stored here; no encoder call goes with it.
    if ((f & 0x02) && ok(b)) {
        now.ulDeflicker = pa->ulDeflicker;
    }
    if (f & 0x04) {
        if (running) tv_entry(b, jix::kSetSaturation, pa);
        if (ok(b)) now.ulSaturation = pa->ulSaturation;
    }
    if (f & 0x20) {
        if (running) tv_entry(b, jix::kSetHue, pa);
        if (ok(b)) now.ulHue = pa->ulHue;
    }
    if (f & 0x18) {
        // Brightness and contrast are set by one encoder call, so when the mask asks for one
        // alone, the other is filled in from the stored controls. This writes into the caller's
        // structure.
        if (mask == 0x08) pa->ulContrast = now.ulContrast;
        if (mask == 0x10) pa->ulBrightness = now.ulBrightness;
        tv_entry(b, jix::kSetBrightnessContrast, pa);
        if (ok(b)) {
            now.ulBrightness = pa->ulBrightness;
            now.ulContrast = pa->ulContrast;
        }
    }
    return b->ulStatus;
}
