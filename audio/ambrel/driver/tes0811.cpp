// The maker's 9708/11 codec: the generic codec with its headphone output muted and reported absent.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/vendor_codecs.h"

// Init runs the generic initialization first and adjusts its result afterwards, so a codec that
// fails there returns its error with nothing changed here.
static const char STR_MODULENAME[] = "ZEB tes0811codec: ";

namespace {

class CTess0811 : public CCodec {
public:
    explicit CTess0811(PUNKNOWN outer) : CCodec(outer) {}

    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override {
        PAGED_CODE();
        DOUT(DBG_INIT, ("CTess0811::Init"));
        NTSTATUS ntStatus = CCodec::Init(pController, ulCodecOffset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        // 0x8000 sets bit 15, the mute bit of an AC'97 volume register, and leaves the attenuation
        // fields zero.
        WriteCodec(AC97REG_HEADPHONE_VOLUME, 0x8000);
        m_CodecDescription.Feature[FEATURE_HEADPHONE] = FALSE;
        return ntStatus;
    }
};

}  // namespace

NTSTATUS CreateTess0811Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CTess0811, PCODEC>(ppUnknown);
}
