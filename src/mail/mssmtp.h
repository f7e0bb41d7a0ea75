// The SMTP client: delivers one TmsMessage to a server over a TmsMailBase
// connection (greeting, EHLO or HELO, STARTTLS where offered, envelope, the
// message rendered to a temporary file beforehand, QUIT).
#pragma once

#include "base/Streams.h"
#include "base/StringList.h"
#include "mail/msmsg.h"
#include "net/agsocket.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    // Send only over an encrypted connection: when the server offers no STARTTLS
    // the send fails right after EHLO, before anything of the message is sent.
    bool RequireTLS = false;
    // Seconds to wait for the reply to the final "." (RFC 5321 allows the server
    // ten minutes to take the message), and for the reply to QUIT (never longer
    // than TimeOut).
    int DataTimeOut = 600;
    int QuitTimeOut = 5;

    // The extensions the server named in its reply to EHLO, as upper-case
    // keywords ("STARTTLS", "SIZE" ...); empty after HELO.
    const std::vector<std::string>& Extensions() const { return extensions_; }
    bool ServerOffers(std::string_view keyword) const;

    // Open, SendMail, and Close in every case. Close is a courtesy: it waits at
    // most QuitTimeOut, and its failure is neither reported nor hides an earlier
    // failure or a delivered message.
    void Send();
    // Validates, renders and transmits MailMessage over a logged-in connection.
    void SendMail();
    void Connect() override;
    // Greeting, EHLO (HELO for a server that refuses it), then STARTTLS and EHLO
    // again when the server offers it.
    void Login() override;
    void Logout() override;

    // The rendered message's file while SendMail runs, empty otherwise.
    std::string TempFileName() const { return temp_ ? temp_->FileName() : std::string(); }

private:
    void CloseQuietly();
    void Greet();
    // Raises EServerError with the last reply unless code's hundreds digit is expected.
    void Expect(int code, int expected) const;
    std::vector<std::string> EnvelopeAddresses() const;

    std::unique_ptr<TTempFileStream> temp_;
    std::vector<std::string> extensions_;
};

} // namespace qv
