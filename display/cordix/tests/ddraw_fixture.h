// A started device with the platform's DirectDraw runtime attached, as the engine attaches it.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cordix/ddraw/ddraw.h"
#include "fixture.h"
#include "plat/dx_fixture.h"

namespace cordix::testing {

// Adds DirectDraw shorthands to the started device: access to the driver's record, builders for
// surface descriptions and pixel formats, and two helpers that exhaust the queue server's lists
// and return them. The builders only forward to the platform's own, so tests need not name that
// namespace. Lists taken by hold_all_lists are owned by the caller's vector until give_back
// returns them.
class DirectDrawFixture : public plat::dx::WithDirectDraw<DeviceFixture> {
protected:
    // Looked up on each call, so it follows the device when a test starts another one.
    DDPDEV* dd() const { return pdev()->pDirectDraw; }
    static DDSURFACEDESC desc(DWORD caps, DWORD width = 0, DWORD height = 0) {
        return plat::dx::describe(caps, width, height);
    }
    static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD flags = 0) {
        return plat::dx::rgb_format(bits, r, g, b, flags);
    }
    static DDPIXELFORMAT fourcc(DWORD code) { return plat::dx::fourcc_format(code); }
    static DDPIXELFORMAT zbuffer(DWORD bits) { return plat::dx::zbuffer_format(bits); }
    static DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) { return plat::dx::with_format(d, pf); }
    // Every list of cj bytes the pool has, held by another client.
    static void hold_all_lists(QS_HCLIENT other, std::vector<QSALLOCLIST>& held, ULONG cj = 0x10000) {
        // Each round uses a fresh request and ends at the first refusal, whatever its reason; the
        // vector is appended to, so calls with different sizes can share it.
        for (;;) {
            QSALLOCLIST l{};
            l.dwSize = sizeof l;
            l.hclient = other;
            l.cjBytes = cj;
            if (uQSAllocList(&l) != QS_OK) return;
            held.push_back(l);
        }
    }
    static void give_back(std::vector<QSALLOCLIST>& held, size_t n) {
        // Returns up to n lists, the last taken first, and stops early when none are left.
        for (; n && !held.empty(); --n, held.pop_back()) {
            // An allocation leaves its handle in hOutList while a free reads hInList, so it has to
            // be moved across.
            held.back().hInList = held.back().hOutList;
            EXPECT_EQ(uQSFreeList(&held.back()), QS_OK);
        }
    }
};

}  // namespace cordix::testing
