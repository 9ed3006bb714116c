// The list of what the host program writes: each deliverable's folder and every file in it with a
// line on what it is. --list prints it; a run leaves it as README.txt beside the folders.
#pragma once

#include <ostream>
#include <vector>

#include "scenario.h"

namespace drvhost {

void write_listing(std::ostream& out, const std::vector<Scenario>& scenarios);

}  // namespace drvhost
