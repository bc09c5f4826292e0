#pragma once

#include <vector>

// The contact grid drawing pages in Hindi against the same pages in English: a window of the
// program's grid, twenty rows a page, each page with texts it has not drawn before (street numbers
// run on), in each language's interface font as the program chooses it. Each round draws
// kGridPages pages in English and as many in Hindi (which goes first alternates) and gives the
// median time of a page in each.
struct GridTextRound {
    double englishMilliseconds = 0, hindiMilliseconds = 0;
};

constexpr int kGridPages = 60;

// Needs the display open. False when the window could not be shown.
bool MeasureGridTexts(int rounds, std::vector<GridTextRound>& measured);
