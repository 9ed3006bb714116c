// The requests to the outside miniport, shared by the drivers of the family.
#pragma once

#include "sharedcore/miniport.h"
