// A codec class of the kind that drives a secondary audio codec, for the aggregate's tests. It is
// built without run-time type information, like the driver classes it derives from.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "portcls/portcls.h"

namespace ambrel_test {

struct SecondaryKnobs {
    bool accept_slots = true;
    NTSTATUS spdif_query = STATUS_SUCCESS;
    std::vector<ULONG> slot_configs;
    std::map<std::string, int> created;
};
extern SecondaryKnobs g_second;

// Makes the codec: described like the generic class, but kept as an audio codec at either offset,
// taking slot configurations as g_second says.
NTSTATUS CreateSecondary(PUNKNOWN* unknown);

}  // namespace ambrel_test
