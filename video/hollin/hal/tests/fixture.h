// A board of the family on the simulated bus, its HALBOARD, and the miniport's side of the
// operating-system services backed by the kernel stand-in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hollin/hal/hal.h"
#include "plat/testing/machine.h"
#include "sim/hollin/bios_image.h"
#include "sim/hollin/board.h"
#include "sim/i2c/edid.h"

namespace hollin_test {

constexpr const char* kDeviceKey = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\hollin\\Device0";

class HalTest : public plat::testing::Machine {
public:
    void SetUp() override;
    void TearDown() override;

    // Puts a board on the bus and maps both apertures as a chip layer's InitAccess would; the I2C
    // slots get the GPIO line routines, as the current chips bind them.
    void make_board(sim::hollin::BoardConfig config = {});
    std::string debug();

    std::unique_ptr<sim::hollin::Board> board;
    HALBOARD hb{};
    HALOSHOST host{};
    // Saved patchable tables, restored after each test.
    HALOSSERVICES saved_os{};
    HALVGADACTBL saved_vga{};
    HALI2CTBL saved_i2c{};
    HALMONITORTBL saved_mon{};
    HALFENTBL saved_fen{};
    HALKRLTBL saved_krl{};
    HALCHIPLAYER saved_layers[HAL_LAYER_COUNT]{};
};

// Every chip's first and last revision selects `layer` exactly when the chip is `chip`.
void expect_layer_of_chip(HAL_LAYER layer, const char* chip);

// A 128-byte EDID 1.3 with its checksum; `tweak` edits it before the sum is fixed.
std::vector<uint8_t> edid13(void (*tweak)(std::vector<uint8_t>&) = nullptr);
using sim::i2c::fix_checksum;

}  // namespace hollin_test
