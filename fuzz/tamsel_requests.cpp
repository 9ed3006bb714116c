// tamsel's device-specific requests: the input gives the line's type and whether it is connected,
// then a run of request blocks of any size (shorter than the layout too) and any content: type,
// completion by event or routine, paths with or without their terminator, open modes, close flags.
// Paths name only files in the scratch folder (separators and dots become '_'): an input never
// chooses where to write. A send or receive is asked for only with no file open (the transfer
// threads need a call, which a fuzz input has not got).
#include <cstring>

#include "input.h"
#include "kestra_bench.h"
#include "kestra/src/kestra.h"
#include "kestra/tests/exports_table.h"
#include "plat/win32.h"
#include "tamsel/src/exports.h"
#include "tamsel/src/tamsel.h"

namespace {

constexpr size_t kBlock = 568;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::kestra::ChannelDesc desc;
    desc.firmware_present = true;
    fuzz::KestraBench bench{desc};
    VellLine* channel = bench.start(nullptr);
    if (!channel) return 0;
    tamsel::provider() = tamsel::Provider{};
    tamsel::provider().device_id_base = 100;
    plat::win32::register_module("KESTRA.DLL", kestra_test::kestra_exports);
    uint8_t flags = in.u8();
    tamsel::TspLine line{};
    line.channel = channel;
    line.line_type = flags & 1 ? 4 : 3;
    line.state = flags & 2 ? 6 : 0;
    line.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    tamsel::provider().line_table[0] = &line;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "WrenhollowEventForLine3");
    for (int n = 0; n < 8 && in.left(); ++n) {
        size_t length = in.u8() & 1 ? in.u16() % 700 : kBlock;
        std::vector<uint8_t> block = in.bytes(length);
        block.resize(length);
        if (length >= kBlock) {
            uint32_t type;
            std::memcpy(&type, block.data(), 4);
            if ((type == 3 || type == 4) && line.tiff) {
                type = 6;
                std::memcpy(block.data(), &type, 4);
            }
            if (type == 1)
                for (size_t i = 24; i < 284; ++i)
                    if (block[i] == '/' || block[i] == '\\' || block[i] == '.') block[i] = '_';
        }
        TSPI_lineDevSpecific(static_cast<DRV_REQUESTID>(n + 1), reinterpret_cast<HDRVLINE>(&line), 0, nullptr,
                             length ? block.data() : nullptr, static_cast<DWORD>(length));
    }
    if (line.tiff) {
        VellTiffArgs a{};
        a.tiff = line.tiff;
        tamsel::kestra()->TiffClose(&a);
    }
    tamsel::provider().line_table[0] = nullptr;
    CloseHandle(event);
    CloseHandle(line.mutex);
    return 0;
}
