#pragma once
// Rounding to whole numbers: halves go to the even neighbour, the rule for
// every value the program rounds unless stated otherwise.
#include <climits>
#include <cmath>

namespace bc {

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Independent of the floating-point rounding mode. Non-finite values pass
// through unchanged.
inline double round_half_even(double x) {
    if (!std::isfinite(x)) return x;
    const double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

// round_half_even as an int, clamped to the int range; NaN gives 0.
inline int round_half_even_int(double x) {
    if (std::isnan(x)) return 0;
    const double r = round_half_even(x);
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

}  // namespace bc
