// The serial keys that pick this board's section of the information file.
#include <cstring>

#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kErrorSerialKey = 0x9005A130;

// A chip's flag, the characters of its serial field, its digits and its number.
struct Chip {
    ULONG flag, field;
    char digit, second_digit;
    UCHAR number;
};
constexpr Chip kChips[] = {
    {0x400, 14, '1', '2', 1}, {0x2000, 16, '1', '4', 1}, {0x4000, 16, '2', '5', 2}, {0x8000, 16, '3', '6', 3},
};

// Adds the chip's digit to a serial in a 32-byte key.
bool add_digit(PCHAR key, ULONG field, char digit) {
    ULONG n = static_cast<ULONG>(strnlen(key, 32));
    if (n < 4 || n > field) {
        return false;
    }
    if (n + 2 <= field) {
        key[n] = '-';
        key[n + 1] = digit;
    } else if (n + 1 == field) {
        key[n] = digit;
    } else {
        ULONG i = n - 1;
        while (i > 0 && key[i] == digit) --i;
        key[i] = digit;
    }
    return true;
}

}  // namespace

ULONG ZanBuildSerialKeys(PZAN_DEVICE_EXTENSION pExt) {
    PHALBOARD b = pExt->pBoard;
    memcpy(pExt->aszSerialKey[0], b->szSerialNo, 32);
    memset(pExt->aszSerialKey[1], 0, 32);
    for (const Chip& c : kChips) {
        if (!(b->flBoard & c.flag)) {
            continue;
        }
        memcpy(pExt->aszSerialKey[1], b->szSerialNo, 32);
        if (!add_digit(pExt->aszSerialKey[0], c.field, c.digit) ||
            !add_digit(pExt->aszSerialKey[1], c.field, c.second_digit)) {
            return kErrorSerialKey;
        }
        // The key's last byte counts the chip, stepping over the characters between '9' and 'A'.
        CHAR& last = pExt->aszSerialKey[0][31];
        UCHAR v = static_cast<UCHAR>(last);
        UCHAR raised = static_cast<UCHAR>(v + c.number);
        if (v <= '9' && raised > '9') {
            raised = static_cast<UCHAR>(raised + ('A' - '9' - 1));
        }
        last = static_cast<CHAR>(raised);
        break;
    }
    return 0;
}
