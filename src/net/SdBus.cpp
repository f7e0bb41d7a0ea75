#include "net/SdBus.h"

#include <dlfcn.h>

namespace qv {

namespace {

const TSdBus* Load() {
    // Kept loaded for the rest of the run: the providers hold bus objects of it.
    void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static TSdBus api;
    bool complete = true;
#define QV_SDBUS_LOOKUP(name)                                                                                \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));                                   \
    complete = complete && api.name;
    QV_SDBUS_FUNCTIONS(QV_SDBUS_LOOKUP)
#undef QV_SDBUS_LOOKUP
    api.sd_bus_message_sensitive =
        reinterpret_cast<decltype(api.sd_bus_message_sensitive)>(dlsym(handle, "sd_bus_message_sensitive"));
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    return &api;
}

} // namespace

const TSdBus* SdBus() {
    static const TSdBus* api = Load();
    return api;
}

} // namespace qv
