#pragma once
#include <QString>

// The remaining time of a long operation as the footer shows it: rounded to steps that grow
// with the time left and shrink as the operation advances, so that the estimate neither jumps
// by seconds while it is still unreliable nor hides the last minute.

// elapsed and total in days (total = elapsed + estimated remaining); the remaining time
// rounded, in days.
double RoundRemainingTime(double elapsed, double total);

// The estimated remaining time (days) after elapsed days with done of maximum steps finished;
// 0 while nothing is done.
double EstimateRemainingTime(double elapsed, int done, int maximum);

// The footer's text after the bar for elapsed days with done of maximum steps finished: the
// "calculating" text until more than two steps are done, then the elapsed and the rounded
// remaining time; ampersands doubled for a label.
QString TimeStatsText(double elapsed, int done, int maximum);
