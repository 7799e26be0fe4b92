#include "core/uOverview.h"
