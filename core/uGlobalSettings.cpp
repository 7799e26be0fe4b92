#include "core/uGlobalSettings.h"
