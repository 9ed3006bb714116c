#include <cstring>

#include "plat/dx_video.h"
#include "video_call.h"

namespace plat::dx {

namespace video {
void check_table(const char* table, const void* t, size_t slots) {
    const auto* words = static_cast<const ULONG_PTR*>(t);
    const DWORD flags = DWORD(words[1]);
    for (size_t b = 0; b < slots; ++b)
        if ((flags & (1u << b)) && !words[2 + b])
            report(std::string(table) + " announces callback " + std::to_string(b) + " without handing it");
}
}  // namespace video

namespace {
// GetDriverInfo for one record of `T`; false when the driver does not answer it.
template <typename T>
bool ask(Runtime& rt, const GUID& guid, T& out, DWORD expected = sizeof(T)) {
    InfoAnswer a = rt.driver_info(guid, expected);
    if (a.result != DDHAL_DRIVER_HANDLED || a.ddRVal != DD_OK) return false;
    std::memcpy(&out, a.data.data(), std::min<size_t>(sizeof(T), a.data.size()));
    return true;
}
}  // namespace

Video::Video(Runtime& runtime) : rt_(runtime) {}

Video::~Video() {
    while (!decoders_.empty()) destroy_decoder(decoders_.back().get());
    while (!ports_.empty()) destroy_video_port(ports_.back().get());
}

void Video::get_info() {
    const DD_HALINFO& hal = rt_.halinfo();
    if (!hal.GetDriverInfo || !(hal.dwFlags & DDHALINFO_GETDRIVERINFOSET)) return;
    if (ask(rt_, GUID_VideoPortCallbacks, vp_)) video::check_table("DD_VIDEOPORTCALLBACKS", &vp_, 16);
    if (const DWORD ports = hal.ddCaps.dwMaxVideoPorts) {
        InfoAnswer a = rt_.driver_info(GUID_VideoPortCaps, DWORD(ports * sizeof(DDVIDEOPORTCAPS)));
        if (a.result == DDHAL_DRIVER_HANDLED && a.ddRVal == DD_OK) {
            vp_caps_.resize(ports);
            std::memcpy(vp_caps_.data(), a.data.data(), a.data.size());
        }
    }
    if (ask(rt_, GUID_ColorControlCallbacks, color_)) video::check_table("DD_COLORCONTROLCALLBACKS", &color_, 1);
    if (ask(rt_, GUID_KernelCallbacks, kernel_)) video::check_table("DD_KERNELCALLBACKS", &kernel_, 2);
    ask(rt_, GUID_KernelCaps, kernel_caps_);
    if (ask(rt_, GUID_MotionCompCallbacks, mc_)) video::check_table("DD_MOTIONCOMPCALLBACKS", &mc_, 10);
}

}  // namespace plat::dx
