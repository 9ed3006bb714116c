// Which boards the layer serves and which chip layer fills the chip table.
#include <cstring>

#include "hollin/hal/hop.h"
#include "hollin/hal/krl.h"
#include "hollin/hal/src/bds/bds.h"
#include "hollin/hal/wud.h"
#include "hollin/hal/z7x0.h"

namespace {

// The first calls of the miniport come before any binding: status and services must be reachable.
void attach_services(PHALBOARD b) {
    // Both public entry points call this before hal::enter, and bind_chip_layer calls it again. It
    // only sets two pointers, so repeating it does no harm.
    b->pCoreTbl = &HALCoreTbl;
    b->pOSServices = &HALOSServicesTbl;
}

constexpr ULONG kVendor = 0x7D14;
constexpr USHORT kSupported[] = {0x7B03, 0x7B06, 0x7B13, 0x7B23, 0x7B27, 0x7B3D,
                                 0x7B3E, 0x7B47, 0x7B55, 0x7B5B, 0x7B63};

// Unset chip slots report 0xB0303065 whatever the slot's signature.
template <typename... Args>
ULONG HALUnsetSlot(PHALBOARD pBoard, Args...) {
    HAL_GUARD(pBoard);
    return hal::report(pBoard, 0xB0303065);
}

// Args is deduced from the slot itself, so each slot gets an instance of HALUnsetSlot with its own
// argument list and no cast. A slot that does not return ULONG fails to compile here.
template <typename R, typename... Args>
void unset(R (*&slot)(PHALBOARD, Args...)) {
    slot = HALUnsetSlot<Args...>;
}

// Once this has run, the listed slots can be called without a null check, and bind_chip_layer
// relies on that. A slot added to HALCHIPJMPTBL must be listed here too, or it gets no handler.
void unset_all(HALCHIPJMPTBL* t) {
    unset(t->SetPowerState);
    unset(t->ValidateMode);
    unset(t->ValidateVideoParameters);
    unset(t->SwitchToVGA);
    unset(t->SetMode);
    unset(t->ProgramSystemClock);
    unset(t->SetDisplayOrg);
    unset(t->SetDisplayStart);
    unset(t->GetTVOutputParameters);
    unset(t->ModifyVideoParameters);
    unset(t->GetTVProcAmp);
    unset(t->SetTVProcAmp);
    unset(t->SetTVStandard);
    unset(t->SetTVCableType);
    unset(t->DetectTV);
    unset(t->SetupTVEncoder);
    unset(t->SetTVColorBarMode);
    unset(t->SetTVPassThroughMode);
    unset(t->SetTVDisableMode);
    unset(t->I2CSetClock);
    unset(t->I2CReadClock);
    unset(t->I2CSetData);
    unset(t->I2CReadData);
    unset(t->I2CGetMaxClockRate);
    unset(t->InitAccess);
    unset(t->GetBoardInfo);
    unset(t->GetMonitorEDID);
    unset(t->GetAddOnInfo);
    unset(t->HALSenseMonitorLoad);
    unset(t->InitExtraJmpTbl);
    unset(t->ControlQAFCPort);
    unset(t->RoutePixelClock);
    unset(t->InitHardware);
    unset(t->ValidatePhysAddr);
    unset(t->ConfigOverride);
    unset(t->CustomCall);
    unset(t->ValidateDualCRTCConfiguration);
}

// The layers with a second CRTC bind tables 4, 7, 10 and 11; BDS binds table 7, and so does HOP,
// whose flat-panel routes, output switch-off and add-on scan call it.
void bind_extra_tables(PHALBOARD b, HAL_LAYER layer) {
    if (layer == HAL_LAYER_BDS || layer == HAL_LAYER_HOP || layer == HAL_LAYER_FEN || layer == HAL_LAYER_KRL) {
        b->pDacOutTbl = &HALDacOutTbl;
    }
    if (layer == HAL_LAYER_FEN || layer == HAL_LAYER_KRL) {
        b->pCrtc2Tbl = &HALCrtc2Tbl;
        b->pKrlTbl = &HALKrlTbl;
        b->pFenTbl = &HALFenTbl;
    }
}

// A null routine keeps the handler that unset_all installed, so a slot is not overwritten with
// null. The types must match exactly, which is why the table 11 entries are cast by the caller.
template <typename F>
void take(F& slot, F routine) {
    if (routine) {
        slot = routine;
    }
}

ULONG bind_chip_layer(PHALBOARD b) {
    HAL_GUARD(b);
    // This comes first so that a board without a layer still has callable slots: HALGetBoardInfo
    // calls GetAddOnInfo whatever the outcome here.
    unset_all(&b->ChipJmpTbl);
    attach_services(b);
    b->pVgaDacTbl = &HALVgaDacTbl;
    b->pCrtcTbl = &HALCrtcTbl;
    b->pI2CTbl = &HALI2CTbl;
    b->pTVEncTbl = &HALTVEncTbl;
    b->pAddOnTbl = &HALAddOnTbl;
    b->pMonitorTbl = &HALMonitorTbl;

    ULONG id = hal::pci_rd(b, 0x00);
    hal::pci_rd(b, 0x2C);
    // The device id is the upper half of configuration dword 0, so 0x7B477D14 gives 0x7B47.
    // ulChipRev must already be set, because that device is split by revision.
    HAL_LAYER layer = HALSelectChipLayer(id >> 16, b->ulChipRev);
    if (layer == HAL_LAYER_NONE) {
        return hal::report(b, 0xB0302060);
    }
    bind_extra_tables(b, layer);
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    // The FEN row of HALChipLayers holds only null pointers; its three routines come out of
    // HALFenTbl, whose generic entries need the cast.
    if (layer == HAL_LAYER_FEN) {
        take(t->InitAccess, reinterpret_cast<PHAL_BOARD_FN>(HALFenTbl.aEntry[HAL_FEN_INIT_ACCESS]));
        take(t->GetBoardInfo, reinterpret_cast<PHAL_BOARD_FN>(HALFenTbl.aEntry[HAL_FEN_GET_BOARD_INFO]));
        take(t->InitExtraJmpTbl, reinterpret_cast<PHAL_BOARD_FN>(HALFenTbl.aEntry[HAL_FEN_INIT_EXTRA_JMPTBL]));
    } else {
        const HALCHIPLAYER& l = HALChipLayers[layer];
        take(t->InitAccess, l.InitAccess);
        take(t->GetBoardInfo, l.GetBoardInfo);
        take(t->InitExtraJmpTbl, l.InitExtraJmpTbl);
    }
    // These calls go through the slots, so a routine the layer does not supply ends in the
    // handler, which reports 0xB0303065.
    t->InitAccess(b);
    t->GetBoardInfo(b);
    t->InitExtraJmpTbl(b);
    // Cleared after the layer's routines have run, so no override bits they set survive.
    // save_power_context later ORs its own bits into this zero.
    b->ulConfigOverride2 = 0;
    return b->ulStatus;
}

}  // namespace

// Indexed directly by HAL_LAYER in bind_chip_layer, so the order of the rows must follow the enum.
HALCHIPLAYER HALChipLayers[HAL_LAYER_COUNT] = {
    {},
    {"BDS", HSLBDSInitAccess, HSLBDSGetBoardInfo, HSLBDSInitExtraJmpTbl},
    {"Z710", HSLZ710InitAccess, HSLZ710GetBoardInfo, HSLZ710InitExtraJmpTbl},
    {"WUD", HSLWUDInitAccess, HSLWUDGetBoardInfo, HSLWUDInitExtraJmpTbl},
    {"Z720", HSLZ720InitAccess, HSLZ720GetBoardInfo, HSLZ720InitExtraJmpTbl},
    {"HOP", HSLZ720InitAccess, HSLHOPGetBoardInfo, HSLHOPInitExtraJmpTbl},
    {"FEN", nullptr, nullptr, nullptr},  // bound from table 11
    {"KRL", HSLKRLInitAccess, HSLKRLGetBoardInfo, HSLKRLInitExtraJmpTbl},
};

// Expects the bare 16-bit device id. The revision matters for 0x7B47 alone: 0x7F selects FEN and
// 0x80 selects KRL.
HAL_LAYER HALSelectChipLayer(ULONG deviceId, ULONG revision) {
    switch (deviceId) {
        case 0x7B3D:
        case 0x7B3E:
            return HAL_LAYER_BDS;
        case 0x7B03:
            return HAL_LAYER_Z710;
        case 0x7B06:
            return HAL_LAYER_WUD;
        case 0x7B13:
        case 0x7B27:
            return HAL_LAYER_Z720;
        case 0x7B55:
        case 0x7B5B:
            return HAL_LAYER_HOP;
        case 0x7B47:
            return revision < 0x80 ? HAL_LAYER_FEN : HAL_LAYER_KRL;
        case 0x7B63:
            return HAL_LAYER_KRL;
        default:
            return HAL_LAYER_NONE;
    }
}

ULONG HALQueryBoardSupport(PHALBOARD pBoard) {
    attach_services(pBoard);
    hal::enter(pBoard, "HALQueryBoardSupport");
    ULONG id = hal::pci_rd(pBoard, 0x00);
    bool supported = false;
    // The vendor sits in the low half and the device in the high half: 0x7B037D14 passes, while
    // the same device id under another vendor is refused without looking at the list.
    if ((id & 0xFFFF) == kVendor) {
        for (USHORT device : kSupported) {
            supported = supported || device == (id >> 16);
        }
    }
    if (!supported) {
        hal::report(pBoard, 0xA0203060);
    }
    return hal::leave(pBoard, "HALQueryBoardSupport");
}

ULONG HALGetBoardInfo(PHALBOARD pBoard) {
    attach_services(pBoard);
    hal::enter(pBoard, "HALGetBoardInfo");

    // Clears the board from its start for HAL_LAYER_PART_SIZE bytes, so anything filled in earlier
    // within that range is lost. The services are therefore attached again before the first
    // configuration read.
    memset(pBoard, 0, HAL_LAYER_PART_SIZE);
    attach_services(pBoard);
    pBoard->ulHALStructSize = HAL_STRUCT_SIZE;
    pBoard->ulHALStructRev = HAL_STRUCT_REV;
    pBoard->ulBiosInfoSize = 368;
    pBoard->ulBiosInfoRev = 1;
    pBoard->ChipJmpTbl.ulSize = sizeof(HALCHIPJMPTBL);
    pBoard->ChipJmpTbl.ulRev = 1;

    pBoard->ulChipID = hal::pci_rd(pBoard, 0x00);
    pBoard->ulSubSystemID = hal::pci_rd(pBoard, 0x2C);
    // Configuration dword 8 holds the revision in its low byte and the class code above it. The
    // revision must be stored before bind_chip_layer, which uses it to tell FEN from KRL.
    ULONG classRev = hal::pci_rd(pBoard, 0x08);
    pBoard->ulChipRev = classRev & 0xFF;

    bind_chip_layer(pBoard);
    // Bits 16-23 are the PCI sub-class, where 0 means VGA-compatible for a display controller:
    // 0x03000085 sets the strap and 0x03800085 does not. The OR keeps strap bits the layer has
    // already set.
    if (((classRev >> 16) & 0xFF) == 0) {
        pBoard->flStraps |= HAL_STRAP_VGA;
    }
    pBoard->ChipJmpTbl.GetAddOnInfo(pBoard);

    // With zero sizes on record, HALIsModeProgrammed cannot match a real mode until one has been
    // recorded.
    for (HALMODEINFO& m : pBoard->ModeInfoCRTC) {
        m.ulDispWidth = m.ulDispHeight = m.ulDeskWidth = m.ulDeskHeight = 0;
    }
    // A zero frequency makes HALSetCrtcPriority skip its divisions and use the lowest priority
    // values until the real clock is known.
    pBoard->SClkInfo.ulSystemPllFreq = 0;
    return hal::leave(pBoard, "HALGetBoardInfo");
}
