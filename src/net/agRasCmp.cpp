/*
 * Dials a connection through a TRasProvider and tracks it. SetService checks a name against a
 * freshly read phone book. Dial either adopts a connection that is already up or dials and then
 * waits for it. HangUp drops only a line that this object dialled. The wait polls the provider in
 * short slices, servicing the screen between them, and Notify turns each event into a status
 * callback and state change. The failing paths drop the line before the error leaves as ERASError,
 * ETimedOutError or ECanceledError.
 */
#include "net/agRasCmp.h"

#include "base/Seams.h"
#include "base/Secrets.h"
#include "net/RasProvider.h"

#include <algorithm>

namespace qv {

namespace {

// How long one step of the dial wait may block before the screen is serviced again.
constexpr int kSliceMs = 20;

} // namespace

ERASError::ERASError(std::uint32_t code, std::string message)
    : Exception(std::move(message)), ErrorCode(code) {}

TagRas::TagRas() : TagRas(MakeRasProvider()) {}

// The default wait is 120 seconds. The phone book is read at once so that RasAvailable answers
// correctly before any other call.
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

// Several dial states share one text, e.g. all three device states read as dialing; any state not
// listed gets an empty string.
std::string TagRas::StatusText(int state) {
    switch (state) {
    case rsOpenPort:
        return "Initializing...";
    case rsConnectDevice:
    case rsDeviceConnected:
    case rsAllDevicesConnected:
        return "Dialing...";
    case rsAuthenticate:
    case rsStartAuthentication:
        return "Verifying user name and password";
    case rsAuthenticated:
        return "User name and password verified";
    case rsLogonNetwork:
        return "Logging on to Network";
    case rsConnected:
        return "Successfully connected";
    default:
        return {};
    }
}

// An empty name always succeeds and means nothing is dialled. A non-empty one is refused while
// connected, and otherwise checked against the phone book as read now. Failures are shown in a
// box, never thrown.
void TagRas::SetService(const std::string& name) {
    if (name.empty()) {
        service_.clear();
        return;
    }
    if (!RasAvailable()) {
        ShowBox("TagRas component was unable to detect\rRAS on your system.", "Error", 2);
        return;
    }
    if (isConnected_) {
        ShowBox("This property can be set only before\restablishing the connection", "Error", 2);
        return;
    }
    GetEntries();
    if (std::find(entries_.begin(), entries_.end(), name) == entries_.end()) {
        ShowBox("Invalid service name", "Error", 2);
        service_.clear();
        return;
    }
    service_ = name;
}

// Rebuilds the list on each call. On a provider error the list stays empty and the code is kept in
// LastError, which also makes RasAvailable false.
const TStringList& TagRas::GetEntries() {
    entries_.Clear();
    if (!provider_) return entries_;
    std::vector<std::string> names;
    lastError_ = provider_->EnumEntries(names);
    if (lastError_ == reNone)
        for (auto& name : names) entries_.Add(std::move(name));
    return entries_;
}

// The first choice is a connection of Service other than the one held in handle_. Without
// ForceService, any connection for which the provider reports an address is adopted. A provider
// error throws ERASError.
bool TagRas::FindConnection() {
    if (!provider_) return false;
    std::vector<TRasConnection> connections;
    if (const auto code = provider_->EnumConnections(connections)) RaiseRasError(code);
    for (const auto& c : connections) {
        if (c.entry == service_ && c.handle != handle_) {
            handle_ = c.handle;
            return true;
        }
    }
    if (ForceService) return false;
    for (const auto& c : connections) {
        std::string address;
        if (const auto code = provider_->GetIpAddress(c.handle, address)) RaiseRasError(code);
        if (!address.empty()) {
            handle_ = c.handle;
            return true;
        }
    }
    return false;
}

void TagRas::Dial() {
    // No service, or a connection already up, counts as connected without dialling; dialedHere_
    // false makes HangUp leave that line alone.
    if (service_.empty() || FindConnection()) {
        isConnected_ = true;
        dialedHere_ = false;
        return;
    }
    if (!provider_) return;

    dialedHere_ = true;
    handle_.clear();
    isConnected_ = false;
    stopRequested_ = false;
    // Clears a time-out left over from an earlier wait before the new dial starts.
    counter_.ClearTimedOut();

    lastError_ = provider_->Dial(service_, Password, RemovePassword, handle_);
    Wipe(Password); // handed over; asked for again for another dial
    if (lastError_ == reNone) WaitForConnection();
    // The code is copied out and the line is dropped first, so the caller never receives the error
    // with the line still up.
    if (lastError_ != reNone) {
        const auto code = lastError_;
        HangUp();
        RaiseRasError(code);
    }
}

// Loops until the line is connected, an error event arrives, Abort is called or the time runs out.
// Each round services the screen, then polls for at most kSliceMs or the time left, e.g. 7 ms left
// gives a 7 ms poll. handle_ is taken from the provider once it knows it.
void TagRas::WaitForConnection() {
    try {
        counter_.Start();
        while (!isConnected_ && lastError_ == reNone && !stopRequested_ && !counter_.TimedOut()) {
            ProcessMessages();
            if (stopRequested_) break;
            const int slice = std::min(kSliceMs, counter_.RemainingMs());
            for (const auto& event : provider_->Poll(slice)) Notify(event);
            if (handle_.empty()) handle_ = provider_->Handle();
        }
        counter_.Stop();
    } catch (...) {
        // Whatever broke the wait, the line must not stay up behind it.
        counter_.Stop();
        // When stopRequested_ is set, Abort has already hung up.
        if (!stopRequested_) HangUp();
        throw;
    }
    // An error event returns to Dial, which hangs up and raises it.
    if (lastError_ != reNone) return;
    if (stopRequested_) throw ECanceledError("Operation has been canceled");
    if (!isConnected_) {
        // A dial left running past its time would keep the line busy (and billed).
        HangUp();
        throw ETimedOutError("Operation timed out");
    }
}

void TagRas::Notify(const TRasEvent& event) {
    if (OnStatusChange) OnStatusChange(this, StatusText(event.state));
    // Once connected it stays connected; a later event's state cannot unset it.
    if (!isConnected_) isConnected_ = event.state == rsConnected;
    if (event.error != reNone) {
        lastError_ = event.error;
        // An error after the connection is up throws at once. Before that it is only recorded,
        // which ends the wait.
        if (isConnected_) RaiseRasError(event.error);
    }
}

void TagRas::RaiseRasError(std::uint32_t code) {
    if (!provider_) throw ERASError(code, {});
    std::string text = provider_->ErrorText(code);
    // Gives a readable message even when the provider has no text for the code, e.g. code 5 yields
    // "RAS error no 5".
    if (text.empty()) text = "RAS error no " + std::to_string(code);
    throw ERASError(code, std::move(text));
}

void TagRas::HangUp() {
    if (!provider_) return;
    // Only a line this object dialled is hung up, and only then does OnDisconnected fire; an
    // adopted connection is just forgotten.
    if (RasAvailable() && dialedHere_) {
        provider_->HangUp(handle_);
        dialedHere_ = false;
        if (OnDisconnected) OnDisconnected(this);
    }
    isConnected_ = false;
    handle_.clear();
}

// Hangs up first; the flag then ends a running wait, which throws ECanceledError.
void TagRas::Abort() {
    HangUp();
    stopRequested_ = true;
}

} // namespace qv
