// Turns received message text back into a message or an article: the header
// collection, the body lines and the attachments with their bytes.
#pragma once

#include "mail/msmime.h"
#include "mail/msmsg.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TmsCustomDecoder {
public:
    // Reads the input from its start; the input is not copied.
    TmsCustomDecoder(TmsCustomMessage& message, TStream& input);
    virtual ~TmsCustomDecoder() = default;
    TmsCustomDecoder(const TmsCustomDecoder&) = delete;
    TmsCustomDecoder& operator=(const TmsCustomDecoder&) = delete;

    // Fills the message. Failures of the message's structure become an error body
    // and the whole input as the attachment "original.eml"; other failures pass.
    void Execute();

protected:
    virtual void ApplyHeaders() = 0;

    TmsHeaders headers_;
    TmsCustomMessage& message_;

private:
    // How a part ended: at the delimiter of a next part, at the closing delimiter,
    // or at the end of the input.
    enum class TPartEnd { Next, Closed, Input };

    void ReadHeaders(TmsHeaders& headers);
    bool SkipTo(const std::string& line);
    void DecodeMime();
    void DecodeMultipart(const std::string& contentType);
    void DecodeSingle(const std::string& contentType);
    void DecodeText(const std::string& contentType);
    void DecodePlain();
    void ReadUUAttachment(const std::string& beginLine);
    // Reads PartHeaders (noting ISO-2022-JP) and returns the part's content type.
    std::string ReadPartHeaders();
    // Opens a nested multipart group of any kind and reads its first part's headers.
    std::string EnterGroup(const std::string& groupType);
    // Enters the part's group, and the group of its first part, and so on; returns
    // the content type of the first part that is no group.
    std::string EnterGroups(std::string partType);
    // Closes the innermost nested group: on to the delimiter that follows it.
    TPartEnd LeaveGroup();
    // Leaves every nested group that ended with the part.
    TPartEnd AfterPart(TPartEnd end);
    // The message's character set from a text part's label.
    void TakeCharSet(const std::string& contentType, bool quotedPrintable);
    // The first part as the body, up to the next delimiter.
    TPartEnd ReadBodyPart(const std::string& partType);
    // Attachment parts up to the closing delimiter or the end of the input.
    void ReadAttachmentParts(bool headersRead);
    // One attachment part, its data lines up to a line that begins with the boundary.
    TPartEnd ReadPart();
    // The name parameter, else the filename of Content-Disposition, encoded words decoded.
    std::string PartFileName(const TmsHeaders& headers, const std::string& contentType) const;
    // Reads data lines in a transfer encoding into the item until `isEnd` or the end.
    bool ReadData(TmsAttItem& item, const std::string& transfer,
                  const std::function<bool(const std::string&)>& isEnd, std::string& stopLine);
    void Fail(const EMessageParserError& error);
    std::string GeneratedName() const;

    TLineStream lines_;
    TmsHeaders partHeaders_;
    // The delimiter of the group being read, and whether that group is a nested
    // multipart/alternative; the same for every enclosing group, innermost last.
    std::string boundary_;
    bool inAlternative_ = false;
    std::vector<std::pair<std::string, bool>> outer_;
    bool alternativeMessage_ = false;
};

class TmsMessageDecoder : public TmsCustomDecoder {
public:
    TmsMessageDecoder(TmsMessage& message, TStream& input) : TmsCustomDecoder(message, input) {}

protected:
    void ApplyHeaders() override { message_.ParseHeaders(headers_); }
};

class TmsArticleDecoder : public TmsCustomDecoder {
public:
    TmsArticleDecoder(TmsArticle& article, TStream& input) : TmsCustomDecoder(article, input) {}

protected:
    void ApplyHeaders() override { message_.ParseHeaders(headers_); }
};

// Finds a parameter of a header value (boundary, charset, name, filename ...) by the
// first case-insensitive occurrence of its name; quoted values lose their quotes.
std::string HeaderParam(std::string_view value, std::string_view name);
// The text before the first blank or ";".
std::string FirstToken(std::string_view value);
// "begin", a blank and a three-digit mode.
bool IsUUBeginLine(std::string_view line);

} // namespace qv
