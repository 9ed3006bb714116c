// Everything the port-class driver offers an audio adapter driver.
#pragma once

#include "portcls/dma.h"
#include "portcls/dmus.h"
#include "portcls/ks.h"
#include "portcls/ksaudio.h"
#include "portcls/ports.h"
#include "portcls/power.h"
#include "portcls/registry.h"
#include "portcls/resources.h"
#include "portcls/unknown.h"
#include "portcls/wmilib.h"
