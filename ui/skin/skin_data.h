// Skins: a Qt style sheet with its images, applied to the whole program
// (every window re-skins at once). The built-in skin "orion" (Quillmere
// Aqua) is compiled in; skin files (*.skn) are zip archives holding a
// "skin.qss" and the images it names with url(...).
//
// A skin file comes from anywhere, so it is read defensively: at most 512
// entries, 8 MB an entry and 32 MB in all, counted while reading (declared
// sizes may lie); plain names only (no absolute paths, "..", backslashes,
// links or names differing only in case); images checked by their header
// (at most 4096 pixels a side) before decoding, then re-encoded into a
// private folder. A rejected skin leaves the current one in place.
//
// Its style sheet is checked as Qt will read it. Qt decodes CSS escapes and
// skips comments before it looks at a name, so a sheet holding a backslash
// is rejected and each comment becomes a space. Then each qproperty-*
// declaration (in any case) is cut out, and each "url(" (in any case) must
// begin a well-formed url() naming an image of the skin, which is pointed at
// our copy, or the skin is rejected. The checked text is what is applied.
#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

struct SkinLoadResult {
    bool ok = false;
    QString reason;  // why a skin was rejected, for the user
};

class SkinData {
public:
    SkinData();
    ~SkinData();

    // The built-in skin.
    void load_builtin();
    SkinLoadResult load_file(const QString &path);
    bool builtin() const { return builtin_; }
    // The style sheet in use, as applied.
    const QString &style_sheet() const { return style_sheet_; }

    static QString builtin_style_sheet();

private:
    void apply(const QString &style_sheet);
    std::unique_ptr<QTemporaryDir> images_;  // images of the loaded skin file
    QString style_sheet_;
    bool builtin_ = true;
};
