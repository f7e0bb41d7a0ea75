#include "base/Exception.h"

#include <cstring>

namespace qv {

std::string SysErrorMessage(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("Error ") + std::to_string(err);
}

} // namespace qv
