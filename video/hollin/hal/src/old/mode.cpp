// Mode checks, pitch and origins, the output route and the mode set of the older layers.
#include <algorithm>

#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

constexpr ULONG kMB = 1u << 20;
constexpr ULONG kBit17 = 1u << 17, kBit18 = 1u << 18, kInterleaveMask = kBit17 | kBit18;
constexpr ULONG kRouteMask = 0x1300000, kNoOutput = 0x100000, kMonitor = 0x1200000;
constexpr ULONG kLinearWindow = 0x400000;
constexpr ULONG kPitchDepth = 0xB150D100, kPitchWidth = 0xB150D140;

enum List { A, B, C, D };

// The first listed pitch that holds `w`; `w` itself past the list's end.
ULONG first_at_least(const PitchList& list, ULONG w) {
    for (size_t i = 0; i < list.count; ++i) {
        if (list.entries[i] >= w) {
            return list.entries[i];
        }
    }
    return w;
}

// Pixels an origin must be a multiple of, 0 for a depth without one.
ULONG origin_unit(ULONG bpp) {
    switch (bpp) {
        case 8:
        case 24: return 128;
        case 15:
        case 16: return 64;
        case 32: return 32;
        default: return 0;
    }
}

ULONG highest(const HALMODEINFO* m) { return std::max(m->ulDispHeight, m->ulDeskHeight); }

// The zoomed horizontal timing in whole characters, the clock scaled to the line rate it had.
void zoom_timing(PHALMODEINFO m) {
    ULONG z = m->ulZoom ? m->ulZoom : 1;
    ULONG total = htotal(m);
    ULONG r = total ? m->ulPixClock / total : 0;
    ULONG mask = 8 * z - 1;
    m->ulHSync += (m->ulHOvscan & mask) + (m->ulDispWidth & mask) + (m->ulHFPorch & mask) + (m->ulHBPorch & mask);
    ULONG p = m->ulPixClock / z;
    m->ulHSync = (m->ulHSync / z + 7) & ~7u;
    for (ULONG* v : {&m->ulDispWidth, &m->ulDeskWidth, &m->ulHFPorch, &m->ulHBPorch, &m->ulHOvscan}) {
        *v = (*v / z) & ~7u;
    }
    m->ulPixClock = p;
    ULONG t = htotal(m);
    if (z > 1 && t && p / t) {
        m->ulPixClock = static_cast<ULONG>(static_cast<ULONGLONG>(p) * r / (p / t));
    }
}

}  // namespace

namespace hal::old {

ULONG set_mode_caps(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    m->flModeCaps1 = l.z720 ? (m->ulBpp == 24 ? 0x1C : 0x1F) : 0x10;
    switch (m->ulBpp) {
        case 8:
        case 24: m->ulPanXGran = 0x80; break;
        case 16: m->ulPanXGran = 0x40; break;
        case 32: m->ulPanXGran = 0x20; break;
        default: break;
    }
    m->ulPanYGran = 1;
    return b->ulStatus;
}

ULONG validate_output_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m, PULONG route) {
    HAL_GUARD(b);
    if (m->flModeType & (1u << 21)) {
        m->flModeType |= 1u << 24;
    }
    ULONG bits = m->flModeType & kRouteMask;
    *route = bits == kNoOutput ? 1 : bits == kMonitor ? 2 : 0;
    if (*route == 0) {
        report(b, err(l, 0x161D0));
    }
    return b->ulStatus;
}

ULONG compute_pitch(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG route = 0;
    l.validate_output_mode(b, m, &route);
    ULONG w = std::max(m->ulDispWidth, m->ulDeskWidth);
    ULONG h = highest(m);
    ULONG bpp = depth_bytes(m->ulBpp);
    List il = D, plain = D;
    switch (m->ulBpp) {
        case 8: il = D; plain = C; break;
        case 15:
        case 16: il = C; plain = B; break;
        case 24: il = A; plain = C; break;
        case 32: il = B; plain = B; break;
        default: report(b, kPitchDepth); break;
    }
    m->flModeType &= ~kInterleaveMask;
    ULONG memory = b->ulBaseMemory + b->ulAddonMemory;
    if (memory > 2 * kMB) {
        m->flModeType |= kBit17;
    }
    ULONG p = first_at_least(l.lists[il], w);
    ULONGLONG s = static_cast<ULONGLONG>(p) * h * bpp;
    bool small = s < 2 * kMB;
    if ((small && s > memory) || (l.z720 && small && HALRdxId(b) == HAL_RDX_ID_33)) {
        m->flModeType &= ~kInterleaveMask;
    }
    m->ulFBPitch = (m->flModeType & kInterleaveMask) ? p : first_at_least(l.lists[plain], w);
    if (m->ulFBPitch > 2048) {
        report(b, kPitchWidth);
    }
    return b->ulStatus;
}

ULONG compute_dstorg(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    m->ulDisplayOrg = m->ulDstOrg = 0;
    ULONG unit = origin_unit(m->ulBpp);
    if (unit == 0) {
        return report(b, err(l, 0xE100));
    }
    ULONG line = m->ulFBPitch * depth_bytes(m->ulBpp);
    if (line && static_cast<ULONGLONG>(m->ulDeskHeight) * line > kLinearWindow) {
        // Start a line exactly at the 4 MB boundary.
        m->ulDisplayOrg = m->ulDstOrg = (kLinearWindow % line) / depth_bytes(m->ulBpp);
        if (m->ulDstOrg % unit) {
            report(b, err(l, 0xE200));
        }
    }
    return b->ulStatus;
}

ULONG validate_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    bool zoom_ok = m->ulZoom == 1 || m->ulZoom == 2 || (m->ulZoom == 4 && (l.z720 || m->ulDispWidth > 800));
    if (m->ulDeskWidth > l.max_desk_width) {
        report(b, err(l, 0x2190));
    } else if (!zoom_ok) {
        report(b, err(l, 0x20F0));
    }
    l.compute_pitch(b, m);
    l.compute_dstorg(b, m);
    if (!HALIsErrorHeld(b->ulStatus)) {
        ULONG bpp = depth_bytes(m->ulBpp);
        ULONGLONG need = (static_cast<ULONGLONG>(m->ulFBPitch) * highest(m) + m->ulDisplayOrg) * bpp;
        if (bpp == 0 || (!l.z720 && HALRdxId(b) == HAL_RDX_ID_3030 && m->ulBpp != 8)) {
            report(b, err(l, 0x2100));
        } else if (need > static_cast<ULONGLONG>(b->ulBaseMemory) + b->ulAddonMemory) {
            report(b, err(l, 0x2020));
        }
    }
    return b->ulStatus;
}

ULONG validate_video_parameters(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG limit = depth_clock_limit(b, m->ulBpp);
    if (m->ulPixClock == 0) {
        report(b, err(l, 0x3031));
    } else if (limit == 0) {
        report(b, err(l, 0x3100));
    } else if (m->ulPixClock > limit) {
        report(b, err(l, 0x3030));
    } else if (m->ulVOvscan != 0) {
        report(b, err(l, 0x3070));
    }
    l.set_mode_caps(b, m);
    return b->ulStatus;
}

ULONG set_mode_crtc1_to_dac(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    const HALMODEINFO given = *m;
    zoom_timing(m);
    if (m->ulBpp == 24) {
        ULONG t = htotal(m);
        ULONG chars = t >> 3;
        bool fine = l.z720 && HALRdxId(b) == HAL_RDX_ID_33;
        if (t && (((chars - 5) % 16) == 0 || (fine && (chars - 1) % 2 == 0))) {
            m->ulHBPorch += 8;
            m->ulPixClock = static_cast<ULONG>(static_cast<ULONGLONG>(t + 8) * m->ulPixClock / t);
        }
    }
    l.compute_pitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    if (l.z720 && HALRdxId(b) == HAL_RDX_ID_33) {
        HALRdx33SetMode(b, m);
        HALRdx33SetClocks(b, m);
    } else {
        HALRdxSetMode(b, m);
        HALRdxSetClocks(b, m);
    }
    if (!HALIsErrorHeld(b->ulStatus)) {
        ULONG option = pci_rd(b, kOption) & ~(l.z720 ? 3u << 12 : 1u << 12);
        if ((m->flModeType & kInterleaveMask) == kBit17) {
            option |= 1u << 12;
        } else {
            UCHAR depth = m->ulBpp == 15 || m->ulBpp == 16 ? 3 : m->ulBpp == 24 ? 5 : m->ulBpp == 32 ? 7 : 1;
            set_crtcext(b, 3, static_cast<UCHAR>((crtcext(b, 3) & ~7) | depth));
        }
        pci_wd(b, kOption, option);
        b->pVgaDacTbl->WaitVerticalSync(b);
        b->pVgaDacTbl->ScreenOn(b);
    }
    if (!l.z720) {
        *m = given;
    }
    return b->ulStatus;
}

ULONG set_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    UCHAR displayed = 0;
    if (!(b->flStraps & 2)) {
        b->flStraps |= 2;
        l.init_hardware(b);
    } else {
        b->pCrtcTbl->IsModeProgrammed(b, m, &displayed);
    }
    ULONG route = 0;
    l.validate_output_mode(b, m, &route);
    if (!displayed) {
        HALBlankSync(b);
    } else {
        b->pVgaDacTbl->WaitVerticalSync(b);
        b->pCrtcTbl->Crtc1Off(b);
    }
    b->pCrtcTbl->EnterExtendedMode(b);
    switch (route) {
        case 1: HSLHOPSetModeCRTC1ToNoOutput(b, m); break;
        case 2: l.set_mode_crtc1_to_dac(b, m); break;
        default: report(b, err(l, 0x171D0)); break;
    }
    l.compute_dstorg(b, m);
    ULONG bpp = depth_bytes(m->ulBpp);
    ULONG used = m->ulFBPitch * highest(m) + m->ulDisplayOrg;
    b->ulFreeMemStart1 = bpp ? used * bpp : used;
    b->ulFreeMemSize1 = b->ulBaseMemory + b->ulAddonMemory - b->ulFreeMemStart1;
    b->ulFreeMemStart2 = b->ulFreeMemSize2 = 0;
    l.set_mode_caps(b, m);
    b->pCrtcTbl->SetCrtc1Pitch(b, m);
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->ModeInfoCRTC[0] = *m;
    }
    b->pVgaDacTbl->SetZoom(b, m->ulZoom);
    b->pCrtcTbl->SetCrtc1Start(b, 0, 0);
    return b->ulStatus;
}

}  // namespace hal::old
