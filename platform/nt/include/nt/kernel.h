// Everything the kernel executive and HAL offer a kernel-mode deliverable.
#pragma once

#include "nt/cpu.h"
#include "nt/debug.h"
#include "nt/guard.h"
#include "nt/hal.h"
#include "nt/io.h"
#include "nt/iodevice.h"
#include "nt/irql.h"
#include "nt/mm.h"
#include "nt/pool.h"
#include "nt/registry.h"
#include "nt/rtl.h"
#include "nt/status.h"
#include "nt/sync.h"
#include "nt/time.h"
#include "nt/types.h"
