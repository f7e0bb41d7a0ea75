#include "base/Secrets.h"

#include <string.h>
#include <sys/prctl.h>

namespace qv {

void Wipe(std::string& secret) {
    // The whole buffer: a text that shrank leaves its old tail behind its end.
    ::explicit_bzero(secret.data(), secret.capacity());
    secret.clear();
}

void KeepOutOfCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace qv
