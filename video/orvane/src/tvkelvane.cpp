// The Kelvane TV encoder: its registers are reached through the video BIOS, its settings kept in
// the registry like the bridge encoder's.
#include "orvane/src/orvane.h"

namespace {

bool EncoderWrite(PHW_DEVICE_EXTENSION hwde, UCHAR index, ULONG value) {
    ULONG ax = 0;
    return VgaInt10(hwde, 0x1500, (value & 0xFF) << 8 | index, &ax, nullptr) == NO_ERROR && ax != 0x0115 &&
           ax != 0x0215;
}

bool EncoderRead(PHW_DEVICE_EXTENSION hwde, UCHAR index, PULONG value) {
    ULONG ax = 0, bx = 0;
    if (VgaInt10(hwde, 0x1501, index, &ax, &bx) != NO_ERROR || ax == 0x0115 || ax == 0x0215) return false;
    *value = bx & 0xFF;
    return true;
}

ULONG DefaultFilter(PHW_DEVICE_EXTENSION view) { return 0x01010300 | (view->usTvStandard == 1 ? 0x69 : 0x7F); }

}  // namespace

VP_STATUS KelvaneTvFilter(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG mask, ULONG settings, PULONG reply) {
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    if (operation == 3) {
        *reply = DefaultFilter(view);
        return NO_ERROR;
    }
    if (operation > 2) return ERROR_INVALID_PARAMETER;
    ULONG word = 0;
    if (VgaReadRegistry(reg, u"TOV.2D.KELVANE.TVFILTER", &word, 4) != NO_ERROR) word = DefaultFilter(view);
    *reply = word;
    if (operation == 0) return NO_ERROR;
    bool ok = true;
    if (mask & 8) word = (word & 0x00FFFFFF) | (settings & 0xFF000000);
    if (mask & 4) word = (word & 0xFF00FFFF) | (settings & 0x00FF0000);
    if (mask & 0xC) ok = EncoderWrite(view, 0x01, (mask & 4) ? ((settings >> 16) & 0xFF) << 2 : 0) && ok;
    if (mask & 2) {
        word = (word & 0xFFFF00FF) | (settings & 0x0000FF00);
        ok = EncoderWrite(view, 0x11, settings >> 8) && ok;
    }
    if (mask & 1) {
        word = (word & 0xFFFFFF00) | (settings & 0xFF);
        ok = EncoderWrite(view, 0x09, settings) && ok;
    }
    *reply = word;
    // A setting the encoder did not take is neither stored nor reported as done.
    if (!ok) return ERROR_INVALID_PARAMETER;
    if (operation == 1) VgaWriteRegistry(reg, u"TOV.2D.KELVANE.TVFILTER", &word, 4);
    return NO_ERROR;
}

VP_STATUS KelvaneTvPosition(PHW_DEVICE_EXTENSION hwde, ULONG operation, LONG hStep, LONG vStep, PLONG pH, PLONG pV) {
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    LONG stored[2] = {0, 0};
    if (operation == 3) {
        if (pH) *pH = 0;
        if (pV) *pV = 0;
        return NO_ERROR;
    }
    if (operation > 2) return ERROR_INVALID_PARAMETER;
    if (VgaReadRegistry(reg, u"TOV.2D.KELVANE.TVPOS", stored, 8) != NO_ERROR) stored[0] = stored[1] = 0;
    if (operation != 0) {
        const UCHAR regs[2] = {0x0A, 0x0B}, overflow[2] = {0x02, 0x01};
        const LONG steps[2] = {hStep, vStep};
        for (int i = 0; i < 2; ++i) {
            ULONG now = 0;
            if (!EncoderRead(view, regs[i], &now)) return ERROR_INVALID_PARAMETER;
            // A step below the register's value stops at 0 rather than wrapping round.
            LONG next = static_cast<LONG>(now) + steps[i];
            if (next < 0) next = 0;
            if (next > 255) {
                next -= 255;
                if (!EncoderWrite(view, 0x08, overflow[i])) return ERROR_INVALID_PARAMETER;
            }
            if (!EncoderWrite(view, regs[i], static_cast<ULONG>(next))) return ERROR_INVALID_PARAMETER;
        }
        stored[0] += hStep;
        stored[1] += vStep;
        if (operation == 1) VgaWriteRegistry(reg, u"TOV.2D.KELVANE.TVPOS", stored, 8);
    }
    if (pH) *pH = stored[0];
    if (pV) *pV = stored[1];
    return NO_ERROR;
}

VP_STATUS KelvaneTvScale(PHW_DEVICE_EXTENSION hwde, ULONG operation, ULONG level, PULONG reply) {
    PHW_DEVICE_EXTENSION view = TvView(hwde), reg = RegistryView(hwde);
    if (operation == 3) {
        *reply = 0;
        return NO_ERROR;
    }
    if (operation == 0) {
        ULONG stored = 0;
        *reply = VgaReadRegistry(reg, u"TOV.2D.KELVANE.TVSCALE", &stored, 4) == NO_ERROR ? stored : 0;
        return NO_ERROR;
    }
    if (operation > 2 || level > 2) return ERROR_INVALID_PARAMETER;
    CrtcModify(view, 0x35, 0xEF, level == 1 ? 0x10 : 0);
    *reply = level;
    if (operation == 1) VgaWriteRegistry(reg, u"TOV.2D.KELVANE.TVSCALE", &level, 4);
    if (!view->pCurrentMode) return NO_ERROR;
    // The mode is set again without clearing the picture.
    VGA_MODE* m = view->pCurrentMode;
    VIDEO_MODE again = {view->ulCurrentMode};
    m->ulModeNumber |= 0x80;
    VP_STATUS status = VgaSetMode(view, &again, sizeof(again));
    m->ulModeNumber &= ~0x80u;
    if (status == NO_ERROR && m->usBitsPerPixel == 8) {
        PHW_DEVICE_EXTENSION p = RegistryView(view);
        if (view->ulActiveDisplayConfig & DEV_CRT1)
            ApplyGammaRamp(view, 1, 0, p->ajGammaCrt1[0], p->ajGammaCrt1[1], p->ajGammaCrt1[2]);
        if (view->ulActiveDisplayConfig & DEV_TV)
            ApplyGammaRamp(view, 1, 1, p->ajGammaCrt2[0], p->ajGammaCrt2[1], p->ajGammaCrt2[2]);
    }
    return status;
}
