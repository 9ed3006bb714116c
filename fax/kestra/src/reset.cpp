// Resetting a channel: the driver's RESET with state retention, the board's reset report and the
// configuration pass that follows.
#include <cerrno>
#include <cstdio>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

constexpr int kResetWaitMs = 10000;
constexpr int NINT_RESET_COMPLETE = 3;

void restore_retained(VellLine* line, const VellLine* saved) {
    int32_t unit = line->unit, fd = line->fd, type = line->type;
    std::memcpy(line, saved, sizeof *line);
    line->unit = unit;
    line->fd = fd;
    line->type = type;
    line->Intr_func = nullptr;
    line->Holdup_func = nullptr;
    line->Pri_req_func = nullptr;
    line->Page_complete_func = nullptr;
    line->Reset_status = 0;
    line->Fax_result = nullptr;
}

// The reset report of a KT509 board; false when the board cannot be used.
bool read_reset_report(VellLine* line) {
    const uint8_t* r = line->Last_fifo;
    if (std::memcmp(r, "KT509", 5) != 0) {
        line->Reset_status |= 0x2;
        _wh_debug(line, VELL_DBG_ERROR, "Bad magic number.");
        return false;
    }
    int v = r[5];
    if (v > 6 && r[12] != 0) {
        static const char* const kDiagnostics[] = {"ROM", "DRAM", "DPRAM", "UWIRE", "DAA"};
        for (int bit = 0; bit < 5; ++bit)
            if (r[12] & (1 << bit)) _wh_debug(line, VELL_DBG_ERROR, "%s diagnostic failed.", kDiagnostics[bit]);
        if (r[12] >= 32) _wh_debug(line, VELL_DBG_ERROR, "Unknown diagnostic failed.");
        line->Reset_status |= 0x400000;
        return false;
    }
    line->Firm_dloaded = v > 5 && r[11] != 0;
    if (v > 4) line->Cpu_type = r[10];
    line->Firm_type = r[6];
    if (v > 1) {
        if (r[7] == 132) line->Cont_page_cnt = 0x810;
        if (r[7] == 134) line->Cont_page_cnt = 0x190;
    }
    if (v > 27)
        _wh_debug(line, VELL_DBG_INFO, "KT509 Boot ROM Info: V%c%c.%c%c %c%c/%c%c/%c%c", r[21], r[22], r[23], r[24],
                  r[27], r[28], r[25], r[26], r[31], r[32]);
    return true;
}

int alert_or_hangup(VellLine* line) {
    if (line->Send_alert) line->Reset_status |= 0x40000;
    if (line->Disconnect && line->Disconnect != HNG_ALERTED) line->Reset_status |= 0x80000;
    return -1;
}

int configuration_pass(VellLine* line, VellLineArgs* a) {
    if (!a->file && a->use_defaults) return 0;
    char* caller_line = a->config_line;
    if (a->file) {
        FILE* fp = std::fopen(a->file, "r");
        if (!fp) {
            _wh_debug(line, VELL_DBG_INFO | VELL_DBG_ERROR, "Warning: User configuration file %s not found", a->file);
            line->Reset_status |= 0x8;
        } else {
            char text[301];
            while (std::fgets(text, sizeof text, fp)) {
                size_t n = std::strlen(text);
                if (n && text[n - 1] == '\n') text[n - 1] = '\0';
                a->config_line = text;
                VellLineConfig(line, a);
            }
            std::fclose(fp);
        }
    }
    a->config_line = caller_line;
    if (a->use_defaults) return 0;
    if (!a->file) _wh_debug(line, VELL_DBG_INFO, "No config information specified. Using defaults.");
    a->config_line = nullptr;
    int rc = VellLineConfig(line, a);
    a->config_line = caller_line;
    if (line->Ioctl_errno) line->Reset_status |= 0x100000;
    return rc;
}

}  // namespace

int kestra::board_reset(VellLine* line, VellLineArgs* a, bool full_clear) {
    int16_t mode = static_cast<int16_t>(a->reset_mode_given ? a->reset_mode : 1);
    _wh_debug(line, VELL_DBG_CMD, "Reset channel");
    if (full_clear) line->Reset_status = 0;
    if (_wh_ioctl(line, WFAX_RESET, &mode) != 0) {
        line->Reset_status |= 0x100000;
        _wh_p_e(line, "RESET");
        return -1;
    }
    if (mode == 1) {
        if (!a->saved_line) {
            line->Reset_status |= 0x2000000;
            _wh_debug(line, VELL_DBG_ERROR, "Channel state retention without line structure data.");
            return -1;
        }
        restore_retained(line, a->saved_line);
        _wh_debug(line, VELL_DBG_INFO, "Channel state retained");
        a->retain = 1;
        line->Ioctl_errno = line->Line_state;
        line->Line_state = LS_RETAINED;
        return 0;
    }
    if (full_clear) {
        size_t from = offsetof(VellLine, Line_state);
        std::memset(reinterpret_cast<uint8_t*>(line) + from, 0, sizeof *line - from);
    }
    if (!newer_family(line)) return 0;

    line->Line_state = LS_RESETTING;
    while (true) {
        if (VellLineCheckStateTimeout(line, kResetWaitMs) == -1) {
            if (line_down(line)) return alert_or_hangup(line);
            line->Reset_status |= 0x1;
            line->Line_state = LS_IDLE;
            return -1;
        }
        if (line_down(line)) return alert_or_hangup(line);
        if (line->Last_command == NINT_RESET_COMPLETE) break;
    }
    if (line->Last_data & 1)
        line->Reset_status &= ~0x4u;
    else
        line->Reset_status |= 0x4;
    if (line->type == 3 && !read_reset_report(line)) return -1;
    while (VellLineCheckState(line, 0) != -1)
        if (line_down(line)) return alert_or_hangup(line);
    if (line_down(line)) return alert_or_hangup(line);
    return 0;
}

VELL_API int VellLineReset(VellLine* line, VellLineArgs* a) {
    _wh_debug(line, VELL_DBG_INFO, "API version %s (build %d)", "4.3.0", 2);
    if (board_reset(line, a, true) != 0) {
        set_result(&a->result, WH_STATUS_ERROR, 0);
        a->reset_status = line->Reset_status;
        return -1;
    }
    configuration_pass(line, a);
    a->reset_status = line->Reset_status;
    if ((line->Reset_status & kResetFailMask) && a->result.status_class == 0) set_result(&a->result, WH_STATUS_ERROR, 0);
    return a->result.status_class ? -1 : 0;
}
