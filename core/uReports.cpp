#include "core/uReports.h"
