/*
 * Keeps the last error code per thread, starting at BASS_OK.
 */
#include "error.h"

namespace tw {

namespace {
thread_local int tls_error = BASS_OK;
}

void set_error(int code) { tls_error = code; }
int last_error() { return tls_error; }

}  // namespace tw
