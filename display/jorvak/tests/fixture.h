// A jorvak chip with its miniport on a fresh machine, and a view's device record wired to them the
// way the enable does it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gdi/services.h"
#include "jorvak/core/pdev.h"
#include "plat/testing/machine.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace jorvak::testing {

template <typename T>
T* from(uint32_t address) { return reinterpret_cast<T*>(static_cast<uintptr_t>(address)); }

class ChipFixture : public plat::testing::Machine {
protected:
    explicit ChipFixture(sim::jorvak::ChipConfig config = {}) : config_(config) { make(); }
    ~ChipFixture() override { drop(); }

    sim::jorvak::Chip& chip() { return *chip_; }
    sim::jorvak::Miniport& mp() { return *mp_; }
    // A fresh machine with a fresh chip and miniport: for a table of cases that each want one.
    void fresh() {
        drop();
        restart();
        make();
    }

    uint32_t ask(uint32_t code, unsigned i, uint32_t cb = 4) {
        uint32_t out[2] = {}, ret = 0;
        EXPECT_EQ(mp_->request(code, nullptr, 0, out, cb, &ret), sim::jorvak::kNoError);
        return out[i];
    }
    // A view with the shadow programmed (chip class 0) or polled (chip class 8).
    PDEV& view(ULONG ulChipClass = 0) {
        auto p = std::make_unique<PDEV>();
        p->pShared = from<SHAREDBLOCK>(ask(0x23207C, 0));
        p->usSignature = PDEV_SIGNATURE;
        p->pjMmio = chip_->registers().data();
        p->pulStatus = reinterpret_cast<volatile ULONG*>(p->pjMmio + sim::jorvak::reg::kStatus);
        p->pjFifo = reinterpret_cast<volatile ULONG*>(chip_->fifo_window().data());
        p->pulMpShared = from<ULONG>(ask(0x23206C, 1, 8));
        p->ulChipClass = ulChipClass;
        if (ulChipClass != CHIP_CLASS_NO_SHADOW) {
            p->pulShadowStatus = from<volatile ULONG>(ask(0x232000, 0, 8));
            sim::bus().mem_write(p->pjMmio + sim::jorvak::reg::kShadowAddress, ask(0x232000, 1, 8), 4);
            p->pShared->bShadowStatus = 1;
        }
        EXPECT_TRUE(EngCreateEvent(&p->hWaitEvent));
        views_.push_back(std::move(p));
        return *views_.back();
    }
    std::vector<uint32_t> words() {
        auto w = chip_->words();
        chip_->clear_words();
        return w;
    }

private:
    void make() {
        chip_ = std::make_unique<sim::jorvak::Chip>(sim::bus(), config_);
        mp_ = std::make_unique<sim::jorvak::Miniport>(sim::bus(), *chip_);
    }
    void drop() {
        for (auto& p : views_) EngDeleteEvent(p->hWaitEvent);
        views_.clear();
        mp_.reset();
        chip_.reset();
    }
    sim::jorvak::ChipConfig config_;
    std::unique_ptr<sim::jorvak::Chip> chip_;
    std::unique_ptr<sim::jorvak::Miniport> mp_;
    std::vector<std::unique_ptr<PDEV>> views_;
};

}  // namespace jorvak::testing
