#include "core/uCustomActions.h"
