// The in-memory form of a mail message and of a news article: addresses,
// attachments, header lines, and the rules that derive content types from them.
#pragma once

#include "base/Exception.h"
#include "base/Streams.h"
#include "base/StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

QV_DECLARE_EXCEPTION(EMessageError);
QV_DECLARE_EXCEPTION(EMessageParserError);

// Names, addresses, subjects, content types and file names keep their first 255
// characters (bytes; UTF-8 text is cut between characters).
constexpr std::size_t kShortStringMax = 255;
std::string ShortString(std::string_view s);

enum TMsgEncoding { meMIME, meUU };
// The message's character set. csUSASCII is the default for text that declares
// none: its 8-bit text goes out as UTF-8 when it reads as UTF-8 and as
// Windows-1252 (the program's own 8-bit text) otherwise.
enum TCharSet { csUSASCII, csISO8859, csISO2022jp, csWindows1252, csUTF8 };
enum TPriority { ptLow, ptNormal, ptHigh };

// The MIME name of a character set ("us-ascii", "iso-8859-1" ...).
const char* CharSetName(TCharSet charSet);

// Attachment transfer encodings, the codes that are persisted.
constexpr std::uint8_t kEnc7Bit = 0;
constexpr std::uint8_t kEncBase64 = 1;
constexpr std::uint8_t kEncQuotedPrintable = 2;
// "7bit", "Base64" or "Quoted-Printable"; an unknown code is 7bit.
const char* TransferEncodingName(std::uint8_t code);

class TmsMailAddress {
public:
    TmsMailAddress() = default;
    TmsMailAddress(std::string_view address, std::string_view name)
        : name_(ShortString(name)), address_(ShortString(address)) {}
    virtual ~TmsMailAddress() = default;
    TmsMailAddress(const TmsMailAddress&) = default;
    TmsMailAddress& operator=(const TmsMailAddress&) = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = ShortString(name); }
    // The bare mailbox, without angle brackets.
    const std::string& Address() const { return address_; }
    void SetAddress(std::string_view address) { address_ = ShortString(address); }

    virtual void Assign(const TmsMailAddress& source);
    // Lets the user change the address in the address dialog; true when accepted.
    virtual bool Edit();

    bool operator==(const TmsMailAddress&) const = default;

private:
    std::string name_, address_;
};

// The address dialog lives in the screen library; it registers itself here so
// that the core stays free of Qt. Returns the previous editor.
using TAddressEditor = std::function<bool(TmsMailAddress&)>;
TAddressEditor SetAddressEditor(TAddressEditor editor);

// A list that owns its items; copying it copies every item.
template <class T> class TmsOwnedList {
public:
    TmsOwnedList() = default;
    TmsOwnedList(const TmsOwnedList& other) { Assign(other); }
    TmsOwnedList& operator=(const TmsOwnedList& other) {
        Assign(other);
        return *this;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    T& Items(int i) { return *items_.at(static_cast<std::size_t>(i)); }
    const T& Items(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    T& operator[](int i) { return Items(i); }
    const T& operator[](int i) const { return Items(i); }

    int Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    void Clear() { items_.clear(); }
    void Assign(const TmsOwnedList& other) {
        if (this == &other) return;
        items_.clear();
        for (const auto& item : other.items_) items_.push_back(std::make_unique<T>(*item));
    }

protected:
    std::vector<std::unique_ptr<T>> items_;
};

class TmsAddressList : public TmsOwnedList<TmsMailAddress> {
public:
    // Note the order: address first.
    int AddAddress(std::string_view address, std::string_view name);
};

class TmsAttItem {
public:
    TmsAttItem() = default;
    TmsAttItem(const TmsAttItem& other) { Assign(other); }
    TmsAttItem& operator=(const TmsAttItem& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~TmsAttItem() = default;

    TMemoryStream& Data() { return data_; }
    const TMemoryStream& Data() const { return data_; }
    // The path the data comes from; setting it derives ContentType and Encoding.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string_view fileName);
    const std::string& ContentType() const { return contentType_; }
    void SetContentType(std::string_view contentType) { contentType_ = ShortString(contentType); }
    std::uint8_t Encoding() const { return encoding_; }
    void SetEncoding(std::uint8_t encoding) { encoding_ = encoding; }

    // Copies bytes, file name, content type and encoding without deriving anything.
    virtual void Assign(const TmsAttItem& source);
    // Loads Data from FileName, or from the path given (EFOpenError naming the
    // file when it cannot be opened or is a folder).
    void LoadData();
    void LoadData(const std::string& path);

private:
    TMemoryStream data_;
    std::string fileName_, contentType_;
    std::uint8_t encoding_ = kEnc7Bit;
};

class TmsAttList : public TmsOwnedList<TmsAttItem> {
public:
    // A new item for a file: derives the type, loads the bytes.
    int AddFile(const std::string& fileName);
    // Loads every item's Data from its FileName (after the lists were read back).
    void LoadData();
};

// "Items" persistence: a list stores its values in this text form, empty for an empty list:
//   Items = (
//     'John Smith'
//     'jsmith@example.com')
// one value per line, in the order Name, Address per address and FileName,
// ContentType, Encoding per attachment. A string is written in single quotes with
// a quote doubled; a byte below 32 or 127 stands outside the quotes as #n
// (decimal), so 'a'#13#10'b' is a, CR LF, b. Integers are plain decimal.
// Reading raises EReadError "Invalid Items text" on anything else.
std::string WriteItems(const TmsAddressList& list);
std::string WriteItems(const TmsAttList& list);
// Clears the list first; an empty text gives an empty list. Attachments get their
// file name through the setter, then the stored type and encoding are put over it.
void ReadItems(std::string_view text, TmsAddressList& list);
void ReadItems(std::string_view text, TmsAttList& list);

// One raw header line per entry ("Name: value"); a line that begins with a blank
// or a tab continues the field above it.
class TmsHeaders : public TStringList {
public:
    using TStringList::TStringList;
    // The unfolded value of the first field of that name, encoded words decoded
    // (except in Content-Type, Content-Disposition and X-UIDL, or when not asked
    // for); empty when absent.
    std::string GetFieldValue(std::string_view name, bool decodeWords = true) const;
    // Every element of every field of that name, split at commas outside double
    // quotes, encoded words decoded unless not asked for.
    void GetFieldList(std::string_view name, TStringList& list, bool decodeWords = true) const;
    // Deletes the first field of that name with its continuation lines.
    void DeleteField(std::string_view name);
    // True when a field of that name is present, empty or not.
    bool HasField(std::string_view name) const;
};

// Fills an address from "Name <address>", "address (Name)" or a bare address.
// Raises EMessageError "Unable to parse email address".
void ParseAddress(std::string_view text, TmsMailAddress& address);
// The MIME type of a file name's extension from the system's MIME table,
// "application/octet-stream" when unknown.
std::string ContentTypeOfFile(std::string_view fileName);
// The last path component (after "/" or "\").
std::string ExtractFileName(std::string_view path);

// How a rendered message is laid out: for SMTP every line that begins with "."
// carries one more "." (the receiver removes it); as plain text, lines stand as they are.
enum class TEncodeForm { Smtp, Text };

class TmsCustomMessage {
public:
    TmsCustomMessage() = default;
    virtual ~TmsCustomMessage() = default;
    TmsCustomMessage(const TmsCustomMessage&) = delete;
    TmsCustomMessage& operator=(const TmsCustomMessage&) = delete;

    TmsMailAddress& Sender() { return sender_; }
    const TmsMailAddress& Sender() const { return sender_; }
    void SetSender(const TmsMailAddress& sender) { sender_.Assign(sender); }
    const std::string& Subject() const { return subject_; }
    void SetSubject(std::string_view subject) { subject_ = ShortString(subject); }
    TMsgEncoding Encoding() const { return encoding_; }
    void SetEncoding(TMsgEncoding encoding) { encoding_ = encoding; }
    TCharSet CharSet() const { return charSet_; }
    void SetCharSet(TCharSet charSet) { charSet_ = charSet; }
    TmsHeaders& Headers() { return headers_; }
    const TmsHeaders& Headers() const { return headers_; }
    void SetHeaders(const TStringList& headers);
    TStringList& Body() { return body_; }
    const TStringList& Body() const { return body_; }
    void SetBody(const TStringList& body) { body_ = body; }
    TmsAttList& Attachments() { return attachments_; }
    const TmsAttList& Attachments() const { return attachments_; }
    // Copies the list; stores "text/plain" for an empty one, else "multipart/mixed".
    void SetAttachments(const TmsAttList& attachments);
    // Recomputed from the message each time it is read (and stored).
    std::string ContentType();
    // Stores the text in lower case.
    void SetContentType(std::string_view contentType);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // Raises EMessageError when the message cannot be sent as it stands.
    virtual void Validate();
    // Writes the message text: Smtp is what goes after DATA.
    void EncodeToStream(TStream& stream) { EncodeToStream(stream, TEncodeForm::Smtp); }
    virtual void EncodeToStream(TStream& stream, TEncodeForm form) = 0;
    // Fills the message from message text (it is not cleared first).
    virtual void DecodeFromStream(TStream& stream) = 0;
    virtual void Clear();
    virtual void ParseHeaders(const TmsHeaders& headers) = 0;
    virtual void Assign(const TmsCustomMessage& source);

    // Raises EMessageError when outside text would become a line break in the
    // header block or the SMTP envelope.
    virtual void CheckLineBreaks() const;

protected:
    static void CheckNoLineBreak(std::string_view text, const char* what);

private:
    TmsMailAddress sender_;
    std::string subject_;
    TMsgEncoding encoding_ = meMIME;
    TCharSet charSet_ = csUSASCII;
    TmsHeaders headers_;
    TStringList body_;
    TmsAttList attachments_;
    std::string contentType_ = "text/plain";
    int tag_ = 0;
};

class TmsMessage : public TmsCustomMessage {
public:
    TmsAddressList& Recipients() { return recipients_; }
    const TmsAddressList& Recipients() const { return recipients_; }
    void SetRecipients(const TmsAddressList& list) { recipients_.Assign(list); }
    TmsAddressList& CC() { return cc_; }
    const TmsAddressList& CC() const { return cc_; }
    void SetCC(const TmsAddressList& list) { cc_.Assign(list); }
    TmsAddressList& BCC() { return bcc_; }
    const TmsAddressList& BCC() const { return bcc_; }
    void SetBCC(const TmsAddressList& list) { bcc_.Assign(list); }
    bool ReturnReceipt() const { return returnReceipt_; }
    void SetReturnReceipt(bool on) { returnReceipt_ = on; }
    TPriority Priority() const { return priority_; }
    void SetPriority(TPriority priority) { priority_ = priority; }

    using TmsCustomMessage::EncodeToStream;
    void Validate() override;
    void EncodeToStream(TStream& stream, TEncodeForm form) override;
    void DecodeFromStream(TStream& stream) override;
    void Clear() override;
    void ParseHeaders(const TmsHeaders& headers) override;
    void Assign(const TmsCustomMessage& source) override;
    void CheckLineBreaks() const override;

private:
    TmsAddressList recipients_, cc_, bcc_;
    bool returnReceipt_ = false;
    TPriority priority_ = ptNormal;
};

class TmsArticle : public TmsCustomMessage {
public:
    // Comma-separated group names.
    const std::string& NewsGroups() const { return newsGroups_; }
    void SetNewsGroups(std::string_view groups) { newsGroups_ = groups; }
    const std::string& MessageID() const { return messageId_; }
    const std::string& Path() const { return path_; }

    using TmsCustomMessage::EncodeToStream;
    void Validate() override;
    void EncodeToStream(TStream& stream, TEncodeForm form) override;
    void DecodeFromStream(TStream& stream) override;
    void Clear() override;
    void ParseHeaders(const TmsHeaders& headers) override;
    void Assign(const TmsCustomMessage& source) override;
    void CheckLineBreaks() const override;

private:
    std::string newsGroups_, messageId_, path_;
};

} // namespace qv
