// The overlay's colour controls: the family's shared adjustments and this chip's conversion step.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/colorctl.h"

VOID vOVSetupColorConversion(PDEV* ppdev);
