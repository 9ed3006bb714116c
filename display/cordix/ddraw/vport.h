// cordix's video ports: the shared capture channels run on the PDEV's register window.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/vport.h"

// Makes the ports' record when the miniport says the capture hardware is there.
BOOL bInitVideoPorts(PDEV* ppdev);
VPORTDEVICE* pvpOf(PDEV* ppdev);
