#include "core/uQuandrelLib.h"

#include <cfenv>
#include <cmath>

double RoundTo2(double x) {
    // nearbyint follows the current rounding mode, which is ties-to-even unless changed.
    return std::nearbyint(x * 100.0) / 100.0;
}
