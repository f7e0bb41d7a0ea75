// The MIME codecs that the encoder, the decoder and the message model share:
// quoted-printable, base64 and uuencode lines, encoded header words, boundaries,
// and the line reader over message text.
#pragma once

#include "mail/msmsg.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Quoted-printable over a stream and a list of lines (neither owned).
class TQuotedPrintable {
public:
    // Source characters per encoded line at most, and the encoded line's limit.
    static constexpr std::size_t kLineWidth = 65;
    static constexpr std::size_t kMaxLine = 76;

    TQuotedPrintable(TStream& stream, TStringList& lines) : stream_(stream), lines_(lines) {}

    // Reads the stream from its start and appends the encoded lines; CR LF, a lone
    // CR and a lone LF each end a paragraph, of any length.
    void Encode();
    // Decodes the lines and writes the bytes; a line that ends in "=" joins the next,
    // any other line gets CR LF unless its last byte is 26.
    void Decode();

    // When set (for example from a cancel button), the loops stop after the current paragraph.
    bool Canceled = false;

private:
    TStream& stream_;
    TStringList& lines_;
};

// Decodes one quoted-printable line into out (appending); true when it ends in a
// soft line break.
bool QPDecodeLine(std::string_view line, std::string& out);

// Up to 57 bytes into one line of base64.
std::string Base64EncodeLine(std::string_view bytes);
// One line of base64 into bytes, appended to out. EMessageParserError "Invalid Character".
void Base64DecodeLine(std::string_view line, std::string& out);
std::string Base64DecodeLine(std::string_view line);

// Up to 45 bytes into one uuencoded line.
std::string UUEncodeLine(std::string_view bytes);
// One uuencoded line into bytes, appended to out. EMessageParserError "Invalid Character".
void UUDecodeLine(std::string_view line, std::string& out);
std::string UUDecodeLine(std::string_view line);

// The character set a text is in, in a message of the declared set (see TCharSet).
TCharSet TextCharSet(std::string_view text, TCharSet declared);
// True when a header text cannot stand as it is: it holds 8-bit bytes, or
// ISO-2022-JP escapes in a message of that set.
bool NeedsEncodedWords(std::string_view text, TCharSet declared);
// The longest encoded word that RFC 2047 allows.
constexpr std::size_t kMaxEncodedWord = 75;
// Header text that needs it as RFC 2047 encoded words (B encoding) in the text's
// character set, each at most maxWord (at most 75) characters, joined by blanks
// and every one closed; any other text is returned unchanged.
std::string EncodeHeaderText(std::string_view text, TCharSet declared, std::size_t maxWord = kMaxEncodedWord);
// Decodes the encoded words (=?charset?B|Q?text?=) of a header value; text that is
// no well-formed encoded word stays as it is. At most 255 characters.
std::string DecodeHeaderWords(std::string_view text);

// Eight random digits from 0 to 8.
std::string NewBoundary();

// Serves message text line by line from a stream (not owned) that it reads in
// blocks from position 0; CR LF, LF or CR ends a line.
class TLineStream {
public:
    static constexpr std::size_t kBlockSize = 16384;

    explicit TLineStream(TStream& source);
    // The next line without its line end; false (and Eof) after the last line.
    bool ReadLine(std::string& line);
    // Serves the line just read once more on the next ReadLine.
    void Unread() { unread_ = true; }
    bool Eof() const { return eof_; }
    // Back to the start of the text.
    void Reset();
    TStream& Source() { return source_; }

private:
    bool Fill();

    TStream& source_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
    bool sourceDone_ = false;
    bool eof_ = false;
    bool unread_ = false;
    std::string last_;
};

} // namespace qv
