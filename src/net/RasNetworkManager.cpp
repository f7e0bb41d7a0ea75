// The dial-up service of a Linux desktop: NetworkManager over the system bus.
// Its phone book is the connections that dial or tunnel; a dial activates one
// and follows its state signals. A password is handed over by a secret agent
// that answers NetworkManager alone, for the connection being dialled alone,
// and only while it is being dialled; it is never stored.
#include "net/RasProvider.h"
#include "net/SdBus.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace qv {

namespace {

// Used both as the bus name every call is sent to and as the interface of the manager object at
// kNmPath, which carries ActivateConnection, DeactivateConnection and the ActiveConnections
// property.
constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionIface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kVpnIface = "org.freedesktop.NetworkManager.VPN.Connection";
constexpr const char* kDeviceIface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kIp4Iface = "org.freedesktop.NetworkManager.IP4Config";
constexpr const char* kAgentManagerPath = "/org/freedesktop/NetworkManager/AgentManager";
constexpr const char* kAgentManagerIface = "org.freedesktop.NetworkManager.AgentManager";
constexpr const char* kAgentPath = "/org/freedesktop/NetworkManager/SecretAgent";
constexpr const char* kAgentIface = "org.freedesktop.NetworkManager.SecretAgent";
// The identifier Dial registers the secret agent under and that Register is sent with; the agent
// object itself lives at kAgentPath.
constexpr const char* kAgentId = "quorvel.dialup";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";

// Each call to the service is bounded; the service answers in milliseconds.
constexpr std::uint64_t kCallUsec = 5'000'000;
// But it answers an activation only once the system has authorised it, which may
// wait for the user at a password prompt: a call given up meanwhile would leave the
// connection to come up later, unseen and never hung up. The dial's own time-out
// bounds that wait.
constexpr std::uint64_t kActivateUsec = UINT64_MAX;
// The phone book is read when the order screens are made: a service that stalls must not stall them long.
constexpr auto kListBudget = std::chrono::seconds(5);
// How long a hang-up waits for an activation still being answered.
constexpr auto kHangUpWait = std::chrono::seconds(3);
// Signals carry the states; a periodic read catches any that were missed.
constexpr auto kStateCheck = std::chrono::seconds(1);

// States of an active connection as its State property and StateChanged signal give them;
// EnumConnections keeps only kAcActivated, and ActiveState treats both of the last two as the end
// of the dial.
constexpr std::uint32_t kAcActivating = 1, kAcActivated = 2, kAcDeactivating = 3, kAcDeactivated = 4;
// A bit of the GetSecrets request flags; AnswerSecrets refuses whenever it is set, so a password
// the service has just refused is not handed over a second time.
constexpr std::uint32_t kSecretsRequestNew = 0x2;
// Bits of a "password-flags" value; AnswerSecrets hands a password over without the caller's leave
// only when at least one of them is set.
constexpr std::uint32_t kSecretAgentOwned = 0x1, kSecretNotSaved = 0x2;

// The kinds of connection that dial or tunnel; "bluetooth" counts only for dial-up networking.
bool IsDialKind(std::string_view type, std::string_view bluetoothType) {
    // Matched exactly and with case, so "vpn" counts and "VPN" does not.
    static constexpr std::array<std::string_view, 6> kinds{"gsm",  "cdma", "pppoe",
                                                           "adsl", "vpn",  "wireguard"};
    if (std::find(kinds.begin(), kinds.end(), type) != kinds.end()) return true;
    // A Bluetooth connection counts only with its bluetooth type "dun"; any other bluetooth type,
    // or a missing one (empty), leaves it out.
    return type == "bluetooth" && bluetoothType == "dun";
}

// Turns the reason number that comes with an active connection's state change into the program's
// error code. Several reasons share one code, and any number not listed falls to reDeviceError,
// which ActiveState turns into reRemoteHungUp once the connection had been up.
std::uint32_t ActiveReasonError(std::uint32_t reason) {
    switch (reason) {
    case 2:
        return reUserEnded;
    case 3:
        return reRemoteHungUp;
    case 4:
    case 7:
    case 8:
        return reServiceUnavailable;
    case 5:
        return reNoProtocols;
    case 6:
        return reNoAnswer;
    case 9:
        return reNeedsPassword;
    case 10:
        return reAuthFailed;
    case 11:
        return reEntryNotFound;
    case 12:
    case 13:
    case 14:
        return reDeviceUnavailable;
    default:
        return reDeviceError;
    }
}

// The device's reason is the finer one; 0 when it says nothing the connection's reason does not.
std::uint32_t DeviceReasonError(std::uint32_t reason) {
    // Any number not listed gives reNone, which makes ActiveState fall back to the connection's or
    // the VPN's reason.
    switch (reason) {
    case 5:
    case 6:
    case 15:
    case 16:
    case 17:
        return reNoProtocols;
    case 7:
        return reNeedsPassword;
    case 12:
    case 36:
    case 43:
    case 45:
    case 46:
    case 47:
    case 48:
        return reDeviceUnavailable;
    case 13:
        return reRemoteHungUp;
    case 23:
        return reLineBusy;
    case 24:
        return reNoDialTone;
    case 25:
    case 26:
    case 30:
    case 32:
    case 33:
        return reNoAnswer;
    case 27:
    case 28:
    case 44:
        return reDeviceFailed;
    case 31:
        return reNotAllowed;
    case 34:
        return reAuthFailed;
    default:
        return reNone;
    }
}

// Chooses the code by the error name's last component, so the same suffix matches under any
// interface prefix: "org.freedesktop.NetworkManager.PermissionDenied" gives reNotAllowed. An empty
// name matches nothing and ends as reServiceReported, whose text the callers keep for ErrorText.
std::uint32_t CallError(const std::string& name) {
    auto endsWith = [&](std::string_view tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".UnknownConnection")) return reEntryNotFound;
    if (endsWith(".ConnectionNotAvailable") || endsWith(".UnknownDevice")) return reDeviceUnavailable;
    if (endsWith(".PermissionDenied") || endsWith(".AccessDenied") || endsWith(".NotAuthorized"))
        return reNotAllowed;
    // Checked after the suffixes, so "org.freedesktop.DBus.Error.AccessDenied" still gives
    // reNotAllowed; every other generic bus error, such as a time-out, counts as the service being
    // unavailable.
    if (name.starts_with("org.freedesktop.DBus.Error.")) return reServiceUnavailable;
    return reServiceReported;
}

// Follows one dial at a time. Dial resets the previous dial's state, finds the entry, subscribes
// to the state signals, may register the secret agent, and starts the activation without waiting;
// Poll then processes the bus, and the callbacks turn replies and signals into events_, which Poll
// hands back. HangUp and StopFollowing end the following.
class TNmProvider final : public TRasProvider {
public:
    // Takes over the bus, which the destructor closes; the function table must outlive the
    // provider.
    TNmProvider(const TSdBus& api, sd_bus* bus) : b_(api), bus_(bus) {}
    ~TNmProvider() override;

    std::uint32_t EnumEntries(std::vector<std::string>& names) override;
    std::uint32_t EnumConnections(std::vector<TRasConnection>& connections) override;
    std::uint32_t GetIpAddress(const std::string& handle, std::string& address) override;
    std::uint32_t Dial(const std::string& entry, const std::string& password, bool removePassword,
                       std::string& handle) override;
    std::vector<TRasEvent> Poll(int timeoutMs) override;
    // The active connection's path once the activation reply has named it; empty before that,
    // after HangUp, and after a new Dial.
    std::string Handle() const override { return active_; }
    std::uint32_t HangUp(const std::string& handle) override;
    std::string ErrorText(std::uint32_t code) override;

    // Whether NetworkManager's name has an owner on this bus; the factory keeps the provider only
    // when it does.
    bool Running();

private:
    // id is the connection's "id" setting, the name the phone book shows and Dial looks for; path
    // is its settings object, which ActivateConnection needs.
    struct Entry {
        std::string id, path;
    };

    // A method call with its reply; 0 or an error number, the service's text kept for it.
    template <typename Append>
    std::uint32_t Call(const char* path, const char* iface, const char* member, TBusMessage& reply,
                       Append append);
    // The lambda appends nothing, so the call goes out without arguments.
    std::uint32_t Call(const char* path, const char* iface, const char* member, TBusMessage& reply) {
        return Call(path, iface, member, reply, [](sd_bus_message*) { return 0; });
    }
    // Reads a property; the reply is left inside its variant.
    std::uint32_t GetProperty(const std::string& path, const char* iface, const char* name,
                              const char* signature, TBusMessage& reply);
    // Fills entries with the dial kinds this user may read; on a time-out the ones read so far
    // stay in it.
    std::uint32_t ListEntries(std::vector<Entry>& entries);

    // The three static callbacks get the provider back as userdata; they run while the bus is
    // processed, in Poll and WaitForActivation.
    static int OnActivated(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnSignal(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnAgentCall(sd_bus_message* m, void* self, sd_bus_error*);
    int AnswerSecrets(sd_bus_message* m);

    void Emit(int state);
    // Reports error against the last progress state and ends the following, so a dial ends with at
    // most one failure event.
    void Fail(std::uint32_t error);
    void ActiveState(std::uint32_t state, std::uint32_t reason);
    void CatchUp();
    // Ends the agent and the signal matches and forgets the password.
    void StopFollowing();
    void ForgetPassword();
    bool WaitForActivation();

    const TSdBus& b_;
    sd_bus* bus_;
    // The text of the last reServiceReported error, shown by ErrorText; other codes leave it as it
    // was.
    std::string serviceText_;

    // The dial in progress.
    std::string dialPath_, active_, nmOwner_, password_;
    // The caller's leave for the service to keep the password on its own disk; true refuses such a
    // request in AnswerSecrets.
    bool removePassword_ = true;
    // Device object paths of the active connection, read in OnActivated; only their StateChanged
    // signals count.
    std::vector<std::string> devices_;
    // activateSlot_ holds the pending ActivateConnection call, agentSlot_ the agent object;
    // resetting a slot removes what it holds.
    TBusSlot activateSlot_, agentSlot_;
    std::array<TBusSlot, 3> matches_;
    // awaitingReply_ is true between sending the activation and its reply; abandoned_ marks a
    // hang-up that came before that reply, so the connection still has to be taken down once
    // named.
    bool awaitingReply_ = false, abandoned_ = false, needCatchUp_ = false, agentRegistered_ = false;
    // authSeen_ and authDone_ let Emit insert rsAuthenticated once, after an rsAuthenticate and
    // before the first logon or connected state.
    bool following_ = false, connected_ = false, authSeen_ = false, authDone_ = false;
    // The last progress state emitted, -1 before any; Fail reports against it.
    int lastState_ = -1;
    // The last failure reasons a device or the VPN plug-in gave, read by ActiveState when the
    // connection goes down.
    std::uint32_t deviceReason_ = 0, vpnReason_ = 0;
    std::chrono::steady_clock::time_point nextCheck_{};
    std::vector<TRasEvent> events_;
};

TNmProvider::~TNmProvider() {
    // A connection whose activation was still unanswered at the last hang-up is taken down before
    // the bus closes.
    if (abandoned_) HangUp({});
    // Done while the bus is still open, since unregistering the agent is a call on it.
    StopFollowing();
    activateSlot_.reset();
    b_.sd_bus_flush_close_unref(bus_);
}

template <typename Append>
std::uint32_t TNmProvider::Call(const char* path, const char* iface, const char* member, TBusMessage& reply,
                                Append append) {
    // A call that cannot be built or whose arguments cannot be appended counts as the service
    // being unavailable and is never sent.
    TBusMessage call;
    if (b_.sd_bus_message_new_method_call(bus_, call.out(), kNm, path, iface, member) < 0 ||
        append(call.get()) < 0)
        return reServiceUnavailable;
    TBusError error;
    // Blocks for at most kCallUsec.
    if (b_.sd_bus_call(bus_, call.get(), kCallUsec, error.get(), reply.out()) >= 0) return reNone;
    const auto code = CallError(error.Name());
    if (code == reServiceReported) serviceText_ = error.Text();
    return code;
}

std::uint32_t TNmProvider::GetProperty(const std::string& path, const char* iface, const char* name,
                                       const char* signature, TBusMessage& reply) {
    // Properties.Get takes the interface name and the property name, in that order.
    const auto code = Call(path.c_str(), kPropsIface, "Get", reply,
                           [&](sd_bus_message* m) { return b_.sd_bus_message_append(m, "ss", iface, name); });
    if (code) return code;
    // A variant that cannot be entered with the signature the caller expects counts as an error
    // the service reported, with no text kept for it.
    return b_.sd_bus_message_enter_container(reply.get(), 'v', signature) > 0 ? reNone : reServiceReported;
}

bool TNmProvider::Running() {
    TBusMessage call, reply;
    // Asks the bus itself through NameHasOwner; a failed call or an unreadable reply counts as not
    // running.
    TBusError error;
    if (b_.sd_bus_message_new_method_call(bus_, call.out(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner") < 0 ||
        b_.sd_bus_message_append(call.get(), "s", kNm) < 0 ||
        b_.sd_bus_call(bus_, call.get(), kCallUsec, error.get(), reply.out()) < 0)
        return false;
    int has = 0;
    return b_.sd_bus_message_read(reply.get(), "b", &has) > 0 && has;
}

std::uint32_t TNmProvider::ListEntries(std::vector<Entry>& entries) {
    TBusMessage list;
    // A reply of object paths; all are read first, so the settings calls below do not interleave
    // with reading this reply.
    if (const auto code = Call(kSettingsPath, kSettingsIface, "ListConnections", list)) return code;
    std::vector<std::string> paths;
    const char* p = nullptr;
    if (b_.sd_bus_message_enter_container(list.get(), 'a', "o") < 0) return reServiceReported;
    while (b_.sd_bus_message_read(list.get(), "o", &p) > 0) paths.emplace_back(p);

    // The budget covers the whole loop but is checked only before each call, and a call may take
    // up to kCallUsec, so the list may take just under 10 seconds in all.
    const auto until = std::chrono::steady_clock::now() + kListBudget;
    for (const auto& path : paths) {
        // entries keeps what was found so far; EnumEntries still passes those names on, while Dial
        // gives up.
        if (std::chrono::steady_clock::now() >= until) return reServiceUnavailable;
        TBusMessage settings;
        // A connection this user may not see is not in the user's phone book.
        if (Call(path.c_str(), kConnectionIface, "GetSettings", settings)) continue;
        sd_bus_message* m = settings.get();
        std::string id, type, bluetoothType;
        // The settings are a map of groups, each a map of key to variant.
        if (b_.sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) continue;
        while (b_.sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
            const char* setting = nullptr;
            b_.sd_bus_message_read(m, "s", &setting);
            // A group name that cannot be read becomes empty and so matches none of the keys
            // below.
            const std::string_view group = setting ? setting : "";
            b_.sd_bus_message_enter_container(m, 'a', "{sv}");
            while (b_.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                b_.sd_bus_message_read(m, "s", &key);
                const std::string_view k = key ? key : "";
                std::string* target = nullptr;
                if (group == "connection" && k == "id") target = &id;
                if (group == "connection" && k == "type") target = &type;
                if (group == "bluetooth" && k == "type") target = &bluetoothType;
                const char* value = nullptr;
                // Only the three wanted keys are read as strings; every other value is skipped.
                if (target && b_.sd_bus_message_read(m, "v", "s", &value) > 0)
                    *target = value;
                else
                    b_.sd_bus_message_skip(m, "v");
                // Leaves the key's dictionary entry; the two exits below leave the group's key
                // array and then the group's own entry.
                b_.sd_bus_message_exit_container(m);
            }
            b_.sd_bus_message_exit_container(m);
            b_.sd_bus_message_exit_container(m);
        }
        // A connection without an id, or of another kind, is left out; two connections with the
        // same id are both kept, and Dial takes the first.
        if (!id.empty() && IsDialKind(type, bluetoothType)) entries.push_back({id, path});
    }
    return reNone;
}

std::uint32_t TNmProvider::EnumEntries(std::vector<std::string>& names) {
    std::vector<Entry> entries;
    const auto code = ListEntries(entries);
    // The names are passed on even when the list stopped short, together with its code.
    for (auto& e : entries) names.push_back(std::move(e.id));
    return code;
}

std::uint32_t TNmProvider::EnumConnections(std::vector<TRasConnection>& connections) {
    TBusMessage reply;
    if (const auto code = GetProperty(kNmPath, kNm, "ActiveConnections", "ao", reply)) return code;
    std::vector<std::string> paths;
    const char* p = nullptr;
    // The reply was left inside its variant by GetProperty, so the array of paths is entered
    // directly.
    b_.sd_bus_message_enter_container(reply.get(), 'a', "o");
    while (b_.sd_bus_message_read(reply.get(), "o", &p) > 0) paths.emplace_back(p);

    for (const auto& path : paths) {
        // Only a connection that is up counts; one still coming up may yet fail.
        TBusMessage state, id;
        std::uint32_t s = 0;
        const char* name = nullptr;
        // Each property is read on its own; a connection whose State or Id cannot be read is
        // skipped, not reported.
        if (GetProperty(path, kActiveIface, "State", "u", state) ||
            b_.sd_bus_message_read(state.get(), "u", &s) <= 0 || s != kAcActivated)
            continue;
        if (GetProperty(path, kActiveIface, "Id", "s", id) ||
            b_.sd_bus_message_read(id.get(), "s", &name) <= 0)
            continue;
        // The active connection's object path is the handle, of the same form Handle returns and
        // GetIpAddress and HangUp take.
        connections.push_back({path, name});
    }
    return reNone;
}

std::uint32_t TNmProvider::GetIpAddress(const std::string& handle, std::string& address) {
    address.clear();
    TBusMessage config;
    const char* configPath = nullptr;
    if (const auto code = GetProperty(handle, kActiveIface, "Ip4Config", "o", config)) return code;
    // The path "/" means the connection has no IPv4 configuration yet, which gives no address
    // rather than an error.
    if (b_.sd_bus_message_read(config.get(), "o", &configPath) <= 0 || std::string_view(configPath) == "/")
        return reNone;
    TBusMessage data;
    // A configuration without addresses gives no address, not an error.
    if (GetProperty(configPath, kIp4Iface, "AddressData", "aa{sv}", data)) return reNone;
    sd_bus_message* m = data.get();
    if (b_.sd_bus_message_enter_container(m, 'a', "a{sv}") <= 0) return reNone;
    // Stops at the first "address" of any entry; the rest of that entry is still skipped so each
    // container is left properly.
    while (address.empty() && b_.sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        while (b_.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* value = nullptr;
            b_.sd_bus_message_read(m, "s", &key);
            if (address.empty() && key && std::string_view(key) == "address" &&
                b_.sd_bus_message_read(m, "v", "s", &value) > 0)
                address = value;
            else
                b_.sd_bus_message_skip(m, "v");
            b_.sd_bus_message_exit_container(m);
        }
        b_.sd_bus_message_exit_container(m);
    }
    return reNone;
}

std::uint32_t TNmProvider::Dial(const std::string& entry, const std::string& password, bool removePassword,
                                std::string& handle) {
    // A connection left unnamed by an earlier hang-up is taken down before anything is reset.
    if (abandoned_) HangUp({});
    // Ends the previous dial's signals and agent and forgets its password; every field of the dial
    // is then reset, so nothing of the last dial leaks into this one.
    StopFollowing();
    activateSlot_.reset();
    handle.clear();
    dialPath_.clear();
    active_.clear();
    devices_.clear();
    events_.clear();
    serviceText_.clear();
    awaitingReply_ = abandoned_ = needCatchUp_ = connected_ = authSeen_ = authDone_ = false;
    lastState_ = -1;
    deviceReason_ = vpnReason_ = 0;

    std::vector<Entry> entries;
    // A failed or timed-out listing ends the dial with its code.
    if (const auto code = ListEntries(entries)) return code;
    // The entry is matched by exact id; the first match wins.
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == entry; });
    if (found == entries.end()) return reEntryNotFound;
    dialPath_ = found->path;

    TBusMessage owner;
    {
        TBusMessage call;
        TBusError error;
        const char* name = nullptr;
        // The service's unique bus name is fetched, since the sender of a signal or an agent call
        // carries the unique name, not the well-known one.
        if (b_.sd_bus_message_new_method_call(bus_, call.out(), "org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetNameOwner") < 0 ||
            b_.sd_bus_message_append(call.get(), "s", kNm) < 0 ||
            b_.sd_bus_call(bus_, call.get(), kCallUsec, error.get(), owner.out()) < 0 ||
            b_.sd_bus_message_read(owner.get(), "s", &name) <= 0)
            return reServiceUnavailable;
        nmOwner_ = name;
    }

    // Set before the matches, so StopFollowing on a failed match removes the ones already added
    // and clears it again.
    following_ = true;
    // Each rule takes signals only from the current service owner; the three rules follow the
    // active connection, the VPN plug-in and the devices.
    const std::string sender = "type='signal',sender='" + nmOwner_ + "',";
    const std::array<std::string, 3> rules{
        sender + "interface='" + kActiveIface + "',member='StateChanged'",
        sender + "interface='" + kVpnIface + "',member='VpnStateChanged'",
        sender + "interface='" + kDeviceIface + "',member='StateChanged'",
    };
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (b_.sd_bus_add_match(bus_, matches_[i].out(), rules[i].c_str(), &TNmProvider::OnSignal, this) <
            0) {
            StopFollowing();
            return reServiceUnavailable;
        }

    // Read later by AnswerSecrets while the dial runs.
    removePassword_ = removePassword;
    // With no password the agent is not registered at all, and the service uses what the
    // connection holds.
    if (!password.empty()) {
        password_ = password;
        TBusMessage reply;
        // Without the agent the dial still runs: the connection may hold its own password.
        if (b_.sd_bus_add_object(bus_, agentSlot_.out(), kAgentPath, &TNmProvider::OnAgentCall, this) >= 0 &&
            Call(kAgentManagerPath, kAgentManagerIface, "Register", reply,
                 [&](sd_bus_message* m) { return b_.sd_bus_message_append(m, "s", kAgentId); }) == reNone)
            agentRegistered_ = true;
        else
            agentSlot_.reset();
    }

    // The settings path names the connection; "/" for the device and the specific object leaves
    // both to the service.
    TBusMessage call;
    if (b_.sd_bus_message_new_method_call(bus_, call.out(), kNm, kNmPath, kNm, "ActivateConnection") < 0 ||
        b_.sd_bus_message_append(call.get(), "ooo", dialPath_.c_str(), "/", "/") < 0 ||
        b_.sd_bus_call_async(bus_, activateSlot_.out(), call.get(), &TNmProvider::OnActivated, this,
                             kActivateUsec) < 0) {
        StopFollowing();
        return reServiceUnavailable;
    }
    awaitingReply_ = true;
    // Dial returns at once; every later progress event and the result come through Poll.
    Emit(rsOpenPort);
    return reNone;
}

int TNmProvider::OnActivated(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TNmProvider*>(userdata);
    const TSdBus& b = self->b_;
    self->awaitingReply_ = false;
    // An error reply ends the dial, unless a hang-up already ended it.
    if (const sd_bus_error* error = b.sd_bus_message_get_error(m)) {
        const std::string name = error->name ? error->name : "";
        const auto code = CallError(name);
        if (code == reServiceReported) self->serviceText_ = error->message ? error->message : name;
        if (!self->abandoned_) self->Fail(code);
        return 0;
    }
    const char* path = nullptr;
    if (b.sd_bus_message_read(m, "o", &path) <= 0) {
        if (!self->abandoned_) self->Fail(reServiceReported);
        return 0;
    }
    // Kept even after a hang-up, so HangUp's wait can find the path and deactivate it.
    self->active_ = path;
    if (self->abandoned_) return 0; // the hang-up takes it down
    // The devices are needed before their signals, which follow this reply.
    TBusMessage devices;
    const char* device = nullptr;
    // A failed read leaves devices_ empty, and then only the connection and VPN signals count.
    if (self->GetProperty(self->active_, kActiveIface, "Devices", "ao", devices) == reNone &&
        b.sd_bus_message_enter_container(devices.get(), 'a', "o") > 0)
        while (b.sd_bus_message_read(devices.get(), "o", &device) > 0) self->devices_.emplace_back(device);
    // The state is read later by CatchUp, from Poll after the bus is drained, covering signals
    // sent before active_ was known.
    self->needCatchUp_ = true;
    return 0;
}

// Reads what the signals may have said before the activation was answered.
void TNmProvider::CatchUp() {
    needCatchUp_ = false;
    // Every catch-up also schedules the next periodic one.
    nextCheck_ = std::chrono::steady_clock::now() + kStateCheck;
    if (active_.empty() || !following_) return;
    TBusMessage state;
    std::uint32_t s = 0;
    if (GetProperty(active_, kActiveIface, "State", "u", state) == reNone &&
        b_.sd_bus_message_read(state.get(), "u", &s) > 0)
        ActiveState(s, 0);
    else
        ActiveState(kAcDeactivated, 0); // the connection is gone
}

int TNmProvider::OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TNmProvider*>(userdata);
    const TSdBus& b = self->b_;
    // Signals before the activation reply named the connection are dropped; CatchUp reads the
    // state they carried.
    if (!self->following_ || self->active_.empty()) return 0;
    const char* p = b.sd_bus_message_get_path(m);
    const std::string_view path = p ? p : "";
    // The device signal carries the new state, the old one (second, unused) and the reason.
    std::uint32_t state = 0, second = 0, reason = 0;
    if (b.sd_bus_message_is_signal(m, kActiveIface, "StateChanged") > 0) {
        // A state change of any other active connection is ignored.
        if (path == self->active_ && b.sd_bus_message_read(m, "uu", &state, &reason) > 0)
            self->ActiveState(state, reason);
    } else if (b.sd_bus_message_is_signal(m, kVpnIface, "VpnStateChanged") > 0) {
        if (path != self->active_ || b.sd_bus_message_read(m, "uu", &state, &reason) <= 0) return 0;
        // The VPN plug-in's states become progress events; two of them only record their reason,
        // for ActiveState to use when the connection goes down.
        switch (state) {
        case 2:
            self->Emit(rsAuthenticate);
            break;
        case 3:
            self->Emit(rsConnectDevice);
            break;
        case 4:
            self->Emit(rsLogonNetwork);
            break;
        case 6:
        case 7:
            self->vpnReason_ = reason;
            break;
        default:
            break;
        }
    } else if (b.sd_bus_message_is_signal(m, kDeviceIface, "StateChanged") > 0) {
        // Devices not listed in OnActivated are ignored, as are signals whose arguments cannot be
        // read.
        if (std::find(self->devices_.begin(), self->devices_.end(), path) == self->devices_.end() ||
            b.sd_bus_message_read(m, "uuu", &state, &second, &reason) <= 0)
            return 0;
        // As with the VPN, the device's states become progress events, and one only records the
        // reason.
        switch (state) {
        case 40:
            self->Emit(rsConnectDevice);
            break;
        case 50:
            self->Emit(rsDeviceConnected);
            break;
        case 60:
            self->Emit(rsAuthenticate);
            break;
        case 70:
            self->Emit(rsLogonNetwork);
            break;
        case 120:
            self->deviceReason_ = reason;
            break;
        default:
            break;
        }
    }
    return 0;
}

void TNmProvider::ActiveState(std::uint32_t state, std::uint32_t reason) {
    if (state == kAcActivating) {
        // Emitted only while the last state compares below rsConnectDevice, so a late Activating
        // does not step progress back.
        if (lastState_ < rsConnectDevice) Emit(rsConnectDevice);
    } else if (state == kAcActivated) {
        if (!connected_) {
            connected_ = true;
            Emit(rsConnected);
            // Up: nothing more to hand over, nothing to keep.
            if (agentRegistered_ || !password_.empty()) {
                TBusMessage reply;
                if (agentRegistered_) Call(kAgentManagerPath, kAgentManagerIface, "Unregister", reply);
                agentRegistered_ = false;
                agentSlot_.reset();
                ForgetPassword();
            }
        }
    } else if (state == kAcDeactivating || state == kAcDeactivated) {
        // The device's reason comes first, then the VPN's when the connection gives 0 or 1, then
        // the connection's own: with deviceReason_ 0, vpnReason_ 5 and reason 1,
        // ActiveReasonError(5) gives reNoProtocols.
        std::uint32_t code = DeviceReasonError(deviceReason_);
        if (!code) code = ActiveReasonError(vpnReason_ && (reason <= 1) ? vpnReason_ : reason);
        // A drop after connecting that no reason explains is reported as the remote end hanging
        // up.
        if (connected_ && code == reDeviceError) code = reRemoteHungUp;
        // Fail stops the following, so a Deactivating followed by Deactivated yields one failure
        // event.
        Fail(code);
    }
}

void TNmProvider::Emit(int state) {
    // Authenticate, Authenticate, Connected comes out as Authenticate, Authenticated, Connected:
    // the repeat is dropped and rsAuthenticated is put in once.
    if (authSeen_ && !authDone_ && (state == rsLogonNetwork || state == rsConnected)) {
        authDone_ = true;
        events_.push_back({rsAuthenticated, reNone});
    }
    // Recorded even when the state repeats and is not emitted again.
    if (state == rsAuthenticate) authSeen_ = true;
    if (state == lastState_) return;
    lastState_ = state;
    events_.push_back({state, reNone});
}

void TNmProvider::Fail(std::uint32_t error) {
    // Nothing is reported once following has stopped, after a hang-up or an earlier failure.
    if (!following_) return;
    // A failure before any progress is reported against rsOpenPort.
    events_.push_back({lastState_ < 0 ? rsOpenPort : lastState_, error});
    StopFollowing();
}

int TNmProvider::OnAgentCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TNmProvider*>(userdata);
    const TSdBus& b = self->b_;
    // Only GetSecrets is answered with a password; the three other agent methods get an empty
    // reply.
    if (b.sd_bus_message_is_method_call(m, kAgentIface, "GetSecrets") > 0) return self->AnswerSecrets(m);
    if (b.sd_bus_message_is_method_call(m, kAgentIface, "CancelGetSecrets") > 0 ||
        b.sd_bus_message_is_method_call(m, kAgentIface, "SaveSecrets") > 0 ||
        b.sd_bus_message_is_method_call(m, kAgentIface, "DeleteSecrets") > 0)
        return b.sd_bus_reply_method_return(m, nullptr); // nothing is ever stored here
    // Any other method is not answered by this callback.
    return 0;
}

// How the connection says its password is kept: 0 by the service (on its disk),
// 1 by an agent, 2 not at all. Read from the connection that comes with the request.
struct TSecretFlags {
    std::map<std::string, std::uint32_t, std::less<>> bySetting; // "password-flags" of each setting
    std::map<std::string, std::string, std::less<>> vpnData;     // a VPN keeps its flags in its data
};

int TNmProvider::AnswerSecrets(sd_bus_message* m) {
    const auto refuse = [&] {
        return b_.sd_bus_reply_method_errorf(m, "org.freedesktop.NetworkManager.SecretAgent.NoSecrets",
                                             "No secrets for this connection");
    };
    const char* sender = b_.sd_bus_message_get_sender(m);
    if (!sender || nmOwner_ != sender) return refuse(); // only NetworkManager gets an answer

    TSecretFlags kept;
    // The request opens with the connection's settings, a map of groups each a map of key to
    // variant; only the password flags and the VPN data are kept.
    if (b_.sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0) return refuse();
    while (b_.sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
        const char* group = nullptr;
        b_.sd_bus_message_read(m, "s", &group);
        const std::string_view g = group ? group : "";
        b_.sd_bus_message_enter_container(m, 'a', "{sv}");
        while (b_.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            b_.sd_bus_message_read(m, "s", &key);
            const std::string_view k = key ? key : "";
            std::uint32_t flags = 0;
            if (k == "password-flags" && b_.sd_bus_message_read(m, "v", "u", &flags) > 0) {
                kept.bySetting[std::string(g)] = flags;
            } else if (g == "vpn" && k == "data" && b_.sd_bus_message_enter_container(m, 'v', "a{ss}") > 0) {
                const char* name = nullptr;
                const char* value = nullptr;
                b_.sd_bus_message_enter_container(m, 'a', "{ss}");
                while (b_.sd_bus_message_read(m, "{ss}", &name, &value) > 0) kept.vpnData[name] = value;
                b_.sd_bus_message_exit_container(m);
                b_.sd_bus_message_exit_container(m);
            } else {
                b_.sd_bus_message_skip(m, "v");
            }
            b_.sd_bus_message_exit_container(m);
        }
        b_.sd_bus_message_exit_container(m);
        b_.sd_bus_message_exit_container(m);
    }
    // Leaves the settings map, so the path, setting name, hints and flags after it can be read.
    b_.sd_bus_message_exit_container(m);

    const char* path = nullptr;
    const char* setting = nullptr;
    std::uint32_t requestFlags = 0;
    std::vector<std::string> hints;
    if (b_.sd_bus_message_read(m, "os", &path, &setting) <= 0) return refuse();
    if (b_.sd_bus_message_enter_container(m, 'a', "s") > 0) {
        const char* hint = nullptr;
        while (b_.sd_bus_message_read(m, "s", &hint) > 0) hints.emplace_back(hint);
        b_.sd_bus_message_exit_container(m);
    }
    // A flags value that cannot be read stays 0, that is, no new password asked for.
    b_.sd_bus_message_read(m, "u", &requestFlags);

    const std::string_view name = setting ? setting : "";
    // Only these settings get a password; a Bluetooth or WireGuard request is refused.
    static constexpr std::array<std::string_view, 5> withPassword{"gsm", "cdma", "pppoe", "adsl", "vpn"};
    // Asked again means the password given was refused: fail rather than repeat it.
    if (password_.empty() || dialPath_ != path || (requestFlags & kSecretsRequestNew) ||
        std::find(withPassword.begin(), withPassword.end(), name) == withPassword.end())
        return refuse();

    // A VPN plug-in names its password key in the hints; "password" is the common one.
    std::string key = "password";
    // The first hint not starting with "x-" names the key: hints {"x-a", "pin"} give "pin"; with
    // none left, "password" stays.
    if (name == "vpn")
        for (const auto& h : hints)
            if (!h.starts_with("x-")) {
                key = h;
                break;
            }
    // With no flags found it stays 0, that is, kept by the service, and is refused below unless
    // the caller allows it.
    std::uint32_t keptBy = 0;
    if (name == "vpn") {
        const auto f = kept.vpnData.find(key + "-flags");
        if (f != kept.vpnData.end())
            keptBy = static_cast<std::uint32_t>(std::strtoul(f->second.c_str(), nullptr, 10));
    } else if (const auto f = kept.bySetting.find(name); f != kept.bySetting.end()) {
        keptBy = f->second;
    }
    // A password the service keeps itself would be written to its disk: only when the caller allows it.
    if ((keptBy & (kSecretAgentOwned | kSecretNotSaved)) == 0 && removePassword_) return refuse();

    TBusMessage reply;
    if (b_.sd_bus_message_new_method_return(m, reply.out()) < 0) return refuse();
    sd_bus_message* r = reply.get();
    // The function may be missing from the loaded library; when present, it marks the reply's
    // memory to be erased when freed.
    if (b_.sd_bus_message_sensitive) b_.sd_bus_message_sensitive(r);
    // ok keeps the smallest return value, so any negative step refuses the whole reply instead of
    // sending part of it.
    int ok = b_.sd_bus_message_open_container(r, 'a', "{sa{sv}}");
    ok = std::min(ok, b_.sd_bus_message_open_container(r, 'e', "sa{sv}"));
    ok = std::min(ok, b_.sd_bus_message_append(r, "s", setting));
    ok = std::min(ok, b_.sd_bus_message_open_container(r, 'a', "{sv}"));
    if (name == "vpn") {
        ok = std::min(ok, b_.sd_bus_message_open_container(r, 'e', "sv"));
        ok = std::min(ok, b_.sd_bus_message_append(r, "s", "secrets"));
        ok = std::min(ok, b_.sd_bus_message_open_container(r, 'v', "a{ss}"));
        // A VPN gets its password under "secrets", a map of one pair from key to password.
        ok = std::min(ok, b_.sd_bus_message_append(r, "a{ss}", 1, key.c_str(), password_.c_str()));
        ok = std::min(ok, b_.sd_bus_message_close_container(r));
        ok = std::min(ok, b_.sd_bus_message_close_container(r));
    } else {
        // Every other setting gets its "password" key as a string variant.
        ok = std::min(ok, b_.sd_bus_message_append(r, "{sv}", "password", "s", password_.c_str()));
    }
    // Closes the key map, the group's entry and the outer map, in that order.
    ok = std::min(ok, b_.sd_bus_message_close_container(r));
    ok = std::min(ok, b_.sd_bus_message_close_container(r));
    ok = std::min(ok, b_.sd_bus_message_close_container(r));
    if (ok < 0) return refuse();
    // Shown as progress before the answer is sent.
    Emit(rsAuthenticate);
    return b_.sd_bus_send(bus_, r, nullptr);
}

std::vector<TRasEvent> TNmProvider::Poll(int timeoutMs) {
    using namespace std::chrono;
    // A negative time-out is taken as 0: the bus is processed once and whatever is queued comes
    // back.
    const auto deadline = steady_clock::now() + milliseconds(std::max(0, timeoutMs));
    for (;;) {
        int r;
        // Processes every message ready now; callbacks queue their events.
        while ((r = b_.sd_bus_process(bus_, nullptr)) > 0) {
        }
        // A bus failure while following ends the dial; when nothing is being followed the loop
        // still stops, below, and returns what was queued.
        if (r < 0 && following_) {
            Fail(reServiceUnavailable); // the bus went away under the dial
            break;
        }
        // Runs after a fresh activation reply, and once each kStateCheck while following, so a
        // missed signal is caught within about a second.
        if (needCatchUp_ || (following_ && !active_.empty() && steady_clock::now() >= nextCheck_)) CatchUp();
        const auto now = steady_clock::now();
        if (!events_.empty() || r < 0 || now >= deadline) break;
        // Waits only for the time left; bus activity wakes it earlier.
        const auto left = duration_cast<microseconds>(deadline - now).count();
        b_.sd_bus_wait(bus_, static_cast<std::uint64_t>(left));
    }
    // Hands the events over and leaves the queue empty.
    return std::exchange(events_, {});
}

bool TNmProvider::WaitForActivation() {
    const auto until = std::chrono::steady_clock::now() + kHangUpWait;
    // Processes the bus in 20 ms steps for up to kHangUpWait, giving OnActivated the chance to
    // name the connection.
    while (awaitingReply_ && std::chrono::steady_clock::now() < until) {
        if (b_.sd_bus_process(bus_, nullptr) < 0) return false;
        if (awaitingReply_) b_.sd_bus_wait(bus_, 20'000);
    }
    return !awaitingReply_;
}

std::uint32_t TNmProvider::HangUp(const std::string& handle) {
    StopFollowing();
    // Only a hang-up of the current dial waits; a hang-up naming a handle goes straight to it.
    if (handle.empty() && active_.empty() && awaitingReply_) {
        // The service has not named the connection yet; wait for the name to take it down.
        abandoned_ = true;
        WaitForActivation();
        // Still unanswered after the wait: the next Dial or the destructor hangs up again.
        abandoned_ = awaitingReply_; // still unanswered: the next dial or the end tries again
    }
    // An explicit handle wins over the current dial's connection; active_ is cleared either way.
    const std::string target = handle.empty() ? active_ : handle;
    active_.clear();
    if (target.empty()) return reNone;
    TBusMessage reply;
    // The dial's own error is raised after this hang-up; a complaint about a connection already gone must not
    // replace its text.
    const std::string dialText = serviceText_;
    const auto code = Call(kNmPath, kNm, "DeactivateConnection", reply, [&](sd_bus_message* m) {
        return b_.sd_bus_message_append(m, "o", target.c_str());
    });
    serviceText_ = dialText;
    return code;
}

void TNmProvider::StopFollowing() {
    // Following stops first, so signals and agent calls that arrive while the rest is undone are
    // ignored; repeated calls change nothing more.
    following_ = false;
    for (auto& slot : matches_) slot.reset();
    if (agentRegistered_) {
        TBusMessage reply;
        Call(kAgentManagerPath, kAgentManagerIface, "Unregister", reply);
        agentRegistered_ = false;
    }
    agentSlot_.reset();
    ForgetPassword();
}

void TNmProvider::ForgetPassword() {
    // The bytes are overwritten before clearing, since clearing alone leaves them in the string's
    // buffer.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

std::string TNmProvider::ErrorText(std::uint32_t code) {
    // Uses the service's own text only for reServiceReported, and only when one was kept.
    if (code == reServiceReported && !serviceText_.empty())
        return "The dial-up service reported an error: " + serviceText_;
    return RasErrorText(code);
}

} // namespace

std::unique_ptr<TRasProvider> MakeNetworkManagerProvider(const std::string& busAddress) {
    const TSdBus* api = SdBus();
    if (!api) return nullptr;
    sd_bus* bus = nullptr;
    // An empty address means the system bus; otherwise the given address is used, connected as a
    // bus client.
    if (busAddress.empty()) {
        if (api->sd_bus_open_system(&bus) < 0) return nullptr;
    } else if (api->sd_bus_new(&bus) < 0) {
        return nullptr;
    } else if (api->sd_bus_set_address(bus, busAddress.c_str()) < 0 ||
               api->sd_bus_set_bus_client(bus, 1) < 0 || api->sd_bus_start(bus) < 0) {
        // The bus is closed here since no provider owns it yet.
        api->sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    auto provider = std::make_unique<TNmProvider>(*api, bus);
    // Returning null destroys the provider, whose destructor closes the bus.
    if (!provider->Running()) return nullptr;
    return provider;
}

} // namespace qv
