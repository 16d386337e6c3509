// Per-thread error code of the BASS_* API: every entry point sets it.
#pragma once

#include "bass.h"

namespace tw {

void set_error(int code);
int last_error();

// Sets the error code and answers `result`, for one-line failure returns.
template <class T>
inline T fail(int code, T result) {
    set_error(code);
    return result;
}

inline BOOL fail(int code) { return fail<BOOL>(code, FALSE); }

inline BOOL succeed() {
    set_error(BASS_OK);
    return TRUE;
}

template <class T>
inline T succeed(T result) {
    set_error(BASS_OK);
    return result;
}

}  // namespace tw
