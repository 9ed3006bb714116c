// State sets of a context: recording, replay in ascending order, capture, delete, the table by handle,
// the command's entries, and memory failures.
#include "d3d_fixture.h"
#include "plat/nt.h"

namespace lomvex::testing {
namespace {

class StateSets : public D3dFixture {
protected:
    void SetUp() override {
        D3dFixture::SetUp();
        ASSERT_TRUE(begin_d3d(16));
        c_ = plain_context();
        ASSERT_NE(c_, nullptr);
    }
    // Records a set under `handle`: ZFUNC, stage 0's ADDRESS then ADDRESSU, and a state past the table.
    void record(ULONG handle) {
        ASSERT_NE(pBeginStateSet(c_, handle), nullptr);
        EXPECT_NE(c_->ulD3dStateFlags & D3DSF_RECORDING, 0u);
        EXPECT_TRUE(bRecordRenderState(c_, D3DRS_ZFUNC, D3DCMP_LESS));
        EXPECT_TRUE(bRecordStageState(c_, 0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP));
        EXPECT_TRUE(bRecordStageState(c_, 0, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR));
        EXPECT_TRUE(bRecordRenderState(c_, 300, 1));  // dropped
        EXPECT_TRUE(bRecordStageState(c_, 9, 1, 1));  // dropped
        vEndStateSet(c_);
        EXPECT_EQ(c_->ulD3dStateFlags & D3DSF_RECORDING, 0u);
    }
    D3DCONTEXT* c_ = nullptr;
};

TEST_F(StateSets, ARecordedSetReplaysInAscendingOrderAndChangesNothingWhileRecorded) {
    const ULONG zset = c_->aulImage[IMG_ZSET];
    record(5);
    EXPECT_EQ(c_->aulImage[IMG_ZSET], zset);  // recorded, not applied
    EXPECT_EQ(c_->adwStageState[0][D3DTSS_ADDRESSU], 0u);
    EXPECT_FALSE(bRecordRenderState(c_, D3DRS_ZFUNC, 1));  // not recording any more

    c_->ulD3dStateFlags &= ~(D3DSF_STAGES_CHANGED | D3DSF_TEXTURED);
    vExecuteStateSet(c_, 5);
    EXPECT_EQ(c_->adwRenderState[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESS));
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 16 & 7, 1u);
    const DWORD* s = c_->adwStageState[0];
    EXPECT_EQ(s[D3DTSS_ADDRESS], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(s[D3DTSS_ADDRESSU], static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(s[D3DTSS_ADDRESSV], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(c_->ulD3dStateFlags & (D3DSF_STAGES_CHANGED | D3DSF_TEXTURED), static_cast<ULONG>(D3DSF_STAGES_CHANGED | D3DSF_TEXTURED));
}

TEST_F(StateSets, CaptureTakesTheCurrentValuesOfWhatTheSetHolds) {
    record(2);
    c_->adwRenderState[D3DRS_ZFUNC] = D3DCMP_GREATER;
    c_->adwRenderState[D3DRS_CULLMODE] = D3DCULL_CW;
    c_->adwStageState[0][D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    const STATESET* set = pCaptureStateSet(c_, 2);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->adwRenderState[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_GREATER));
    EXPECT_EQ(set->adwRenderState[D3DRS_CULLMODE], 0u);  // not in the set
    EXPECT_EQ(set->adwStageState[0][D3DTSS_ADDRESSU], static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(pCaptureStateSet(c_, 3), nullptr);
}

TEST_F(StateSets, DeleteReplaceAndHandlesOutsideTheTable) {
    record(1);
    const STATESET* first = pStateSetFromHandle(c_, 1);
    ASSERT_NE(first, nullptr);
    record(1);  // the same handle again: the new set replaces the old
    EXPECT_NE(pStateSetFromHandle(c_, 1), nullptr);
    EXPECT_TRUE(bDeleteStateSet(c_, 1));
    EXPECT_EQ(pStateSetFromHandle(c_, 1), nullptr);
    EXPECT_FALSE(bDeleteStateSet(c_, 1));
    vExecuteStateSet(c_, 1);  // nothing to replay
    EXPECT_EQ(c_->adwRenderState[D3DRS_ZFUNC], 0u);

    record(1024);
    EXPECT_EQ(c_->cStateSets, 1024u);
    record(1025);
    EXPECT_EQ(c_->cStateSets, 2048u);
    EXPECT_NE(pStateSetFromHandle(c_, 1024), nullptr);
    // Handle 0 and handles past any table are never stored (their sets are freed).
    for (ULONG h : {0u, 0x00100001u, 0xFFFFFFFFu}) {
        record(h);
        EXPECT_EQ(pStateSetFromHandle(c_, h), nullptr);
    }
    EXPECT_EQ(c_->cStateSets, 2048u);
    // END without BEGIN does nothing.
    vEndStateSet(c_);
}

TEST_F(StateSets, WithoutMemoryNothingIsRecordedOrTheSetIsLost) {
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(pBeginStateSet(c_, 7), nullptr);
    EXPECT_EQ(c_->ulD3dStateFlags & D3DSF_RECORDING, 0u);
    EXPECT_FALSE(bRecordRenderState(c_, D3DRS_ZFUNC, 1));  // applied as usual by the caller
    ASSERT_NE(pBeginStateSet(c_, 7), nullptr);
    plat::nt::pool_fail_nth(1);  // the table cannot be made
    vEndStateSet(c_);
    EXPECT_EQ(pStateSetFromHandle(c_, 7), nullptr);
    EXPECT_EQ(c_->cStateSets, 0u);
}

TEST_F(StateSets, TheCommandRunsEveryEntryInOrder) {
    // A set begun while another is open replaces it: only the newest is stored.
    const D3DHAL_DP2STATESET entries[] = {{D3DHAL_STATESETBEGIN, 3, 0},
                                          {D3DHAL_STATESETBEGIN, 4, 0},
                                          {D3DHAL_STATESETEND, 0, 0},
                                          {9, 0, 0},
                                          {D3DHAL_STATESETDELETE, 8, 0}};
    vD3dStateSetCommand(c_, entries, 5);
    EXPECT_EQ(pStateSetFromHandle(c_, 3), nullptr);
    EXPECT_NE(pStateSetFromHandle(c_, 4), nullptr);
    EXPECT_NE(printed().find("D3DDP2OP_STATESET has invalid dwOperation 00000009"), std::string::npos);
    // The context's sets go with it.
    const D3DHAL_DP2STATESET open[] = {{D3DHAL_STATESETBEGIN, 6, 0}};
    vD3dStateSetCommand(c_, open, 1);
}

}  // namespace
}  // namespace lomvex::testing
