#include "core/EditActions.h"
