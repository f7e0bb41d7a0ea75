// Carried in place of the Kerberos GSS-API library (libgssapi_krb5.so.2). libcups links it
// for printers that ask for Kerberos sign-on, which a desktop's printers do not; the real
// library and the Kerberos libraries under it would add half a megabyte to every product
// file. Every call answers that the mechanism is unavailable, so such a printer reports a
// failed sign-on and every other printer prints as before. Calls and values as RFC 2744.
#include <cstdint>

extern "C" {

using OM_uint32 = std::uint32_t;
constexpr OM_uint32 kComplete = 0;
constexpr OM_uint32 kFailure = 13u << 16; // GSS_S_FAILURE

__attribute__((visibility("default"))) void* GSS_C_NT_HOSTBASED_SERVICE = nullptr;

__attribute__((visibility("default"))) OM_uint32 gss_import_name(OM_uint32* minor, void*, void*,
                                                                 void** name) {
    if (minor) *minor = 0;
    if (name) *name = nullptr;
    return kFailure;
}

__attribute__((visibility("default"))) OM_uint32
gss_init_sec_context(OM_uint32* minor, void*, void** context, void*, void*, OM_uint32, OM_uint32, void*,
                     void*, void** actualMech, void* outputToken, OM_uint32* retFlags, OM_uint32* timeRec) {
    if (minor) *minor = 0;
    if (actualMech) *actualMech = nullptr;
    if (retFlags) *retFlags = 0;
    if (timeRec) *timeRec = 0;
    if (outputToken) { // gss_buffer_desc: length, then value
        auto* buffer = static_cast<std::uint64_t*>(outputToken);
        buffer[0] = 0;
        buffer[1] = 0;
    }
    (void)context;
    return kFailure;
}

__attribute__((visibility("default"))) OM_uint32 gss_release_buffer(OM_uint32* minor, void*) {
    if (minor) *minor = 0;
    return kComplete;
}

__attribute__((visibility("default"))) OM_uint32 gss_release_name(OM_uint32* minor, void** name) {
    if (minor) *minor = 0;
    if (name) *name = nullptr;
    return kComplete;
}

__attribute__((visibility("default"))) OM_uint32 gss_delete_sec_context(OM_uint32* minor, void** context,
                                                                        void*) {
    if (minor) *minor = 0;
    if (context) *context = nullptr;
    return kComplete;
}

} // extern "C"
