// One AC'97 codec: a register file with per-register writable bits, read-only identity and
// capability registers, 5- or 6-bit volume fields, and a reset that restores the power-on values.
#include <cmath>

#include "sim/ambrel.h"

namespace sim::ambrel {

namespace {
// Register indices (AC'97 offset / 2).
enum : unsigned {
    RESET = 0, MASTER = 1, HEADPHONE = 2, MONO = 3, TONE = 4, BEEP = 5, PHONE = 6, MIC = 7, LINE = 8, CD = 9,
    VIDEO = 10, AUX = 11, PCM = 12, REC_SELECT = 13, REC_GAIN = 14, REC_GAIN_MIC = 15, GENERAL = 16, CTRL_3D = 17,
    POWERDOWN = 19, EXT_ID = 20, EXT_CTRL = 21, FRONT_RATE = 22, SURR_RATE = 23, LFE_RATE = 24, ADC_RATE = 25,
    MIC_RATE = 26, CLFE_VOL = 27, SURR_VOL = 28, SPDIF = 29, MODEM_ID = 30, MODEM_STATUS = 31, VENDOR1 = 62, VENDOR2 = 63,
};
constexpr uint16_t kRate48k = 48000;
}  // namespace

CodecConfig generic_codec() {
    CodecConfig c;
    c.reset_caps = 0x0001 | 0x0004 | 0x0010 | 0x0020 | (2 << 10);  // mic ADC, tone, line level, loudness, 3D
    c.ext_audio_id = 0x0001 | 0x0004;                              // VRA, S/PDIF
    return c;
}

CodecConfig codec_with_id(uint32_t vendor_id) {
    CodecConfig c = generic_codec();
    c.vendor_id = vendor_id;
    const uint16_t maker = (uint16_t)(vendor_id >> 16), device = (uint16_t)vendor_id;
    if (maker == 0x4144 && (device >> 8) == 0x53) {
        // Chain control and serial configuration; every codec of the chain selected at power-on.
        c.chainable = true;
        c.vendor_registers = {{0x38, 0x0006, 0x0000}, {0x3A, 0x7000, 0x7000}};
    } else if (vendor_id == 0x83847609) {
        // A two-channel codec for the second position: codec ID 1, optional slot mapping (AMAP), and
        // the slot register that moves its DACs onto the surround or center and LFE slots.
        c.ext_audio_id = 0x4000 | 0x0200;
        c.slot_select = true;
        c.vendor_registers = {{0x3A, 0x0003, 0x0000}};
    } else if (vendor_id == 0x83847656) {
        c.vendor_registers = {{0x37, 0xFFFF, 0x0000}, {0x38, 0xFFFF, 0x0000}, {0x39, 0xFFFF, 0x0000}};
    } else if (vendor_id == 0x43525949) {
        // S/PDIF through a vendor register only.
        c.ext_audio_id = 0x0001;
        c.vendor_registers = {{0x34, 0xFFFF, 0x0000}};
    } else if (vendor_id == 0x594D4800) {
        // S/PDIF through a vendor register; bass and treble work though register 0x00 does not say so.
        c.ext_audio_id = 0x0001;
        c.reset_caps &= ~0x0004;
        c.hidden_tone = true;
        c.vendor_registers = {{0x33, 0xFFFF, 0x0000}};
    }
    return c;
}

Ac97Codec::Ac97Codec(CodecConfig config) : config_(config) {
    const bool six = config.master_6bit;
    const uint16_t vol = six ? 0xBF3F : 0x9F1F;
    const uint16_t id = config.ext_audio_id;
    const bool three_d = (config.reset_caps & 0x7C00) != 0;
    masks_[MASTER] = config.audio ? vol : 0;
    masks_[HEADPHONE] = config.headphone ? vol : 0;
    masks_[MONO] = config.mono_out ? (six ? 0x803F : 0x801F) : 0;
    masks_[TONE] = (config.reset_caps & 0x0004) || config.hidden_tone ? (config.bass_treble_lsb ? 0x0F0F : 0x0E0E) : 0;
    masks_[BEEP] = config.beep ? 0x801E : 0;
    masks_[PHONE] = config.phone ? 0x801F : 0;
    masks_[MIC] = 0x805F;
    masks_[LINE] = config.line_in ? 0x9F1F : 0;
    masks_[CD] = config.cd ? 0x9F1F : 0;
    masks_[VIDEO] = config.video ? 0x9F1F : 0;
    masks_[AUX] = config.aux ? 0x9F1F : 0;
    masks_[PCM] = 0x9F1F;
    masks_[REC_SELECT] = 0x0707;
    masks_[REC_GAIN] = 0x8F0F;
    masks_[REC_GAIN_MIC] = config.record_gain_mic ? 0x800F : 0;
    masks_[GENERAL] = 0x3280 | (config.mic2 ? 0x0100 : 0) | (three_d ? 0x8000 : 0);
    masks_[CTRL_3D] = three_d ? 0x0F0F : 0;
    masks_[POWERDOWN] = 0xFF00;
    masks_[EXT_CTRL] = 0x7808 | ((id & 0x0001) ? 0x0001 : 0) | ((id & 0x0004) ? 0x0034 : 0);
    masks_[CLFE_VOL] = (id & 0x0140) == 0x0140 ? (six ? 0xBFBF : 0x9F9F) : 0;
    masks_[SURR_VOL] = (id & 0x0080) ? (six ? 0xBFBF : 0x9F9F) : 0;
    masks_[SPDIF] = (id & 0x0004) ? 0xBFFF : 0;
    if (config.ext_modem_id & 3)
        for (unsigned i = 31; i <= 44; ++i) masks_[i] = 0xFFFF;
    for (const auto& v : config.vendor_registers) masks_[v.index & 63] = v.mask;
    reset();
}

void Ac97Codec::reset() {
    regs_.fill(0);
    regs_[RESET] = config_.reset_caps;
    regs_[MASTER] = regs_[HEADPHONE] = regs_[MONO] = 0x8000;
    regs_[TONE] = 0x0F0F;
    regs_[PHONE] = regs_[MIC] = 0x8008;
    regs_[LINE] = regs_[CD] = regs_[VIDEO] = regs_[AUX] = regs_[PCM] = 0x8808;
    regs_[REC_GAIN] = regs_[REC_GAIN_MIC] = 0x8000;
    regs_[CLFE_VOL] = regs_[SURR_VOL] = 0x8080;
    regs_[EXT_ID] = config_.ext_audio_id;
    for (unsigned r = FRONT_RATE; r <= MIC_RATE; ++r) regs_[r] = kRate48k;
    regs_[MODEM_ID] = config_.ext_modem_id;
    if (config_.ext_modem_id & 3) regs_[MODEM_STATUS] = 0xFF00;  // a modem front end starts powered down
    regs_[VENDOR1] = (uint16_t)(config_.vendor_id >> 16);
    regs_[VENDOR2] = (uint16_t)config_.vendor_id;
    for (const auto& v : config_.vendor_registers) regs_[v.index & 63] = v.value;
    for (unsigned i = 0; i < 64; ++i)
        if (i != RESET && i != EXT_ID && i != MODEM_ID && i != VENDOR1 && i != VENDOR2 && !(i >= FRONT_RATE && i <= MIC_RATE))
            regs_[i] &= masks_[i];
}

// A modem section reports ready while its power-down bit (8 above its status bit) is clear: GPIO and
// reference always, the converters of each line the codec has.
uint16_t Ac97Codec::modem_status() const {
    if (hold_sections_) return 0;
    uint16_t present = 0x03;
    if (config_.ext_modem_id & 1) present |= 0x0C;
    if (config_.ext_modem_id & 2) present |= 0x30;
    return (uint16_t)(~(regs_[MODEM_STATUS] >> 8) & present);
}

uint16_t Ac97Codec::power_status() const {
    if (hold_sections_) return 0;
    uint16_t pr = regs_[POWERDOWN];
    uint16_t status = 0;
    if (!(pr & 0x0100)) status |= 0x0001;  // ADC
    if (!(pr & 0x0200)) status |= 0x0002;  // DAC
    if (!(pr & 0x0400)) status |= 0x0004;  // analogue mixer
    if (!(pr & 0x0800)) status |= 0x0008;  // reference
    return status;
}

double Ac97Codec::master_gain(unsigned side) const {
    const uint16_t master = regs_[MASTER];
    if (master & 0x8000) return 0.0;
    const unsigned steps = (side ? master : master >> 8) & 0x3F;
    return std::pow(10.0, -1.5 * steps / 20.0);
}

uint16_t Ac97Codec::read(unsigned index) const {
    index &= 63;
    uint16_t id = config_.ext_audio_id;
    uint16_t ctrl = regs_[EXT_CTRL];
    switch (index) {
    case MASTER:
        if (hold_master_) {
            --hold_master_;
            return 0;
        }
        return regs_[MASTER];
    case POWERDOWN:
        return (uint16_t)((regs_[POWERDOWN] & 0xFF00) | power_status());
    case MODEM_STATUS:
        if (!(config_.ext_modem_id & 3)) return regs_[index];
        return (uint16_t)((regs_[MODEM_STATUS] & 0xFF00) | modem_status());
    case EXT_CTRL: {
        uint16_t ready = 0;
        if (hold_converters_) return ctrl;
        if ((id & 0x0040) && !(ctrl & 0x0800)) ready |= 0x0040;
        if ((id & 0x0080) && !(ctrl & 0x1000)) ready |= 0x0080;
        if ((id & 0x0100) && !(ctrl & 0x2000)) ready |= 0x0100;
        if ((config_.reset_caps & 0x0001) && !(ctrl & 0x4000)) ready |= 0x0200;
        return (uint16_t)(ctrl | ready);
    }
    case FRONT_RATE:
    case ADC_RATE:
    case MIC_RATE:
        return (ctrl & 0x0001) ? regs_[index] : kRate48k;
    case SURR_RATE:
        return (ctrl & 0x0001) && (id & 0x0080) ? regs_[index] : kRate48k;
    case LFE_RATE:
        return (ctrl & 0x0001) && (id & 0x0100) ? regs_[index] : kRate48k;
    default:
        return regs_[index];
    }
}

void Ac97Codec::write(unsigned index, uint16_t value) {
    index &= 63;
    ++writes_[index];
    switch (index) {
    case RESET:
        reset();
        return;
    case FRONT_RATE:
    case SURR_RATE:
    case LFE_RATE:
    case ADC_RATE:
    case MIC_RATE:
        // Without variable rate the converters run at 48 kHz; a rate they cannot run is not taken.
        if ((config_.ext_audio_id & 0x0001) && (regs_[EXT_CTRL] & 0x0001) && value >= 7000 &&
            value <= config_.max_rate)
            regs_[index] = value;
        return;
    case MASTER:
    case HEADPHONE:
    case MONO:
    case CLFE_VOL:
    case SURR_VOL:
        // A 5-bit field written with its sixth bit set holds its largest value, which is how a
        // driver tells 5-bit fields from 6-bit ones.
        if (!config_.master_6bit) {
            if (value & 0x2000) value |= 0x1F00;
            if (value & 0x0020) value |= 0x001F;
        }
        [[fallthrough]];
    default:
        regs_[index] = (uint16_t)((regs_[index] & ~masks_[index]) | (value & masks_[index]));
        return;
    }
}

unsigned Ac97Codec::total_writes() const {
    unsigned n = 0;
    for (unsigned w : writes_) n += w;
    return n;
}

}  // namespace sim::ambrel
