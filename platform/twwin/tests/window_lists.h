// The layer's windows as tests and benchmarks list them.
#pragma once

#include <set>
#include <vector>

#include "twwin_host.h"

// Every window of the process, children too.
inline std::set<HWND> all_windows() {
    std::set<HWND> windows;
    twEnumAllWindows(
        [](HWND hwnd, LPARAM set) {
            reinterpret_cast<std::set<HWND> *>(set)->insert(hwnd);
            return 1;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The top-level windows, oldest first.
inline std::vector<HWND> top_level_windows() {
    std::vector<HWND> windows;
    twEnumWindows(
        [](HWND hwnd, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(hwnd);
            return 1;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}
