// kestra's board replies: the reset report and identification answer come from the input, then a run
// of interrupts with their data bytes, then a history reply claiming any size.
#include <cstdio>

#include "input.h"
#include "kestra_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::kestra::ChannelDesc s;
    s.line_type = 1 + in.u8() % 4;
    s.report_version = in.u8();
    s.reset_board_type = in.u8();
    s.country_request = in.u8();
    s.cpu_type = in.u8();
    s.diagnostics = in.u8();
    uint8_t flags = in.u8();
    s.firmware_present = flags & 1;
    s.reset_ok = !(flags & 2);
    s.checksum_ok = !(flags & 4);
    s.direct_hangup_codes = !(flags & 8);
    s.board_type = in.u8();
    s.fw_major = in.u8();
    s.fw_middle = in.u8();
    s.fw_minor = in.u8();
    s.modem_code = in.u8();
    s.daa_type = in.u8();
    s.daa_status = in.u8();
    s.daa_third = in.u8();
    s.features = in.bytes(5);
    s.romid_length = in.u8();
    s.older_board_type = in.u8();
    int32_t history_bytes = static_cast<int32_t>(in.u32());

    fuzz::KestraBench bench{s};
    VellLine* line = bench.start(nullptr);
    if (!line) return 0;
    while (!in.empty()) {
        uint8_t code = in.u8(), value = in.u8();
        bench.board().raise(0, code, value, in.bytes(in.u8() % 129));
    }
    for (int n = 0; n < 256 && VellLineCheckState(line, 0) == 0; ++n) {
    }
    bench.board().set_history_size(0, history_bytes);
    if (FILE* f = std::tmpfile()) {
        VellHistoryArgs h{};
        h.file = f;
        VellHistoryDumpUnit(&h);
        std::fclose(f);
    }
    return 0;
}
