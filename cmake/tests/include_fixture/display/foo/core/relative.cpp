#include "pdev.h"
