/*
 * Supplies the fixed English texts for the dial-up error numbers and picks which provider backs
 * dial-up. The pick follows QUORVEL_DIALUP when it names a service. Otherwise NetworkManager is
 * tried first and pppd second, so a machine with neither gets a null provider.
 */
#include "net/RasProvider.h"

#include <cstdlib>
#include <string_view>

namespace qv {

// Numbers with no case here, reNone among them, give an empty text, and a provider's ErrorText
// passes that on unchanged.
std::string RasErrorText(std::uint32_t code) {
    switch (code) {
    case reEntryNotFound:
        return "The phone-book entry for this connection could not be found.";
    case reRemoteHungUp:
        return "The connection was closed by the remote computer.";
    case reUserEnded:
        return "The connection was ended on this computer.";
    case reDeviceUnavailable:
        return "The modem or other connecting device is already in use or is not configured properly.";
    case reDeviceError:
        return "The modem or other connecting device reported an error.";
    case reLineBusy:
        return "The line is busy.";
    case reNoAnswer:
        return "The remote computer did not respond.";
    case reNoDialTone:
        return "There is no dial tone.";
    case reAuthFailed:
        return "Access was denied because the user name or password is not valid.";
    case reDeviceFailed:
        return "The modem or other connecting device has failed.";
    case reServiceReported:
        return "The dial-up service reported an error.";
    case reNeedsPassword:
        return "The connection needs a user name or password, and none was given.";
    case reServiceUnavailable:
        return "The dial-up service is not available.";
    case reResponseTimeout:
        return "The connection timed out waiting for a response from the remote computer.";
    case reNoProtocols:
        return "No network protocols could be agreed with the remote computer.";
    case reNotAllowed:
        return "You are not allowed to use this connection.";
    default:
        return {};
    }
}

std::unique_ptr<TRasProvider> MakeRasProvider() {
    const char* choice = std::getenv("QUORVEL_DIALUP");
    // An unset variable reads as empty, and any value other than the three names falls through to
    // detection, just as an empty one does.
    const std::string_view pick = choice ? choice : "";
    if (pick == "none") return nullptr;
    if (pick == "networkmanager") return MakeNetworkManagerProvider();
    // A forced choice has no fallback: if the named service is missing, the result is null.
    if (pick == "pppd") return MakePppdProvider();
    if (auto nm = MakeNetworkManagerProvider()) return nm;
    return MakePppdProvider();
}

} // namespace qv
