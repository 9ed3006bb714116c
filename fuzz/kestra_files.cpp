// kestra's fax files as they come from outside: the first byte picks a TIFF file (read page by page
// as a send checks and reads it: directories, resolution, image strips), a DCX file (its directory
// walked and its pages sent on a line that is down), an infopacket file (every record, INDIR
// records followed) or a prompt file (its table read and every prompt played); the rest is the file.
#include <fstream>

#include "input.h"
#include "kestra_bench.h"

namespace {

void write(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void tiff(VellLine* line) {
    VellTiffArgs t{};
    t.path = const_cast<char*>("in.tif");
    t.mode = const_cast<char*>("r");
    t.tiff = VellTiffOpen(&t);
    if (!t.tiff) return;
    VellFaxArgs a{};
    a.send_tiff = t.tiff;
    char buf[1024];
    for (int page = 0; page < 64; ++page) {
        line->Need_eop = 1;  // a page is open: the next one is checked and announced
        if (VellFaxNextPageTiff(line, &a) < 1) break;
        VellTiffArgs r{};
        r.tiff = t.tiff;
        r.buf = buf;
        r.len = sizeof buf;
        while (VellTiffReadImage(&r) > 0) {
        }
        a.result = {};
    }
    VellTiffClose(&t);
}

void dcx(VellLine* line) {
    VellFaxArgs a{};
    a.dcx_file = wfax_fopen("in.dcx", "r", 1);
    if (!a.dcx_file) return;
    for (int page = 0; page < 64 && VellFaxNextPageDCX(line, &a) == 1; ++page) {
        a.result = {};
        if (VellFaxSendPageDCX(line, &a) != 0 && a.result.code != 0 && a.result.status_class == WH_STATUS_ERROR)
            break;
    }
    wfax_fclose(a.dcx_file);
}

void infopackets(uint8_t mode) {
    VellInfopktArgs a{};
    a.path = const_cast<char*>("in.ipk");
    a.mode = const_cast<char*>("r");
    a.get_mode = mode % 4;
    a.stream = VellInfopktOpen(&a);
    if (!a.stream) return;
    for (int i = 0; i < 256; ++i) {
        a.result = {};
        if (!VellInfopktGet(&a) && a.result.status_class == 0) break;  // the end of the stream
    }
    VellInfopktClose(&a);
}

// The prompts play on a connected line that can play every coding; nobody records them.
void prompts(VellLine* line) {
    VellInfopktArgs a{};
    a.path = const_cast<char*>("in.ipk");
    a.mode = const_cast<char*>("r");
    void* prompt = VellPromptOpen(&a);
    if (!prompt) return;
    line->Line_state = 2;
    line->Capabilities[4] |= 0xC0;
    line->Capabilities[5] |= 0x7F;
    for (int i = 0; i < 16; ++i) {
        VellSpeechArgs s{};
        s.prompt = prompt;
        s.prompt_index = i;
        if (VellPromptPlay(line, &s) != 0 && s.result.code == APIERR_BADPARAMETER) break;
        if (line->Line_state != 2) break;
    }
    line->Line_state = 0;
    a.prompt = prompt;
    VellPromptClose(&a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t kind = in.u8();
    std::vector<uint8_t> file = in.rest();
    fuzz::KestraBench bench{sim::kestra::ChannelDesc{}};
    VellLine* line = bench.start(nullptr);
    if (!line) return 0;
    line->Line_state = 0;  // a line that is down: sends stop at once
    switch (kind % 3) {
    case 0: write("in.tif", file); tiff(line); break;
    case 1: write("in.dcx", file); dcx(line); break;
    default:
        write("in.ipk", file);
        if ((kind / 3) & 4)
            prompts(line);
        else
            infopackets(kind / 3);
        break;
    }
    return 0;
}
