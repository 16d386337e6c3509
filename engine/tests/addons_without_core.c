/* A program linking the four add-ons but not the core: it starts even when
 * libbass.so is nowhere to be found (run from a folder without it), and the
 * add-ons' calls fail quietly instead of crashing. Exit status 0 on success. */
#include <dlfcn.h>
#include <stdio.h>

#include "bass_addons.h"

int main(void) {
    int failures = 0;
    if (BASS_FX_TempoCreate(1, 0) != 0) ++failures;
    if (BASS_FX_TempoSet(1, 10, 0, 0)) ++failures;
    if (BASS_FX_DSP_Set(1, BASS_FX_DSPFX_ECHO, 1)) ++failures;
    if (BASS_CD_StreamCreateFile("/dev/null/Track01.cda", 0) != 0) ++failures;
    if (BASS_WMA_StreamCreateFileAuth(0, "a.wma", 0, 0, 0, "", "") != 0) ++failures;
    if (BASS_AC3_StreamCreateFile(0, "a.ac3", 0, 0, 0) != 0) ++failures;
    if (dlopen("libbass.so", RTLD_NOW | RTLD_NOLOAD)) {
        fprintf(stderr, "an add-on loaded the core\n");
        ++failures;
    }
    if (failures) fprintf(stderr, "%d add-on calls did not fail\n", failures);
    return failures != 0;
}
