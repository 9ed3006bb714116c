// T.434 binary file transfer attributes: the tags the reader and writer know and what they hold.
#pragma once

#include "kestra/src/kestra.h"

namespace kestra {

enum { TAG_T434 = 16 };

// Value kinds handed to the callbacks.
enum {
    T434_KIND_INTEGER = 2, T434_KIND_BITSTRING = 3, T434_KIND_OCTETS = 4, T434_KIND_OID = 6, T434_KIND_TIME = 24,
    T434_KIND_GRAPHIC = 25, T434_KIND_BITSTRING_C = 0x23, T434_KIND_OCTETS_C = 0x24, T434_KIND_GRAPHIC_C = 0x39,
    T434_KIND_END = 254, T434_KIND_RAW = 255,
};

constexpr int T434_MSG = 0x77, T434_SEQUENCE = 0x30, T434_VERSION = 0x9C, T434_CONTENT = 0xBE;

// The 35 attribute tags in the order the writer emits them and the reader knows them.
constexpr uint8_t kT434Tags[35] = {0x9C, 0xA0, 0x81, 0xA1, 0xA2, 0x83, 0xA3, 0x84, 0x85, 0x86, 0x88, 0xA8,
                                   0x89, 0xA9, 0x8A, 0xAA, 0x8D, 0x8E, 0xAF, 0x90, 0xB0, 0xB1, 0x92, 0xB3,
                                   0xB4, 0x95, 0xB6, 0x97, 0xB8, 0xB9, 0xBA, 0xBB, 0xBD, 0xBF, 0xBE};

enum class T434Value { Graphic, BitString, Oid, Time, Integer, Version, List, Callback, OtherBits, OtherGraphic, Content };

bool t434_known(int tag);
T434Value t434_value(int tag);

}  // namespace kestra
