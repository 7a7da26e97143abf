#pragma once
#include "core/crops/crop_geometry.h"
