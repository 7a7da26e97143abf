#pragma once
#include "core/base/upward.h"
