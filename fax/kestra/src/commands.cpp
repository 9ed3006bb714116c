// Board commands: plain and synchronous submission.
#include <cerrno>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

WfaxCommandRequest command_request(int cmd, int arg, int len, char* data) {
    WfaxCommandRequest r{};
    r.code = static_cast<uint8_t>(cmd);
    r.arg = static_cast<uint8_t>(arg);
    r.length = static_cast<int16_t>(len);
    r.data = data;
    r.wait = 1;
    return r;
}

}  // namespace

VELL_API int VellLineSendCmd(VellLine* line, int cmd, int arg, int len, char* data) {
    _wh_debug_send_cmd(line, cmd, arg, len, data, 0);
    WfaxCommandRequest r = command_request(cmd, arg, len, data);
    int rc = _wh_ioctl(line, WFAX_SEND_CMD, &r);
    if (rc < 0) _wh_p_e(line, "SEND_CMD");
    return rc;
}

VELL_API int VellLineSendCmdSync(VellLine* line, int cmd, int arg, int len, char* data) {
    _wh_debug_send_cmd(line, cmd, arg, len, data, 1);
    while (line->Line_state != LS_IDLE) {
        WfaxCommandRequest r = command_request(cmd, arg, len, data);
        if (_wh_ioctl(line, WFAX_SEND_CMD_SYNC, &r) == 0) {
            if (r.event_waiting) VellLineCheckState(line, 0);
            if (r.wait == 1) return 0;
        } else if (errno != EINTR) {
            _wh_p_e(line, "SEND_CMD_SYNC");
            return -1;
        }
    }
    return -1;
}

int kestra::send_command(VellLine* line, int cmd, int arg, std::initializer_list<uint8_t> data) {
    uint8_t bytes[128];
    int n = 0;
    for (uint8_t b : data)
        if (n < static_cast<int>(sizeof bytes)) bytes[n++] = b;
    return VellLineSendCmd(line, cmd, arg, n, reinterpret_cast<char*>(bytes));
}
