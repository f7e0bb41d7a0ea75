/*
 * Keeps the factory that NewPackage calls. With no factory set, NewPackage returns null, so
 * callers must check the result.
 */
#include "shell/ui/Package.h"

namespace qv {

namespace {

TPackageFactory& Factory() {
    static TPackageFactory factory;
    return factory;
}

} // namespace

void SetPackageFactory(TPackageFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<TPackage> NewPackage(const std::string& programFile) {
    if (Factory()) return Factory()(programFile);
    return nullptr;
}

} // namespace qv
