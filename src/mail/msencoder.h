// Renders a message or an article as RFC 822 / MIME text: the header lines in
// their fixed order, the MIME structure and every attachment in its transfer encoding.
#pragma once

#include "mail/msmsg.h"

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

protected:
    // The text up to its first NUL, then CR LF.
    void WriteLine(std::string_view text);
    virtual void WriteHeaders() = 0;
    // Deletes the generated field names from the message's headers and writes the rest.
    void WriteExtraHeaders();
    // Name in double quotes when it holds "." and no double quote; then the header encoding.
    std::string HeaderName(const std::string& name, bool quote) const;
    std::string HeaderText(const std::string& text) const;

    TmsCustomMessage& message_;

private:
    void Flush();
    void WriteTextBody();
    // The body lines joined by CR LF, in quoted-printable.
    void WriteQuotedPrintableBody();
    void WritePlain() { WriteTextBody(); }
    void WriteMultipart(bool alternative);
    void WriteSinglePart();
    void WriteFormatted();
    void WriteUU();
    // The item's bytes cut in chunks of that size, one encoded line per chunk; a
    // short (possibly empty) last line ends the data.
    void WriteChunks(TmsAttItem& item, std::size_t chunk, std::string (*encode)(std::string_view));
    // The item's bytes in its transfer encoding.
    void WriteAttachmentData(TmsAttItem& item);

    TStream& output_;
    TEncodeForm form_;
    bool longLines_ = false;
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

} // namespace qv
