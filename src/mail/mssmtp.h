// The SMTP client: delivers one TmsMessage to a server over a TmsMailBase
// connection (greeting, HELO, envelope, the message rendered to a temporary
// file beforehand, QUIT).
#pragma once

#include "base/Streams.h"
#include "base/StringList.h"
#include "mail/msmsg.h"
#include "net/agsocket.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The server refused a command; the message is its reply line.
QV_DECLARE_EXCEPTION(EServerError);

// Proceed starts false; a handler that sets it goes on with the next recipient.
using TmsAddressRejectedEvent = std::function<void(TagSocket* sender, const std::string& theAddress,
                                                   const std::string& serverReply, bool& proceed)>;

// A new file with a unique name (prefix "ms") in the temporary folder, removed
// when the stream goes. Writes are gathered into large blocks, since the
// encoder writes line by line.
class TTempFileStream : public TFileStream {
public:
    TTempFileStream();
    ~TTempFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    void SetSize(std::int64_t size) override;

private:
    void FlushBuffer();

    std::vector<char> pending_;
};

class TmsSMTP : public TmsMailBase {
public:
    TmsSMTP();

    // The message to send, not owned.
    TmsMessage* MailMessage = nullptr;
    TNotifyEvent OnPrepare;  // before the message is encoded
    TNotifyEvent OnSending;  // before the envelope is sent
    TNotifyEvent OnMailSent; // after the server accepted the message
    TmsAddressRejectedEvent OnAddressRejected;
    // Bare addresses; when not empty they replace the message's lists in RCPT TO.
    TStringList EnvelopeRecipients;

    // Open, SendMail, and Close in every case. A failing Close drops the connection
    // and never hides an earlier failure or a delivered message.
    void Send();
    // Validates, renders and transmits MailMessage over a logged-in connection.
    void SendMail();
    void Connect() override;
    void Login() override;
    void Logout() override;

    // The rendered message's file while SendMail runs, empty otherwise.
    std::string TempFileName() const { return temp_ ? temp_->FileName() : std::string(); }

private:
    void CloseQuietly();
    // Raises EServerError with the last reply unless code's hundreds digit is expected.
    void Expect(int code, int expected) const;
    std::vector<std::string> EnvelopeAddresses() const;

    std::unique_ptr<TTempFileStream> temp_;
};

} // namespace qv
