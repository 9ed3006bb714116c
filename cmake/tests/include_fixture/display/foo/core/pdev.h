#pragma once
#include "kernel/api.h"
