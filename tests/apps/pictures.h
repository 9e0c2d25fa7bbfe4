// Pictures shared by the program tests: '#' is ink, '.' is paper.
#pragma once

// Three specks (blobs no larger than 2 x 2: the square, the single pixel, the
// corner pixel at the lower left) and two larger shapes that stay.
constexpr int kSpecksWidth = 12;
constexpr int kSpecksHeight = 7;
constexpr int kSpecksRemoved = 3;
constexpr const char* kSpecksBefore[kSpecksHeight] = {
    "..........#.",
    ".##.......#.",
    ".##.......#.",
    "..........#.",
    "....#.....#.",
    ".........##.",
    "#..######...",
};
constexpr const char* kSpecksAfter[kSpecksHeight] = {
    "..........#.",
    "..........#.",
    "..........#.",
    "..........#.",
    "..........#.",
    ".........##.",
    "...######...",
};
