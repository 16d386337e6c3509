// Packs a skin file: a zip archive of the given files, each under its own
// name (no folders), e.g. skin.qss and the images it names.
//
//   tonewell-skinpack OUTPUT.skn FILE...
#include <zip.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tonewell-skinpack OUTPUT.skn FILE...\n");
        return 2;
    }
    int error = 0;
    zip_t *zip = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string name = path.substr(path.find_last_of('/') + 1);
        zip_source_t *source = zip_source_file(zip, argv[i], 0, 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            std::fprintf(stderr, "cannot add %s: %s\n", argv[i], zip_strerror(zip));
            zip_discard(zip);
            return 1;
        }
    }
    if (zip_close(zip) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
