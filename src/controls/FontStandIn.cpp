/*
 * Binds a few fontconfig functions at run time from a copy the process has already loaded, and
 * asks fontconfig which installed face it would put in place of a family. Fontconfig() builds the
 * bindings once, on the first call of any public function here, and its ok flag holds only when
 * every symbol was found; without it, each public function returns at once, FontStandIn with an
 * empty string.
 */
#include "controls/FontStandIn.h"

#include <dlfcn.h>

namespace qv {

namespace {

// The few entries of fontconfig that matching needs, bound in the copy Qt has loaded.
struct TFontconfig {
    using Pattern = void;
    Pattern* (*patternCreate)();
    int (*patternAddString)(Pattern*, const char*, const unsigned char*);
    int (*configSubstitute)(void*, Pattern*, int);
    void (*defaultSubstitute)(Pattern*);
    Pattern* (*fontMatch)(void*, Pattern*, int*);
    int (*patternGetString)(const Pattern*, const char*, int, unsigned char**);
    void (*patternDestroy)(Pattern*);
    int (*init)();
    bool ok = false;

    TFontconfig() {
        // RTLD_NOLOAD yields a handle only to a library already in the process, so nothing here
        // loads fontconfig itself.
        void* h = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (!h) return;
        const auto bind = [h](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        // The chain stops at the first missing symbol, leaving ok false; every public function
        // checks ok before calling any pointer.
        ok = bind(patternCreate, "FcPatternCreate") && bind(patternAddString, "FcPatternAddString") &&
             bind(configSubstitute, "FcConfigSubstitute") && bind(defaultSubstitute, "FcDefaultSubstitute") &&
             bind(fontMatch, "FcFontMatch") && bind(patternGetString, "FcPatternGetString") &&
             bind(patternDestroy, "FcPatternDestroy") && bind(init, "FcInit");
    }
};

const TFontconfig& Fontconfig() {
    // A function-local static is built once even when threads race to call it first, which lets
    // LoadFontconfig run off the main thread.
    static const TFontconfig fc;
    return fc;
}

constexpr int kMatchPattern = 0; // FcMatchPattern
constexpr int kResultMatch = 0;  // FcResultMatch

} // namespace

bool HasFontconfig() {
    return Fontconfig().ok;
}

void LoadFontconfig() {
    if (Fontconfig().ok) Fontconfig().init();
}

QString FontStandIn(const QString& family) {
    const TFontconfig& fc = Fontconfig();
    if (!fc.ok || family.isEmpty()) return {};
    const QByteArray name = family.toUtf8();
    TFontconfig::Pattern* pattern = fc.patternCreate();
    if (!pattern) return {};
    QString found;
    fc.patternAddString(pattern, "family", reinterpret_cast<const unsigned char*>(name.constData()));
    fc.configSubstitute(nullptr, pattern, kMatchPattern);
    fc.defaultSubstitute(pattern);
    int result = -1;
    if (TFontconfig::Pattern* match = fc.fontMatch(nullptr, pattern, &result)) {
        // A face may go by several names ("Lato" and "Lato Light"): the one asked for among
        // them is the face itself, which its first name would replace by the regular one.
        unsigned char* matched = nullptr;
        // Names are read by index until fontconfig reports no more. "Arial" matched by a face
        // named only "Liberation Sans" yields that name; "Lato Light" matched by "Lato", "Lato
        // Light" keeps "Lato" at index 0, then clears it at index 1, so the face counts as
        // installed.
        for (int i = 0; fc.patternGetString(match, "family", i, &matched) == kResultMatch && matched; ++i) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(matched));
            if (name.compare(family, Qt::CaseInsensitive) == 0) {
                found.clear();
                break;
            }
            if (i == 0) found = name;
        }
        fc.patternDestroy(match);
    }
    fc.patternDestroy(pattern);
    return found;
}

} // namespace qv
