// The simulated family-D adapter's video BIOS behind the video port, for the scenarios that run its
// miniport.
#pragma once

#include "plat/videoport.h"
#include "sim/orvane/adapter.h"

namespace drvhost {

// The system's Int 10h calls go to this adapter's video BIOS.
inline void route_int10(sim::orvane::Adapter& adapter) {
    plat::videoport::set_int10([&adapter](VIDEO_X86_BIOS_ARGUMENTS& a) {
        sim::orvane::BiosRegs r{a.Eax, a.Ebx, a.Ecx, a.Edx, a.Esi, a.Edi, a.Ebp};
        VP_STATUS s = static_cast<VP_STATUS>(adapter.int10(r));
        a.Eax = r.eax;
        a.Ebx = r.ebx;
        return s;
    });
}

}  // namespace drvhost
