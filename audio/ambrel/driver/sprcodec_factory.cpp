// The codec factory: one codec object per codec position, chosen by the codec's vendor ID.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/orl188x.h"
#include "ambrel/driver/sprcodec.h"
#include "ambrel/driver/vendor_codecs.h"

// Turns the vendor ID found at a codec position into an initialised codec object.
// CreateCodecForVendor reads the ID through the controller, has CreateVendorObject pick the class,
// and initialises the result. It then assigns the surround, center/LFE and modem roles and records
// the codec's identity in the controller's hardware configuration. Init calls it for the primary
// first, and what that call claimed decides what is left for the secondary.
static const char STR_MODULENAME[] = "ZEB sprcodec: ";
static const char STR_FILENAME[] = "sprcodec";

// Filled by position, so the order must follow the struct. All members have the same type, and the
// compiler would accept two swapped entries.
VENDOR_CODEC_CREATORS VendorCodecCreators = {CreateTess2123Codec, CreateTess0811Codec, CreateTess9756Codec,
                                             CreateTess9744Codec, CreateOrl188xCodec,  CreateQua4201Codec,
                                             CreateMz743Codec};

namespace {

// A maker's class; a creator taken out of the table fails like a failed allocation.
NTSTATUS CreateWith(PFNCREATECODEC pCreate, PUNKNOWN* ppUnknown, const char* pFailure) {
    NTSTATUS ntStatus = pCreate ? pCreate(ppUnknown) : STATUS_INSUFFICIENT_RESOURCES;
    // Any failure becomes the same configuration error; the creator's own status is not passed on.
    if (!NT_SUCCESS(ntStatus)) {
        DERR(pFailure);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CSuperCodec::CreateVendorObject(USHORT wId1, USHORT wId2, ULONG ulCodecOffset, PUNKNOWN* ppUnknown) {
    const VENDOR_CODEC_CREATORS& c = VendorCodecCreators;
    // The high byte of the second ID belongs to the maker and the low byte selects the device:
    // 0x7609 splits into 0x76 and 0x09.
    UCHAR bHigh = (UCHAR)(wId2 >> 8), bDevice = (UCHAR)wId2;
    if (wId1 == 0x8384 && bHigh == 0x76) {
        DOUT(DBG_INIT, ("Tessaly codec detected."));
        // This class is meant for the secondary position only. The same ID at offset 0 matches
        // none of the tests below and ends at the generic codec.
        if (bDevice == 0x09 && ulCodecOffset == 0x40) {
            DOUT(DBG_INIT, ("Tessaly ts9721/23 detected as secondary."));
            return CreateWith(c.CreateTess2123Codec, ppUnknown, "Creation of Tessaly 2123 codec failed!");
        }
        if (bDevice == 0x08) {
            DOUT(DBG_INIT, ("Tessaly ts9708/11."));
            return CreateWith(c.CreateTess0811Codec, ppUnknown, "Creation of Tessaly 9708 codec failed!");
        }
        if (bDevice == 0x56) {
            DOUT(DBG_INIT, ("Tessaly ts9756."));
            return CreateWith(c.CreateTess9756Codec, ppUnknown, "Creation of Tessaly 9756 codec failed!");
        }
        if (bDevice == 0x44) {
            DOUT(DBG_INIT, ("Tessaly ts9744"));
            return CreateWith(c.CreateTess9744Codec, ppUnknown, "Creation of Tessaly 9744 codec failed!");
        }
    } else if (wId1 == 0x4144 && bHigh == 0x53) {
        DOUT(DBG_INIT, ("ORL codec detected."));
        // Only the primary position gets this class; the same device at 0x40 becomes a generic
        // codec.
        if (ulCodecOffset == 0) {
            const char* pName = bDevice == 0x40   ? "ORL1881 detected."
                                : bDevice == 0x60 ? "ORL1885 detected."
                                : bDevice == 0x61 ? "ORL1886 detected."
                                : bDevice == 0x62 ? "ORL1887 detected."
                                                  : nullptr;
            if (pName) {
                DOUT(DBG_INIT, ("%s", pName));
                return CreateWith(c.CreateOrl188xCodec, ppUnknown, "Creation of ORL188x codec failed!");
            }
        }
    } else if (wId1 == 0x4352 && wId2 == 0x5949) {
        DOUT(DBG_INIT, ("Quarrow 4201 detected."));
        return CreateWith(c.CreateQua4201Codec, ppUnknown, "Creation of Qua4201 codec failed!");
    } else if (wId1 == 0x594D && wId2 == 0x4800) {
        DOUT(DBG_INIT, ("Mizura mz743 detected."));
        return CreateWith(c.CreateMz743Codec, ppUnknown, "Creation of Mizura mz743 codec failed!");
    }
    // Unknown makers, and unlisted devices of known makers, get the generic codec, so an
    // unfamiliar ID is not an error.
    return CreateWith(CreateCodec, ppUnknown, "Creation of codec failed!");
}

NTSTATUS CSuperCodec::CreateCodecForVendor(ULONG ulCodecOffset, PCODEC* ppCodec) {
    PAGED_CODE();
    ASSERT(ppCodec);
    USHORT wId1 = 0, wId2 = 0;
    // No codec object exists yet, so the IDs are read through the controller, with the codec's
    // offset added to the register.
    NTSTATUS ntStatus = m_pController->ReadBMCodec(ulCodecOffset + AC97REG_VENDOR_ID1, &wId1);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine vendor ID1!");
        return ntStatus;
    }
    ntStatus = m_pController->ReadBMCodec(ulCodecOffset + AC97REG_VENDOR_ID2, &wId2);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine vendor ID2!");
        return ntStatus;
    }

    PUNKNOWN pUnknown = nullptr;
    ntStatus = CreateVendorObject(wId1, wId2, ulCodecOffset, &pUnknown);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    ntStatus = pUnknown->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(ppCodec));
    // The reference from the creator is dropped whether or not the query worked. On success the
    // one in *ppCodec keeps the object alive until the aggregate's destructor releases it.
    pUnknown->Release();
    if (!NT_SUCCESS(ntStatus)) {
        *ppCodec = nullptr;
        return ntStatus;
    }
    PCODEC pCodec = *ppCodec;

    // Kept apart from ntStatus, which is reused below, because Init of the aggregate must see the
    // exact success code to recognise a chained primary.
    NTSTATUS initStatus = pCodec->Init(m_pController, ulCodecOffset);
    if (!NT_SUCCESS(initStatus)) {
        DERR("Initialization of codec failed!");
        return initStatus;
    }

    PCODEC_DESCRIPTION pDescription = pCodec->GetCodecDescription();
    BOOL bSurroundEnabled = m_pController->IsFeatureEnabled(FEATURE_SURROUND);
    BOOL bCenterLfeEnabled = m_pController->IsFeatureEnabled(FEATURE_CENTER_LFE);
    BOOL bRemap = FALSE;
    if (bSurroundEnabled) {
        if (!m_pSurroundCodec) {
            if (pDescription->Feature[FEATURE_SURROUND]) {
                DOUT(DBG_INIT, ("Codec supports surround channels."));
                m_pSurroundCodec = pCodec;
            }
        } else {
            DOUT(DBG_INIT, ("Already found surround codec."));
            // The role is already taken, so this codec might be moved to a free one further down.
            bRemap = TRUE;
        }
    }
    if (bCenterLfeEnabled) {
        if (!m_pCenterLfeCodec) {
            if (pDescription->Feature[FEATURE_CENTER_LFE]) {
                DOUT(DBG_INIT, ("Codec supports center and LFE channels."));
                m_pCenterLfeCodec = pCodec;
            }
        } else {
            DOUT(DBG_WARNING, ("Already found center and LFE codec."));
            bRemap = TRUE;
        }
    }
    // Only a secondary can meet a claimed role. If the primary has surround and nobody has
    // center/LFE, the secondary is asked for slot configuration 4; in the opposite case it is
    // asked for 2. If it provides the free role by itself, both roles are taken by now and neither
    // branch runs. A refused remap is only logged.
    if (ulCodecOffset == 0x40 && bRemap) {
        if (!m_pSurroundCodec && bSurroundEnabled) {
            if (NT_SUCCESS(pCodec->SetSlotConfig(2))) {
                m_pSurroundCodec = pCodec;
                DOUT(DBG_INIT, ("Secondary codec now supports surround channels."));
            } else {
                DOUT(DBG_INIT, ("Secondary codec remap attempt failed."));
            }
        } else if (!m_pCenterLfeCodec && bCenterLfeEnabled) {
            if (NT_SUCCESS(pCodec->SetSlotConfig(4))) {
                m_pCenterLfeCodec = pCodec;
                DOUT(DBG_INIT, ("Secondary codec now supports center and LFE channels."));
            } else {
                DOUT(DBG_INIT, ("Secondary codec remap attempt failed."));
            }
        }
    }

    if (!m_pModemCodec) {
        USHORT wModem = 0;
        ntStatus = pCodec->ReadCodecShadowed(AC97REG_EXT_MODEM_ID, &wModem);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to read modem ID register!");
            return ntStatus;
        }
        // Bit 0 marks a modem. A reading of 0xFFFF has that bit set too and has to be excluded
        // separately.
        if ((wModem & 1) && wModem != 0xFFFF) {
            DOUT(DBG_INIT, ("Modem functionality detected."));
            m_pModemCodec = pCodec;
        }
    }

    CIce* pIce = nullptr;
    ntStatus = m_pController->QueryInterface(IID_IIce, reinterpret_cast<PVOID*>(&pIce));
    if (!NT_SUCCESS(ntStatus) || !pIce) {
        DERR("Couldn't get the ice object interface!");
        // A query that succeeds without giving an object must still fail here, so its success code
        // is replaced.
        return NT_SUCCESS(ntStatus) ? STATUS_UNSUCCESSFUL : ntStatus;
    }
    // Counted this late so that a codec which failed in any earlier step is not included.
    ++pIce->HardwareConfiguration.NumberOfAttachedCodecs;
    CodecConfiguration& identity =
        ulCodecOffset == 0 ? pIce->HardwareConfiguration.PrimaryCodec : pIce->HardwareConfiguration.SecondaryCodec;
    ULONG type = pDescription->CodecType;
    // An AMC codec sets both flags.
    identity.AudioSupported = (type == CODEC_TYPE_AUDIO || type == CODEC_TYPE_AMC);
    identity.ModemSupported = (type == CODEC_TYPE_MODEM || type == CODEC_TYPE_AMC);
    identity.VendorId1 = wId1;
    identity.VendorId2 = wId2;
    return initStatus;
}
