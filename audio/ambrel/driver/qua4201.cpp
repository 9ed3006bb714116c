// The maker's QU4201 codec: S/PDIF through its vendor register 68h instead of the AC'97 registers.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/vendor_codecs.h"

// Drives one S/PDIF output through a single vendor register. Init runs the base class setup first,
// then sets the switch and the feature flag to what the controller allows. EnableSpdif later
// changes the same register and keeps m_bSpdifEnabled in step with it.
static const char STR_MODULENAME[] = "ZEB Qua4201: ";
static const char STR_FILENAME[] = "qua4201";

namespace {

// Registers are counted in 16-bit words: 0x34 * 2 is the byte offset 68h.
constexpr ULONG kSpdifControl = 0x34;
constexpr USHORT kSpdifOn = 0x8000, kSpdifOnClears = 0x1002;

class CQua4201 : public CCodec {
public:
    explicit CQua4201(PUNKNOWN outer) : CCodec(outer) {}

    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override {
        PAGED_CODE();
        ASSERTMSG("pController", pController);
        NTSTATUS ntStatus = CCodec::Init(pController, ulCodecOffset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        // The output exists whatever the AC'97 registers say; the "Disable" switch keeps it off.
        const BOOL bWanted = m_pController->IsFeatureEnabled(FEATURE_SPDIF);
        if (!NT_SUCCESS(ntStatus = WriteCodec(kSpdifControl, bWanted ? kSpdifOn : 0))) return ntStatus;
        m_CodecDescription.Feature[FEATURE_SPDIF] = bWanted;
        m_bSpdifEnabled = bWanted;
        DOUT(DBG_INIT, ("Forget what CCodec thinks, this codec isn't ac97 compliant and DOES support spdif"));
        return STATUS_SUCCESS;
    }

    NTSTATUS EnableSpdif(BOOL bOn) override {
        PAGED_CODE();
        USHORT w = 0;
        ReadCodecShadowed(kSpdifControl, &w);
        // Switching on also clears the 0x1002 bits, so 0x1003 becomes 0x8001. Switching off drops
        // bit 15 alone, so 0x8001 becomes 0x0001.
        w = bOn ? (USHORT)((w | kSpdifOn) & ~kSpdifOnClears) : (USHORT)(w & ~kSpdifOn);
        NTSTATUS ntStatus = WriteCodec(kSpdifControl, w);
        if (!NT_SUCCESS(ntStatus)) {
            if (bOn) DERR("Couldn't set spdif on!");
            return ntStatus;
        }
        // Reached only after a successful write, so a failure leaves the old state standing.
        m_bSpdifEnabled = bOn;
        return STATUS_SUCCESS;
    }
};

}  // namespace

NTSTATUS CreateQua4201Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CQua4201, PCODEC>(ppUnknown);
}
