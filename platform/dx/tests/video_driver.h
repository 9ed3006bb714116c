// A small display driver with the video side of DirectDraw for the runtime's video tests: one overlay
// with a chip that latches a new surface only at the next vertical blank, one video port, the kernel
// callbacks and a motion-compensation decoder that notes what it was handed. Switches make it
// misbehave the ways the runtime must notice.
#pragma once

#include <vector>

#include "dx/ddraw.h"
#include "dx/dxva.h"
#include "gdi/ddi.h"

namespace vdfixture {

struct Options {
    bool lock_while_shown = false;      // Lock never waits for the chip to leave a surface
    bool overrun_update_overlay = false;
    bool gamma_out_of_range = false;    // ColorControl answers a gamma of 0
    bool bad_signal_status = false;     // GetVideoSignalStatus answers 7
    bool formats_overrun = false;       // GetVideoPortInputFormats writes one entry more than asked
    bool wrong_lock_pointer = false;    // SyncSurfaceData gives another surface's memory
    bool overrun_status = false;        // RenderMoComp writes an 8-byte status into a 4-byte block
    bool announce_without_render = false;
};
Options& options();

// The chip: what the overlay registers hold and what it shows.
struct Chip {
    FLATPTR programmed = 0, shown = 0;  // the overlay address written, and the one latched at vertical blank
    bool overlay_on = false;
    RECTL src{}, dst{};
    DWORD key_flags = 0;
    DDCOLORKEY dest_key{}, src_key{};
    DDCOLORCONTROL color{};
    bool port_running = false;
    unsigned field = 0, line = 0;
    void vblank() { shown = programmed; }
};
Chip& chip();

// What the decoder was handed.
struct Decoder {
    bool created = false;
    DXVA_ConnectMode mode{};
    DWORD begun = 0xFFFFFFFF, frames_ended = 0, renders = 0, status_queries = 0;
    std::vector<DXVA_BufferDescription> descriptions;
    DXVA_PictureParameters picture{};
    std::vector<DXVA_MBctrl_P_OffHostIDCT_1> macroblocks;
    DWORD last_function = 0;
};
Decoder& decoder();

constexpr DWORD kVideoBytes = 8 * 1024 * 1024;
constexpr DWORD kMacroblocks = 40 * 30;  // 640 x 480
BYTE* video_memory();

BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

}  // namespace vdfixture
