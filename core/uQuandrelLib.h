#pragma once

// x × 100 to the nearest integer, ties to even, ÷ 100.
double RoundTo2(double x);
