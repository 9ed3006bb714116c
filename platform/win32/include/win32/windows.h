// Everything the user-mode stand-in offers, in one include as programs of the platform expect.
#pragma once

#include "win32/base.h"
#include "win32/file.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/time.h"
#include "win32/verinfo.h"
