/*
 * Delivers a TmsMessage over SMTP. Send opens the connection: Connect checks the server, Login
 * reads the greeting, greets and upgrades with STARTTLS where offered. It then runs SendMail and
 * closes quietly whatever happens. SendMail checks the message and envelope, renders the whole
 * message into a TTempFileStream before any envelope command, then sends MAIL FROM, RCPT TO, DATA,
 * the file and the final dot. TTempFileStream gathers small writes and flushes them before any
 * read, seek or resize.
 */
#include "mail/mssmtp.h"

#include "base/Seams.h"
#include "base/StringTable.h"
#include "base/TempFiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// Writes gather up to 65536 bytes here; a single write this large or larger goes straight to the
// file after a flush.
constexpr std::size_t kWriteBlock = 1 << 16;
constexpr int kServerRequired = 57002;
constexpr int kMessageRequired = 57102;
constexpr int kLineBreakNotAllowed = 57115;
constexpr int kTLSRequired = 57116;

// A different time-out for the waits of one step.
class TTimeOutFor {
public:
    // Restores the saved time-out in the destructor, so a step's time-out ends even when its wait
    // throws.
    TTimeOutFor(TmsMailBase& client, int seconds) : client_(client), saved_(client.TimeOut()) {
        client_.SetTimeOut(seconds);
    }
    ~TTimeOutFor() { client_.SetTimeOut(saved_); }
    TTimeOutFor(const TTimeOutFor&) = delete;
    TTimeOutFor& operator=(const TTimeOutFor&) = delete;

private:
    TmsMailBase& client_;
    int saved_;
};

} // namespace

TTempFileStream::TTempFileStream()
    : TFileStream(CreateUniqueFile(TempFolder(), "ms", ".tmp"), FileMode::OpenReadWrite) {
    pending_.reserve(kWriteBlock);
}

TTempFileStream::~TTempFileStream() {
    DeleteFileQuietly(FileName());
}

void TTempFileStream::FlushBuffer() {
    if (pending_.empty()) return;
    std::size_t done = 0;
    while (done < pending_.size()) {
        // Loops because the file may take fewer bytes than offered; a zero count raises, and
        // pending_ is then left uncleared.
        const std::size_t n = TFileStream::Write(pending_.data() + done, pending_.size() - done);
        if (n == 0) throw EWriteError("Stream write error");
        done += n;
    }
    pending_.clear();
}

std::size_t TTempFileStream::Read(void* buffer, std::size_t count) {
    // Flushing first lets a read see bytes still held in pending_, such as the rendered message
    // read back for sending.
    FlushBuffer();
    return TFileStream::Read(buffer, count);
}

std::size_t TTempFileStream::Write(const void* buffer, std::size_t count) {
    if (count >= kWriteBlock) {
        FlushBuffer();
        return TFileStream::Write(buffer, count);
    }
    // Example: 65000 pending bytes plus a 1000-byte write would pass 65536, so the block goes out
    // first; pending_ therefore never grows past kWriteBlock.
    if (pending_.size() + count > kWriteBlock) FlushBuffer();
    const auto* bytes = static_cast<const char*>(buffer);
    pending_.insert(pending_.end(), bytes, bytes + count);
    return count;
}

std::int64_t TTempFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    // Without the flush, buffered bytes would be written at the new position.
    FlushBuffer();
    return TFileStream::Seek(offset, origin);
}

void TTempFileStream::SetSize(std::int64_t size) {
    FlushBuffer();
    TFileStream::SetSize(size);
}

TmsSMTP::TmsSMTP() {
    DefaultPort = 25;
    ServiceName = "smtp";
}

void TmsSMTP::Send() {
    try {
        Open();
        SendMail();
    } catch (...) {
        // QUIT is still attempted, but the failure worth reporting is the first one.
        CloseQuietly();
        throw;
    }
    // The server has taken the message: a failing QUIT must not report the delivery as failed.
    CloseQuietly();
}

void TmsSMTP::CloseQuietly() {
    // With the defaults this waits 5 seconds, or less when TimeOut is lower.
    TTimeOutFor brief(*this, std::min(QuitTimeOut, TimeOut()));
    struct Quiet {
        TmsErrorEvent& onError;
        TmsErrorEvent saved;
        ~Quiet() { onError = std::move(saved); }
    } quiet{OnError, std::exchange(OnError, nullptr)};
    try {
        Close();
    } catch (const Exception&) {
        // A failed QUIT drops the socket without the exchange.
        Disconnect();
    }
}

void TmsSMTP::Connect() {
    if (Server.empty()) RaiseSocketError(kServerRequired);
    ResetState();
    TmsMailBase::Connect();
}

void TmsSMTP::Expect(int code, int expected) const {
    // Only the hundreds digit counts: with expected 2, replies 250 and 221 pass, while 354 raises
    // with LastReply.
    if (code / 100 != expected) throw EServerError(LastReply);
}

void TmsSMTP::Login() {
    extensions_.clear();
    ConnectSocket();
    Expect(ReadReply(), 2);
    Greet();
    if (ServerOffers("STARTTLS")) {
        SendLine("STARTTLS");
        Expect(ReadReply(), 2);
        StartTLS(HostPart());
        // What the server said in the clear no longer counts (RFC 3207).
        Greet();
    } else if (RequireTLS) {
        RaiseSocketError(kTLSRequired);
    }
}

void TmsSMTP::Greet() {
    extensions_.clear();
    std::vector<std::string> lines;
    SendLine("EHLO " + GreetingName());
    if (ReadReply(lines) / 100 == 2) {
        // The first line names the server; each further one an extension and its parameters.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // Each line has a code and separator before its text, so "250-SIZE 1000" yields
            // keyword SIZE; a line of four characters or fewer yields nothing.
            const std::string text = lines[i].size() > 4 ? lines[i].substr(4) : std::string();
            const std::string keyword = UpperCase(text.substr(0, text.find(' ')));
            if (!keyword.empty()) extensions_.push_back(keyword);
        }
        return;
    }
    // A refused EHLO falls back to HELO with the name, then a bare HELO, leaving extensions_
    // empty.
    SendLine("HELO " + GreetingName());
    if (ReadReply() / 100 == 2) return;
    SendLine("HELO");
    Expect(ReadReply(), 2);
}

bool TmsSMTP::ServerOffers(std::string_view keyword) const {
    for (const std::string& extension : extensions_)
        if (SameText(extension, keyword)) return true;
    return false;
}

void TmsSMTP::Logout() {
    ProcessMessages();
    SendLine("QUIT");
    Expect(ReadReply(), 2);
}

std::vector<std::string> TmsSMTP::EnvelopeAddresses() const {
    std::vector<std::string> addresses;
    // A non-empty EnvelopeRecipients replaces the lists entirely; otherwise To, CC and BCC
    // addresses follow in that order, duplicates kept.
    if (!EnvelopeRecipients.Empty()) {
        addresses.assign(EnvelopeRecipients.begin(), EnvelopeRecipients.end());
        return addresses;
    }
    for (const TmsAddressList* list : {&MailMessage->Recipients(), &MailMessage->CC(), &MailMessage->BCC()})
        for (int i = 0; i < list->Count(); ++i) addresses.push_back(list->Items(i).Address());
    return addresses;
}

void TmsSMTP::SendMail() {
    if (!MailMessage) RaiseSocketError(kMessageRequired);
    MailMessage->Validate();
    const std::vector<std::string> recipients = EnvelopeAddresses();
    // Outside text must never become a line break in a command.
    for (const std::string& address : recipients)
        if (address.find_first_of("\r\n") != std::string::npos)
            throw EMessageError(LoadStrFmt(kLineBreakNotAllowed, "an envelope recipient"));

    // Encoding happens before MAIL FROM, so an encoding failure stops the send before the server
    // sees the message; Drop releases the file on any exit.
    temp_ = std::make_unique<TTempFileStream>();
    struct Drop {
        std::unique_ptr<TTempFileStream>& temp;
        ~Drop() { temp.reset(); }
    } drop{temp_};

    if (OnPrepare) OnPrepare(this);
    MailMessage->EncodeToStream(*temp_);

    if (OnSending) OnSending(this);
    const std::string& from = MailMessage->Sender().Address();
    // An empty sender address skips MAIL FROM.
    if (!from.empty()) {
        SendLine("MAIL FROM:<" + from + ">");
        Expect(ReadReply(), 2);
    }
    for (const std::string& address : recipients) {
        SendLine("RCPT TO:<" + address + ">");
        // A refused recipient ends the send unless OnAddressRejected sets proceed.
        if (ReadReply() / 100 == 2) continue;
        bool proceed = false;
        if (OnAddressRejected) OnAddressRejected(this, address, LastReply, proceed);
        if (!proceed) throw EServerError(LastReply);
    }
    SendLine("DATA");
    Expect(ReadReply(), 3);

    SendStream(*temp_);
    SendLine("");
    SendLine(".");
    {
        // Servers may take long to queue the message; giving up early would report
        // a delivered message as failed and have it sent twice.
        TTimeOutFor queueing(*this, DataTimeOut);
        Expect(ReadReply(), 2);
    }
    temp_.reset();
    if (OnMailSent) OnMailSent(this);
}

} // namespace qv
