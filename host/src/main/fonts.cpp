/*
 * Lists the family names of the installed fonts through fontconfig, giving each fontconfig object
 * to a unique_ptr with a deleter so that every return path frees it.
 */
#include "main/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace tavuro::main {
namespace {

// These deleters call fontconfig's own destroy functions, which is how each type must be freed.
struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

Error selection_failed(const char* reason) {
    return make_error(std::string("Font selection failed : ") + reason);
}

}  // namespace

Result<std::vector<std::string>> enumerate_fonts() {
    // Declared first so that it outlives the font set read from it.
    std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
    if (!config) return selection_failed("failed to access source");
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    // An empty pattern matches every font, and the object set limits each listed pattern to its
    // family.
    std::unique_ptr<FcFontSet, FontSetFree> fonts(
        pattern && objects ? FcFontList(config.get(), pattern.get(), objects.get()) : nullptr);
    if (!fonts) return selection_failed("failed to access source");
    std::vector<std::string> names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // Only the first family name of each font is taken; fonts without one are skipped. The
        // text belongs to the pattern, so it is copied before the set is freed.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
            names.emplace_back(reinterpret_cast<const char*>(family));
        }
    }
    if (names.empty()) return selection_failed("no font found");
    return names;
}

}  // namespace tavuro::main
