// TagRas: the dial-up connections the program may dial before it sends an
// order, and the hang-up after. The system's dial-up service is bound on
// demand through a provider chosen at run time; where none is present the
// phone book is empty and Dial and HangUp do nothing.
#pragma once

#include "base/Exception.h"
#include "base/StringList.h"
#include "net/agsocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A failure of the dial-up service; ErrorCode is the provider's error number.
class ERASError : public Exception {
public:
    ERASError(std::uint32_t code, std::string message);
    std::uint32_t ErrorCode = 0;
};

class TagRas;
class TRasProvider; // the binding to one dial-up service
struct TRasEvent;

using TRASNotifyEvent = std::function<void(TagRas* sender, const std::string& RASStatusStr)>;
using TRasDisconnectedEvent = std::function<void(TagRas* sender)>;

// Entry names, Service and Password are UTF-8 text: they are the system's own
// names and are handed to it as they stand.
class TagRas : public TRasHook {
public:
    TagRas();
    // For tests and for the program's choice of service.
    explicit TagRas(std::unique_ptr<TRasProvider> provider);
    ~TagRas() override;
    TagRas(const TagRas&) = delete;
    TagRas& operator=(const TagRas&) = delete;

    const std::string& Service() const { return service_; }
    // Checks the name against the phone book; reports a bad one in a box and clears Service.
    void SetService(const std::string& name);
    // Only a connection of Service counts as already up; when false any connection with an address does.
    bool ForceService = true;
    // No service here shows a connection window of its own, so there is nothing to minimise.
    bool MinimizeAtConnect = false;
    // Used when the phone book holds none for the entry. Kept in memory only.
    std::string Password;
    // False lets a service that keeps passwords itself (NetworkManager) have it; nothing here stores it.
    bool RemovePassword = true;
    int TimeOut() const;
    void SetTimeOut(int seconds);

    TRASNotifyEvent OnStatusChange;
    TRasDisconnectedEvent OnDisconnected;

    const TStringList& Entries() const { return entries_; }
    const TStringList& GetEntries();
    bool RasAvailable() const { return !entries_.Empty(); }
    bool FindConnection();
    void Dial() override;
    void HangUp();
    void Abort() override;

    bool IsConnected() const { return isConnected_; }
    bool DialedHere() const { return dialedHere_; }
    std::uint32_t LastError() const { return lastError_; }
    // The status text of a dial state; empty for states without one.
    static std::string StatusText(int state);

private:
    // A dial notification: progress, connection, or an error.
    void Notify(const TRasEvent& event);
    [[noreturn]] void RaiseRasError(std::uint32_t code);
    void WaitForConnection();

    std::unique_ptr<TRasProvider> provider_;
    std::string handle_; // the current connection; empty when none
    std::string service_;
    TStringList entries_;
    TTimeCounter counter_;
    bool dialedHere_ = false;
    bool isConnected_ = false;
    bool stopRequested_ = false;
    std::uint32_t lastError_ = 0;
};

} // namespace qv
