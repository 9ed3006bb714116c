// DirectDraw's UpdateOverlay through the runtime's surface callbacks, as an application asks it.
#pragma once

#include <gtest/gtest.h>

#include "plat/dx.h"

namespace gastrel::testing {

inline HRESULT update_overlay(plat::dx::Runtime& dd, plat::dx::Surface* s, RECTL src, RECTL dst, DWORD flags, DWORD dst_key = 0) {
    DD_UPDATEOVERLAYDATA u{};
    u.lpDD = dd.directdraw();
    u.lpDDSrcSurface = &s->local;
    u.rSrc = src;
    u.rDest = dst;
    u.dwFlags = flags;
    u.overlayFX.dckDestColorkey = {dst_key, dst_key};
    EXPECT_EQ(dd.surface_callbacks().UpdateOverlay(&u), DDHAL_DRIVER_HANDLED);
    return u.ddRVal;
}

}  // namespace gastrel::testing
