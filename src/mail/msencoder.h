// Renders a message or an article as RFC 5322 / MIME text: the header lines in
// their fixed order, the MIME structure and every attachment in its transfer
// encoding, with every line within the limits that servers and readers hold to.
#pragma once

#include "mail/msmsg.h"

#include <ctime>
#include <string>
#include <string_view>

namespace qv {

class TmsCustomEncoder {
public:
    TmsCustomEncoder(TmsCustomMessage& message, TStream& output, TEncodeForm form);
    virtual ~TmsCustomEncoder() = default;
    TmsCustomEncoder(const TmsCustomEncoder&) = delete;
    TmsCustomEncoder& operator=(const TmsCustomEncoder&) = delete;

    // Writes the whole message from the output's start. Raises EMessageError for a
    // line break in outside text before anything is written.
    void Execute();

    // True when some body line is longer than 255 characters.
    bool LongLines() const { return longLines_; }
    // True when the message goes out as MIME: asked for, or a uuencoded message
    // whose body has lines that SMTP cannot carry or 8-bit text.
    bool Mime() const { return mime_; }

protected:
    // The text up to its first NUL, then CR LF; a line break inside the text ends
    // a line of its own, so nothing in it can pose as the end of the data.
    void WriteLine(std::string_view text);
    // A header field, folded at blanks into lines of at most 76 characters where it can be.
    void WriteField(std::string_view field);
    virtual void WriteHeaders() = 0;
    // Deletes the generated field names from the message's headers and writes the rest.
    void WriteExtraHeaders();
    // Date and Message-ID, unless the message's own headers carry them.
    void WriteDateAndId();
    // A display name as a header can carry it: encoded words for text outside
    // ASCII, a quoted string for text with specials, else as it is.
    std::string DisplayName(const std::string& name) const;
    std::string HeaderText(const std::string& text) const;

    TmsCustomMessage& message_;

private:
    void Flush();
    void WriteOneLine(std::string_view text);
    std::string BodyText() const;
    void WriteTextBody();
    // The body lines joined by CR LF, in quoted-printable.
    void WriteQuotedPrintableBody();
    void WriteMultipart(bool alternative);
    void WriteSinglePart();
    void WriteFormatted();
    void WriteUU();
    // The content type an attachment part goes out with: its type, with the
    // character set of 8-bit text named.
    std::string PartType(const TmsAttItem& item, std::string type) const;
    // The Content-Type, Content-Transfer-Encoding and (named) Content-Disposition
    // lines of an attachment part.
    void WritePartHeaders(const TmsAttItem& item, bool named);
    // The item's bytes cut in chunks of that size, one encoded line per chunk; a
    // short (possibly empty) last line ends the data.
    void WriteChunks(TmsAttItem& item, std::size_t chunk, std::string (*encode)(std::string_view));
    // The item's bytes in the transfer encoding it goes out in.
    void WriteAttachmentData(TmsAttItem& item);

    TStream& output_;
    TEncodeForm form_;
    bool longLines_ = false;
    bool mime_ = true;
    std::string pending_;
};

class TmsMessageEncoder : public TmsCustomEncoder {
public:
    TmsMessageEncoder(TmsMessage& message, TStream& output, TEncodeForm form = TEncodeForm::Smtp)
        : TmsCustomEncoder(message, output, form), msg_(message) {}

protected:
    void WriteHeaders() override;

private:
    void WriteAddressList(std::string label, const TmsAddressList& list);
    TmsMessage& msg_;
};

class TmsArticleEncoder : public TmsCustomEncoder {
public:
    TmsArticleEncoder(TmsArticle& article, TStream& output, TEncodeForm form = TEncodeForm::Smtp)
        : TmsCustomEncoder(article, output, form), article_(article) {}

protected:
    void WriteHeaders() override;

private:
    TmsArticle& article_;
};

// The transfer encoding an attachment goes out in: its own, except that data a
// 7-bit part cannot carry (NUL or 8-bit bytes, lines over 998 octets) goes in base64.
std::uint8_t OutgoingEncoding(const TmsAttItem& item);
// A date as RFC 5322 writes it, in local time with its offset:
// "Tue, 01 Jul 2025 14:03:09 +0200".
std::string RfcDate(std::time_t when);
// A new unique message identifier in angle brackets, on the sender's domain.
std::string NewMessageId(std::string_view senderAddress);

} // namespace qv
