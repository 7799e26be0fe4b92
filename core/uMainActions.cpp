#include "core/uMain.h"
