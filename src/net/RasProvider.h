// The binding of TagRas to one dial-up service: NetworkManager over D-Bus, pppd
// peers, or none. A provider speaks in the dial-up component's own terms: entry
// names, connection handles, dial states and error numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Dial states reported to TagRas, and the status texts they stand for.
enum TRasState : int {
    rsOpenPort = 0,
    rsPortOpened = 1,
    rsConnectDevice = 2,
    rsDeviceConnected = 3,
    rsAllDevicesConnected = 4,
    rsAuthenticate = 5,
    rsAuthenticated = 14,
    rsStartAuthentication = 19,
    rsLogonNetwork = 21,
    rsConnected = 8192,
};

// Error numbers of the providers; ERASError carries them with their texts.
enum TRasErrorCode : std::uint32_t {
    reNone = 0,
    reEntryNotFound = 623,
    reRemoteHungUp = 629,
    reUserEnded = 631,
    reDeviceUnavailable = 633,
    reDeviceError = 651,
    reLineBusy = 676,
    reNoAnswer = 678,
    reNoDialTone = 680,
    reAuthFailed = 691,
    reDeviceFailed = 692,
    reServiceReported = 699, // the service's own text follows
    reNeedsPassword = 703,
    reServiceUnavailable = 711,
    reResponseTimeout = 718,
    reNoProtocols = 720,
    reNotAllowed = 735,
};

// The fixed text of an error number; empty when there is none.
std::string RasErrorText(std::uint32_t code);

struct TRasConnection {
    std::string handle; // the provider's name for the live connection
    std::string entry;  // the phone-book entry it was made from (may be empty)
};

struct TRasEvent {
    int state = rsOpenPort;
    std::uint32_t error = reNone;
};

class TRasProvider {
public:
    virtual ~TRasProvider() = default;

    // Entry names in the system's order; 0 or an error number.
    virtual std::uint32_t EnumEntries(std::vector<std::string>& names) = 0;
    virtual std::uint32_t EnumConnections(std::vector<TRasConnection>& connections) = 0;
    // The IPv4 address of a live connection, empty when it has none.
    virtual std::uint32_t GetIpAddress(const std::string& handle, std::string& address) = 0;
    // Starts dialling the entry. The password is handed over only when the
    // system holds none for the entry, and never written to disk; where the
    // service itself would keep it, only when removePassword is false.
    virtual std::uint32_t Dial(const std::string& entry, const std::string& password, bool removePassword,
                               std::string& handle) = 0;
    // Waits up to timeoutMs for progress of the dial and returns it in order.
    virtual std::vector<TRasEvent> Poll(int timeoutMs) = 0;
    // The connection being dialled, once the service has named it.
    virtual std::string Handle() const = 0;
    // Hangs up a connection dialled by Dial, without waiting for the line to close.
    virtual std::uint32_t HangUp(const std::string& handle) = 0;
    // The text of an error number, or empty when the service has none.
    virtual std::string ErrorText(std::uint32_t code) { return RasErrorText(code); }
};

// The service present on this machine: NetworkManager when it runs, else pppd
// when it and its peers folder are present, else none. QUORVEL_DIALUP set to
// "networkmanager", "pppd" or "none" picks one.
std::unique_ptr<TRasProvider> MakeRasProvider();

// NetworkManager on the system bus, or on the bus at the given address; null
// when the D-Bus library, the bus or NetworkManager is missing.
std::unique_ptr<TRasProvider> MakeNetworkManagerProvider(const std::string& busAddress = {});

struct TPppdSettings {
    std::string program;  // the pppd to run; empty: "pppd" on PATH, then /usr/sbin and /sbin
    std::string peersDir; // empty: QUORVEL_PPP_PEERS, else /etc/ppp/peers
    std::string runDir;   // where pppd writes its run files; empty: QUORVEL_PPP_RUN, else /run
};

// pppd with its peers folder; null when pppd or the folder is missing.
std::unique_ptr<TRasProvider> MakePppdProvider(TPppdSettings settings = {});

} // namespace qv
