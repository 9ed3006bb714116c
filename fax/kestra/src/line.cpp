// Attaching and detaching channels, and what the control device tells about them.
#include <cerrno>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

VellLine* attach_unit(VellLineArgs* a) {
    auto* line = static_cast<VellLine*>(_wh_alloc_func(sizeof(VellLine), a->unit, TAG_LINE));
    if (!line) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "VellLineAttach: Out of memory");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_MEMORY);
        return nullptr;
    }
    std::memset(line, 0, sizeof *line);
    line->unit = a->unit;
    char path[32];
    format_to(path, "/dev/fax%d", a->unit);
    int fd = wfax_open(path, 0);
    if (fd < 0) {
        int err = errno;
        _wh_debug(nullptr, VELL_DBG_ERROR, "VellLineAttach: wfax_open: %s", errno_text(err));
        _wh_free_func(line, a->unit, TAG_LINE);
        set_result(&a->result, WH_STATUS_ERROR, err == EBUSY ? APIERR_BUSY : APIERR_DRV_OPEN_ERR);
        return nullptr;
    }
    line->fd = fd;
    line->Line_state = LS_IDLE;
    auto fail = [&](int code) {
        wfax_close(fd);
        _wh_free_func(line, a->unit, TAG_LINE);
        set_result(&a->result, WH_STATUS_ERROR, code);
        return nullptr;
    };
    int16_t version = kDriverVersion;
    if (_wh_ioctl(line, WFAX_GET_VERSION, &version) != 0 || version != kDriverVersion) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Incompatible driver version %d, expecting %d", version, kDriverVersion);
        return fail(APIERR_VERSION);
    }
    WfaxPortInfo port{};
    port.unit = static_cast<int16_t>(a->unit);
    if (_wh_ioctl(line, WFAX_GET_PORT, &port) != 0) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "VellLineAttach: GET_PORT: %s", errno_text(errno));
        return fail(APIERR_INVALID_PORT);
    }
    line->type = port.line_type;
    switch (line->type) {
    case 2: line->Capabilities[7] |= 0x08; break;
    case 1:
    case 3:
    case 4: line->Capabilities[7] |= 0x04; break;
    default:
        _wh_debug(line, VELL_DBG_ERROR, "VellLineAttach: unknown line type %d", line->type);
        line->Capabilities[7] |= 0x04;
        break;
    }
    return line;
}

}  // namespace

VELL_API VellLine* VellLineAttach(VellLineArgs* a) {
    if (a->unit >= 0) return attach_unit(a);
    for (int unit = 0; unit < 100; ++unit) {
        a->unit = unit;
        if (VellLine* line = attach_unit(a)) return line;
    }
    return nullptr;
}

VELL_API int VellLineInfo(VellLineArgs* a) {
    int fd = wfax_open("/dev/faxctl", 0);
    if (fd < 0) return 1;
    WfaxPortInfo port{};
    port.unit = static_cast<int16_t>(a->unit);
    if (wfax_ioctl(fd, WFAX_GET_PORT, &port) == 0 && port.port != 0) {
        a->line_type = port.line_type;
        a->port = port.port;
        a->port_extra = port.extra;
    } else {
        a->line_type = a->port = a->port_extra = 0;
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    }
    wfax_close(fd);
    return 0;
}

VELL_API char* VellLinesAvail(VellLineArgs* a) {
    auto* avail = static_cast<char*>(_wh_alloc_func(100, -1, TAG_LINES_AVAIL));
    if (!avail) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_MEMORY);
        return nullptr;
    }
    std::memset(avail, 0, 100);
    for (int unit = 0; unit < 96; ++unit) {
        VellLineArgs info{};
        info.unit = unit;
        if (VellLineInfo(&info) != 0) {
            _wh_free_func(avail, -1, TAG_LINES_AVAIL);
            return nullptr;
        }
        avail[unit] = static_cast<char>(info.line_type & 0xFF);
    }
    return avail;
}

VELL_API void VellLineDetach(VellLine* line, VellLineArgs* a) {
    if (a->retain && _wh_ioctl(line, WFAX_RETAIN_STATE, nullptr) != 0) {
        _wh_p_e(line, "RETAIN_STATE");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    }
    if (wfax_close(line->fd) != 0) {
        _wh_debug(line, VELL_DBG_ERROR, "VellLineDetach: wfax_close: %s", errno_text(errno));
        set_result(&a->result, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR);
    }
    release_font_names(line);
    _wh_free_func(line, line->unit, TAG_LINE);
}
