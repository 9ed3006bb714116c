// The codec class of the maker's OR188x family: up to three codecs chained at the primary position,
// exchanged headphone and master volume registers, and a non-standard AC-link bit clock.
#pragma once

#include "ambrel/driver/codec.h"

// Serial configuration (index 0x3A): the REGM bits select the codecs that latch an access.
#define OR188X_SERIAL_CONFIG 0x3A
#define OR188X_CHAIN_CONTROL 0x38
#define REGM0 0x1000
#define REGM1 0x2000
#define REGM2 0x4000
#define REGM_ALL 0x7000

class COrl188x : public CCodec {
public:
    explicit COrl188x(PUNKNOWN outer) : CCodec(outer) {}
    ~COrl188x() override;

    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override;
    NTSTATUS ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) override;
    NTSTATUS WriteCodec(ULONG ulRegister, USHORT wValue) override;
    NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) override;
    BOOL IsDacRateSupported(ULONG ulRate) override;
    BOOL IsAdcRateSupported(ULONG ulRate) override;
    NTSTATUS ResetRegisters(BOOL bFullReset) override;

    NTSTATUS SetFullPower();

    // The chain and the bit clock.
    NTSTATUS Testcodec(USHORT usRegm, BOOL* pbFound);
    NTSTATUS SuperDuperConfig();
    NTSTATUS SetupChaining();
    void CheckNonStandardBitClock();
    USHORT AdjustSampleRate(USHORT usRate, USHORT usDirection);

protected:
    NTSTATUS DescribeChannels() override;
    NTSTATUS DescribeRates(USHORT wExtendedId) override;
    NTSTATUS DescribeHeadphone() override;
    bool BriefDescription() const override { return true; }

private:
    // The register that holds the master volume for the audio and power-up checks.
    ULONG MasterRegister() const { return m_bIsOR1887 ? AC97REG_HEADPHONE_VOLUME : AC97REG_MASTER_VOLUME; }
    // Selects one codec of the chain, or puts the resting selection back, past the shadow.
    NTSTATUS Select(USHORT wRegm);
    USHORT Corrected(USHORT wRate, USHORT usDirection) {
        return m_bNonStandardBitClock ? AdjustSampleRate(wRate, usDirection) : wRate;
    }

    BOOL m_bIsOR1887 = FALSE;
    BOOL m_bSwapHPandLineout = FALSE;
    BOOL m_bRegm2Codec = FALSE;
    BOOL m_bRegm1Codec = FALSE;
    BOOL m_bNonStandardBitClock = FALSE;
    ULONG m_ulBitClockMult = 0;
    ULONG m_ulBitClockDiv = 0;
};

NTSTATUS CreateOrl188xCodec(PUNKNOWN* ppUnknown);
