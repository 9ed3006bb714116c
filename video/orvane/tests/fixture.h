// An orvane adapter on the simulated bus, loaded through the video port the way the system does.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "nt/registry.h"
#include "orvane/src/orvane.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/videoport.h"
#include "sim/orvane/adapter.h"

namespace orvtest {

// A video-bridge control packet: sub-function, operation, then the words, zero-padded to `size`.
std::vector<uint8_t> packet(ULONG sub, ULONG op, std::vector<ULONG> data = {}, ULONG size = 0);
// Little-endian fields of a reply.
ULONG u32(const std::vector<uint8_t>& b, size_t at);
LONG i32(const std::vector<uint8_t>& b, size_t at);
USHORT u16(const std::vector<uint8_t>& b, size_t at);

class Orvane : public plat::testing::Machine {
protected:

    // Builds the adapter, then loads the driver; registry values set before load() are seen.
    sim::orvane::Adapter& adapter(sim::orvane::Config config = {});
    ULONG load();
    void set_rates(const char* name, const char* list);
    void set_dword(const char* name, ULONG value);
    void set_string(const char* name, const char* value);

    PHW_DEVICE_EXTENSION hwde(unsigned device = 0) {
        return static_cast<PHW_DEVICE_EXTENSION>(plat::videoport::extension(device));
    }
    plat::videoport::Reply request(ULONG code, const std::vector<uint8_t>& in, ULONG out, unsigned device = 0) {
        return plat::videoport::request(device, code, in, out);
    }
    plat::videoport::Reply vb(const std::vector<uint8_t>& in, ULONG out) { return request(IOCTL_VIDEO_VB_CONTROL, in, out); }
    // Sets the first offered mode of that size and depth, at `rate` Hz (any rate for 0).
    VP_STATUS set_mode(USHORT w, USHORT h, USHORT bpp, ULONG rate = 0);
    template <typename T>
    static std::vector<uint8_t> bytes(const T& v) {
        auto* p = reinterpret_cast<const uint8_t*>(&v);
        return std::vector<uint8_t>(p, p + sizeof(T));
    }
    template <typename T>
    static T as(const std::vector<uint8_t>& b) {
        T v{};
        std::memcpy(&v, b.data(), b.size() < sizeof(T) ? b.size() : sizeof(T));
        return v;
    }
    // The value of an indexed register as last written through the bus (from the access log).
    std::vector<std::pair<uint8_t, uint8_t>> indexed_writes(uint16_t index_port);

    const std::string key = plat::videoport::device_key("orvane", 0);
    std::unique_ptr<sim::orvane::Adapter> model;
};

}  // namespace orvtest
