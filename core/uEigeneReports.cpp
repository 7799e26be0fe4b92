#include "core/uEigeneReports.h"
