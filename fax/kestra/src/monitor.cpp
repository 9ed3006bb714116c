// The frame ring of the T.30 monitor: every frame seen on the line, as VellDataFSK hands it out.
#include "kestra/src/kestra.h"

using namespace kestra;

void kestra::t30_monitor(VellLine* line, int sent, const uint8_t* frame, int length) {
    if (length <= 0) return;
    if (length > 255) length = 255;
    if (line->Fsk_length < 0 || line->Fsk_length + length + 1 > 1022) line->Fsk_length = 0;
    uint8_t* p = line->Fsk_buffer + line->Fsk_length;
    p[0] = static_cast<uint8_t>(length);
    p[1] = sent ? 1 : 0;
    std::memcpy(p + 2, frame, static_cast<size_t>(length));
    line->Fsk_length += length + 2;
}
