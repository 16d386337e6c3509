// The bookmark reader fed mutated files for a while: a loop over seeds (a bookmark as we write it and a few
// other compound files) with byte flips, compound-file numbers (sector chains' end and free marks, counts),
// inserts, cuts and splices, from a fixed seed so a failure comes back. Run under AddressSanitizer and UBSan by
// scripts/test.sh; whatever the bytes, the reader gives a place in range or a message.
//
//   dvd_bookmark_fuzz [SECONDS]   (default 60)
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "dvd_bookmark.h"

namespace {

// A compound file of the given streams; a name with a '/' puts its stream in a storage.
QByteArray compound(const std::vector<std::pair<QByteArray, QByteArray>> &streams) {
    GsfOutput *memory = gsf_output_memory_new();
    GsfOutfile *root = gsf_outfile_msole_new(memory);
    for (const auto &[name, bytes] : streams) {
        GsfOutfile *parent = root;
        QByteArray leaf = name;
        if (const int slash = name.indexOf('/'); slash > 0) {
            parent = GSF_OUTFILE(gsf_outfile_new_child(root, name.left(slash).constData(), TRUE));
            leaf = name.mid(slash + 1);
        }
        GsfOutput *child = gsf_outfile_new_child(parent, leaf.constData(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8 *>(bytes.constData()));
        gsf_output_close(child);
        g_object_unref(child);
        if (parent != root) {
            gsf_output_close(GSF_OUTPUT(parent));
            g_object_unref(parent);
        }
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    QByteArray file(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
                    gsf_output_size(memory));
    g_object_unref(memory);
    return file;
}

// The "BookMark" stream of a compound file.
QByteArray bookmark_stream(const QByteArray &file) {
    GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.constData()), file.size(), FALSE);
    GsfInfile *root = gsf_infile_msole_new(input, nullptr);
    GsfInput *stream = root ? gsf_infile_child_by_name(root, "BookMark") : nullptr;
    QByteArray bytes;
    if (stream) {
        bytes.resize(gsf_input_size(stream));
        if (!gsf_input_read(stream, bytes.size(), reinterpret_cast<guint8 *>(bytes.data()))) bytes.clear();
        g_object_unref(stream);
    }
    if (root) g_object_unref(root);
    g_object_unref(input);
    return bytes;
}

// Numbers that mean something in a compound file's header, sector tables and directory.
constexpr uint32_t kMeaningful[] = {0,          1,          2,          3,          8,          9,
                                    64,         109,        512,        4095,       4096,       0x7fffffff,
                                    0x80000000, 0xfffffffa, 0xfffffffc, 0xfffffffd, 0xfffffffe, 0xffffffff};

QByteArray mutate(QByteArray s, const std::vector<QByteArray> &seeds, std::mt19937 &random) {
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < steps; ++i) {
        // Half the changes land in the header and first sectors, where a few bytes steer the whole file.
        const qsizetype span = random() % 2 ? std::min<qsizetype>(s.size(), 1536) : s.size();
        const qsizetype at = span ? random() % span : 0;
        switch (random() % 7) {
        case 0:
            if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << (random() % 8)));
            break;
        case 1:
            if (at < s.size()) s[at] = static_cast<char>(random());
            break;
        case 2:
            if (s.size() >= 4) {
                char bytes[4];
                qToLittleEndian(kMeaningful[random() % std::size(kMeaningful)], bytes);
                s.replace((at / 4 * 4) % (s.size() - 3), 4, bytes, 4);
            }
            break;
        case 3:
            s.insert(at, QByteArray(1 + random() % 16, static_cast<char>(random())));
            break;
        case 4:
            if (at < s.size()) s.remove(at, random() % (s.size() - at + 1));
            break;
        case 5: {
            // A sector of this or another file copied over one of this file's sectors.
            const QByteArray &from = random() % 2 ? s : seeds[random() % seeds.size()];
            if (from.size() >= 512 && s.size() >= 512)
                s.replace(random() % (s.size() / 512) * 512, 512, from.mid(random() % (from.size() / 512) * 512, 512));
            break;
        }
        default: {
            const QByteArray &other = seeds[random() % seeds.size()];
            s = s.left(at) + other.mid(other.isEmpty() ? 0 : random() % other.size());
            break;
        }
        }
    }
    if (s.size() > 2 * video::kDvdBookmarkFileLimit) s.truncate(2 * video::kDvdBookmarkFileLimit);
    return s;
}

bool in_range(const video::DvdPlace &p) {
    return p.title >= 1 && p.title <= 99 && p.chapter >= 1 && p.chapter <= 999 && p.time_ms < 24u * 3600 * 1000 &&
           p.audio >= -1 && p.audio <= 7 && p.subpicture >= -1 && p.subpicture <= 31 && p.angle >= 1 && p.angle <= 9 &&
           p.disc_id.size() == 16;
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    gsf_init();
    // libgsf warns about each damaged file it sees: counted, not printed by the hundred thousand.
    long warnings = 0;
    g_log_set_default_handler(
        [](const gchar *, GLogLevelFlags, const gchar *, gpointer count) { ++*static_cast<long *>(count); }, &warnings);

    // The first seed is a bookmark as the program writes it.
    const video::DvdPlace place{12, 34, 567890, 2, 5, 3, QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")};
    QTemporaryDir dir;
    const QString path = dir.filePath("bookmark.bmk");
    const QString error = video::write_dvd_bookmark(path, place);
    QFile written(path);
    if (!error.isEmpty() || !written.open(QIODevice::ReadOnly)) {
        std::printf("no bookmark to start from: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray good = written.readAll();
    // Other seeds: the bookmark among more streams and storages, a stream long enough for the big sectors, one
    // short of a bookmark.
    const QByteArray stream = bookmark_stream(good);
    const std::vector<QByteArray> seeds = {
        good,
        compound({{"Other", QByteArray(60, 'x')}, {"Keep/BookMark", QByteArray(60, '\1')}, {"BookMark", stream}}),
        compound({{"BookMark", QByteArray(5000, '\x5a')}}),
        compound({{"BookMark", QByteArray(59, '\0')}, {"Second", QByteArray(4100, '\x7f')}}),
    };
    // The seeds that hold the bookmark read back before anything is mutated.
    for (const QByteArray &seed : {seeds[0], seeds[1]}) {
        const auto back = video::parse_dvd_bookmark(seed);
        if (!std::holds_alternative<video::DvdPlace>(back) || std::get<video::DvdPlace>(back) != place) {
            std::puts("a seed holding the bookmark does not read back");
            return 1;
        }
    }

    std::mt19937 random(20240611);
    std::map<QString, long> outcomes;
    long runs = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        for (int batch = 0; batch < 50; ++batch, ++runs) {
            const QByteArray input = mutate(seeds[random() % seeds.size()], seeds, random);
            const auto read = video::parse_dvd_bookmark(input);
            if (const auto *found = std::get_if<video::DvdPlace>(&read)) {
                if (!in_range(*found)) {
                    std::printf("a place out of range from input %ld\n", runs);
                    std::abort();
                }
                ++outcomes["a place"];
            } else {
                const QString &why = std::get<QString>(read);
                if (why.isEmpty()) {
                    std::printf("neither a place nor a message from input %ld\n", runs);
                    std::abort();
                }
                ++outcomes[why];
            }
        }
    }
    std::printf("%ld inputs, %ld warnings from libgsf\n", runs, warnings);
    for (const auto &[what, count] : outcomes) std::printf("%8ld  %s\n", count, qPrintable(what));
    return 0;
}
