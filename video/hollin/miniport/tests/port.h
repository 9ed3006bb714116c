// The video port stand-in hosting hollin extensions for the parts below discovery: a driver entry
// whose find-adapter only fills the PCI identity and the board pointer, as discovery leaves them.
#pragma once

#include <string>
#include <vector>

#include "hollin/miniport/src/extension.h"
#include "nt/registry.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/videoport.h"
#include "sim/hollin/board.h"

namespace zantest {

constexpr const char* kService = "hollin";

class PortTest : public plat::testing::Machine {
public:
    // Makes a board per config, loads, and answers the extension of device `n`.
    void start(const std::vector<sim::hollin::BoardConfig>& boards = {sim::hollin::BoardConfig{}});
    PZAN_DEVICE_EXTENSION ext(unsigned n = 0) {
        return static_cast<PZAN_DEVICE_EXTENSION>(plat::videoport::extension(n));
    }
    std::string key(unsigned n = 0) const { return plat::videoport::device_key(kService, n); }
    // A value in device n's key: a dword, or raw bytes.
    void set(const std::string& name, ULONG value, unsigned n = 0) { plat::nt::registry_set_dword(key(n), name, value); }
    void set_bytes(const std::string& name, std::vector<uint8_t> bytes, unsigned n = 0) {
        plat::nt::registry_set(key(n), name, REG_BINARY, std::move(bytes));
    }
    std::vector<uint8_t> get(const std::string& name, unsigned n = 0) const;
    bool has(const std::string& name, unsigned n = 0) const;

    std::vector<std::unique_ptr<sim::hollin::Board>> boards_;
};

}  // namespace zantest
