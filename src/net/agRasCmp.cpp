#include "net/agRasCmp.h"

namespace qv {

// Until the providers arrive: no dial-up service, an empty phone book.
class TRasProvider {
public:
    virtual ~TRasProvider() = default;
};

ERASError::ERASError(std::uint32_t code, std::string message)
    : Exception(std::move(message)), ErrorCode(code) {}

TagRas::TagRas() : TagRas(nullptr) {}
TagRas::TagRas(std::unique_ptr<TRasProvider> provider) : provider_(std::move(provider)) {
    counter_.TimeOut = 120;
    GetEntries();
}
TagRas::~TagRas() = default;

int TagRas::TimeOut() const {
    return counter_.TimeOut;
}
void TagRas::SetTimeOut(int seconds) {
    counter_.TimeOut = seconds;
}

void TagRas::SetService(const std::string& name) {
    if (name.empty() || !RasAvailable()) service_.clear();
}

const TStringList& TagRas::GetEntries() {
    entries_.Clear();
    return entries_;
}

bool TagRas::FindConnection() {
    return false;
}

void TagRas::Dial() {
    if (service_.empty()) {
        isConnected_ = true;
        dialedHere_ = false;
    }
}

void TagRas::HangUp() {
    isConnected_ = false;
}

void TagRas::Abort() {
    HangUp();
    stopRequested_ = true;
}

} // namespace qv
