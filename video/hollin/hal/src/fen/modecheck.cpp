// FEN output-mode index, mode capabilities, pitch and drawing origin, and the mode and timing
// checks.
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

constexpr ULONG kRouteMask = 0x1FF80000;

ULONG route_index(ULONG masked) {
    static const ULONG kRoutes[20] = {
        0,          0x00100000, 0x01200000, 0x11600000, 0x09600000, 0x03600000, 0x10400000,
        0x08400000, 0x02400000, 0x00180000, 0x01280000, 0x11680000, 0x09680000, 0x03680000,
        0x05680000, 0x10480000, 0x08480000, 0x02480000, 0x04C80000, 0x00880000,
    };
    for (ULONG i = 1; i < 20; ++i) {
        if (kRoutes[i] == masked) return i;
    }
    return 0;
}

bool one_of(ULONG i, std::initializer_list<ULONG> list) {
    for (ULONG v : list) {
        if (v == i) return true;
    }
    return false;
}

struct Size {
    ULONG w, h;
};
bool size_in(const HALMODEINFO* m, std::initializer_list<Size> list) {
    for (const Size& s : list) {
        if (s.w == m->ulDispWidth && s.h == m->ulDispHeight) return true;
    }
    return false;
}

ULONG output_index(PHALBOARD b, PHALMODEINFO m) {
    ULONG i = 0;
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PULONG)>(b, FEN_VALIDATE_OUTPUT_MODE)(b, m, &i);
    return i;
}

// Bits per line the first CRTC counts (15 bits per pixel take 16).
ULONG line_bits(const HALMODEINFO* m) { return m->ulFBPitch * (m->ulBpp == 15 ? 16 : m->ulBpp); }

}  // namespace

ULONG HSLFENValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG pIndex) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENValidateOutputMode");
    if (m->flModeType & kModeDac) {
        m->flModeType |= kModeDacPath;
    }
    if ((m->flModeType & kModeEncoder) && !(m->flModeType & 0x1E000000)) {
        ULONG mon = b->MonitorInfo[1].flMonitor;
        if (mon & HAL_MON_DIGITAL) {
            m->flModeType |= kModeFlat;
        } else if (mon & HAL_MON_TV) {
            m->flModeType |= kModeTv;
        } else if (mon & HAL_MON_PRESENT) {
            m->flModeType |= kModeCrt;
        }
    }
    *pIndex = route_index(m->flModeType & kRouteMask);
    if (*pIndex == 0) {
        report(b, 0xB0D191D0);
    }
    return hsl_leave(b, "HSLFENValidateOutputMode");
}

ULONG HSLFENSetModeCaps(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetModeCaps");
    ULONG caps = 0;
    if (!memory_type_5(b)) {
        caps |= 4;
        if (m->ulBpp != 24) caps |= 1;
    }
    if (!second_crtc(m)) caps |= 0x30;
    m->flModeCaps1 = caps;
    m->ulPanXGran = (m->ulBpp == 15 || m->ulBpp == 16) ? 8 : m->ulBpp == 24 ? 32 : m->ulBpp == 32 ? 4 : 16;
    m->ulPanYGran = 1;
    return hsl_leave(b, "HSLFENSetModeCaps");
}

ULONG HSLFENComputePitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENComputePitch");
    ULONG i = output_index(b, m);
    ULONG p = m->ulDispWidth > m->ulDeskWidth ? m->ulDispWidth : m->ulDeskWidth;
    p = m->ulFBPitch > p ? m->ulFBPitch : p;
    ULONG unit = 0;
    if (m->ulBpp == 15 || m->ulBpp == 16 || m->ulBpp == 32) {
        unit = 32;
    } else if (m->ulBpp == 8 || m->ulBpp == 24 || video_format(m->ulBpp)) {
        unit = 64;
    }
    if (unit == 0) {
        report(b, 0xB0C0E100);
        return hsl_leave(b, "HSLFENComputePitch");
    }
    m->ulFBPitch = (p + unit - 1) / unit * unit;
    if (m->ulFBPitch == m->ulDispWidth &&
        (one_of(i, {4, 7, 12, 16}) || (one_of(i, {5, 8, 13, 17}) && m->ulDispWidth > 640))) {
        m->ulFBPitch = (m->ulFBPitch + 64) & ~63u;
    }
    if (!second_crtc(m) && (line_bits(m) & ~0x7Fu) >= 0x20000) {
        report(b, 0xB0C0E140);
    }
    return hsl_leave(b, "HSLFENComputePitch");
}

ULONG HSLFENComputeDSTORG(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENComputeDSTORG");
    ULONG bytes = (m->ulBpp & 0xFFFF0000) ? 2 : (m->ulBpp + 1) >> 3;
    ULONG x = 0, y = 0;
    if (m->ulDeskWidth < m->ulDispWidth || m->ulDeskHeight < m->ulDispHeight) {
        // A desktop smaller in one direction only stays at the left or top edge in the other.
        y = m->ulDeskHeight < m->ulDispHeight ? (m->ulDispHeight - m->ulDeskHeight) >> 1 : 0;
        x = m->ulDeskWidth < m->ulDispWidth ? (m->ulDispWidth - m->ulDeskWidth) >> 1 : 0;
    }
    m->ulDstOrg = m->ulFBPitch * y + m->ulDisplayOrg + x;
    ULONG unit = (bytes == 2 || bytes == 4) ? 256 : bytes == 0 ? 64 : bytes * 64;
    ULONG r = bytes ? (m->ulDstOrg * bytes) % unit : 0;
    if (r != 0) {
        ULONG d = (unit - r) / bytes;
        m->ulDstOrg += d;
        m->ulDisplayOrg += d;
    }
    HSLFENSetModeCaps(b, m);
    m->ulDisplayOrg &= ~m->ulPanXGran;
    return hsl_leave(b, "HSLFENComputeDSTORG");
}

ULONG HSLFENValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENValidateMode");
    ULONG i = output_index(b, m);
    if ((one_of(i, {3, 6, 11, 15}) && !has_flat_panel(b)) ||
        (one_of(i, {4, 5, 7, 8, 12, 13, 14, 16, 17, 18}) && !has_tv_encoder(b))) {
        report(b, 0xB0D01060);
    }
    bool size_ok = true;
    if (one_of(i, {4, 15, 16})) {
        size_ok = m->ulDispWidth >= 640 && m->ulDispHeight >= 400 && m->ulDispWidth <= 1280 && m->ulDispHeight <= 1024;
    } else if (one_of(i, {5, 17})) {
        size_ok = size_in(m, {{640, 400}, {640, 480}, {720, 480}, {720, 576}, {800, 600}, {1024, 768}});
    } else if (one_of(i, {14, 18, 19})) {
        size_ok = size_in(m, {{704, 486}, {712, 486}, {720, 486}, {720, 484}, {720, 480}, {704, 576}, {712, 576},
                              {720, 576}});
    }
    if (!size_ok) {
        report(b, 0xB0D01112);
    }
    bool zoom_ok = true;
    if (one_of(i, {1, 2, 9})) {
        zoom_ok = m->ulZoom == 1 || m->ulZoom == 2 || m->ulZoom == 4;
    } else if (i != 0) {
        zoom_ok = m->ulZoom == 1;
    }
    if (!zoom_ok) {
        report(b, 0xB0D010F0);
    }
    ULONG bpp = m->ulBpp;
    bool depth_ok = true;
    if (i >= 2 && i <= 8) {
        depth_ok = bytes_per_pixel(bpp) != 0;
    } else if (i >= 10) {
        depth_ok = bpp == 15 || bpp == 16 || bpp == 32 || video_format(bpp);
    }
    if (!depth_ok) {
        report(b, 0xB0D01100);
    }
    call(b, FEN_COMPUTE_PITCH, m);
    call(b, FEN_COMPUTE_DSTORG, m);
    if (bytes_per_pixel(bpp) == 0 && !video_format(bpp)) {
        report(b, 0xB0D01100);
    } else if (bytes_per_pixel(bpp) != 0) {
        ULONG h = m->ulDispHeight > m->ulDeskHeight ? m->ulDispHeight : m->ulDeskHeight;
        unsigned long long B = bytes_per_pixel(bpp);
        unsigned long long frame = static_cast<unsigned long long>(m->ulFBPitch) * h * B;
        unsigned long long end = frame + static_cast<unsigned long long>(m->ulDisplayOrg) * B;
        if (end > static_cast<unsigned long long>(b->ulBaseMemory) + b->ulAddonMemory) {
            report(b, 0xB0D01020);
        }
        if (frame > 0x1000000) {
            report(b, 0xB0D01020);
        }
    }
    return hsl_leave(b, "HSLFENValidateMode");
}

ULONG HSLFENModeHook(PHALBOARD b, PHALMODEINFO) { return b->ulStatus; }

ULONG HSLFENValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENValidateVideoParameters");
    ULONG clock = m->ulPixClock;
    if (clock < 7000) {
        report(b, 0xB0D02031);
    }
    if ((m->flModeType & kModeEncoder) && (clock > 135000 || (clock > 112000 && has_flat_panel(b)))) {
        report(b, 0xB0D02030);
    }
    if (second_crtc(m) && (m->flSignalMode & HAL_SIGNAL_INTERLACED) && !(m->flModeType & kModeYuv)) {
        report(b, 0xB0D021D0);
    }
    const ULONG* l = b->aulClockLimit;
    switch (m->ulBpp) {
        case 8: if (clock > l[0]) report(b, 0xB0D02030); break;
        case 15: case 16: if (clock > l[1]) report(b, 0xB0D02030); break;
        case 24: if (clock > l[2]) report(b, 0xB0D02030); break;
        case 32: if (clock > l[3]) report(b, 0xB0D02030); break;
        default: if (!video_format(m->ulBpp)) report(b, 0xB0D02100); break;
    }
    if (clock > b->ulMaxPixClock) {
        report(b, 0xB0D02030);
    }
    if (m->ulVOvscan != 0) {
        report(b, 0xB0D02070);
    }
    call(b, FEN_MODE_HOOK, m);
    if (m->flModeType & kModeTv) {
        tv<PHAL_MODE_FN>(b, 7)(b, m);
    }
    call(b, FEN_SET_MODE_CAPS, m);
    if (!second_crtc(m)) {
        ULONG u = line_bits(m) >> 7;
        if (m->flSignalMode & HAL_SIGNAL_INTERLACED) {
            u *= 2;
        }
        if (u >= 1024) {
            report(b, 0xB0D02140);
        }
    }
    return hsl_leave(b, "HSLFENValidateVideoParameters");
}
