/*
 * Turns RTF bytes into a TDocument in one pass. Run splits the stream into braces, control words
 * and plain characters, and keeps a stack of TState, one per open group, that says where the
 * group's text goes and in which character and paragraph format. Plain bytes wait in pending_, and
 * FlushText decodes them in the current font's code page before any brace or acting control word,
 * so text never takes a format set after it. The font, colour, field, bookmark, table and picture
 * readers each get the words and text of their own destination, and tables and the default font
 * are settled once the stream ends. Input that does not start like RTF is split into plain
 * paragraphs instead.
 */
#include "controls/RtfReader.h"

#include "controls/RtfCodePage.h"
#include "controls/RtfField.h"
#include "controls/RtfFontTable.h"
#include "controls/RtfFormatWords.h"
#include "controls/RtfKeywords.h"
#include "controls/RtfPicture.h"
#include "controls/RtfTable.h"

#include <algorithm>
#include <climits>
#include <string>

namespace qv::rtf {

bool LooksLikeRtf(std::string_view bytes) {
    size_t i = 0;
    // Only space, tab, CR and LF are stepped over; any other leading byte makes the input plain
    // text.
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.substr(i).starts_with("{\\rtf");
}

namespace {

// Where the text of a group goes.
enum class TDest { Text, Skip, FontTable, FontAlt, ColorTable, Picture, FieldInstruction, Bookmark, Upr };

// What a group carries: each group starts with a copy of its parent's.
struct TState {
    TDest dest = TDest::Text;
    TCharFormat chr;
    TParaFormat para;
    TPendingTab tab;
    int uc = 1;
    // Emit drops hidden text in a Text destination, and FinishPicture drops a picture read in a
    // hidden group or placed in one.
    bool hidden = false;
    bool star = false;            // \* opened this group; the next word must be known or the group is skipped
    bool uprChild = false;        // a group right inside \upr: skipped unless it turns out to be \*\ud
    TDest uprOuter = TDest::Text; // where \upr was read: the text of its \ud half goes there
    bool ownsField = false;       // this group opened the innermost field
    bool ownsPicture = false;
};

// The colour being read in the colour table.
struct TColorTableReader {
    TRtfColor color;
    // The parameter is clamped to a byte, so \red300 gives 255, and a colour that has any word is
    // no longer automatic.
    void Word(TKw kw, int param) {
        auto v = static_cast<std::uint8_t>(std::clamp(param, 0, 255));
        (kw == TKw::Red ? color.red : kw == TKw::Green ? color.green : color.blue) = v;
        color.automatic = false;
    }
    // Called at each unescaped ';'. An entry with no colour words stores a fresh TRtfColor, so the
    // indexes of later entries stay in step with the table.
    void EndEntry(std::vector<TRtfColor>& colors) {
        colors.push_back(color);
        color = TRtfColor{};
    }
};

// The bookmark whose name is being read, and one that waits for the text it marks.
struct TBookmarkReader {
    // name collects the text of the Bookmark destination. When that group closes, the name moves
    // to pending, and AppendText puts pending on the next span of text, which always starts a span
    // of its own.
    std::string name, pending;
};

// Which border the \brdr words that follow set: a side of the paragraph (all four after \box), or a
// border of the cell or row being defined, which the table reader hands out.
struct TBorderTarget {
    // paraSide is a paragraph side (0..3), kAll for every side, or kNone; when other is set,
    // BorderWord uses it instead of paraSide.
    static constexpr int kNone = -1, kAll = 4;
    int paraSide = kNone;
    TBorder* other = nullptr;
    TBorder ignored; // borders the view does not draw (between paragraphs, bars)

    void Clear() { Set(kNone, nullptr); }
    // A negative side points other at ignored, so those border words are read but change nothing
    // drawn; sides 0..3 and kAll clear other so the words reach the paragraph.
    void Para(int side) { Set(side, side < 0 ? &ignored : nullptr); } // a TSide, kAll, or -1 for ignored
    void Set(int side, TBorder* border) {
        paraSide = side;
        other = border;
    }
};

// Groups past this depth are not pushed but counted in overflow_, which bounds stack_ on deeply
// nested input.
constexpr size_t kMaxDepth = 512;

class TReader {
public:
    // The bottom state sits below the document's own group: a '}' that would pop it is ignored,
    // and closing the group just above it ends reading. fonts_ and tables_ are given doc_, which
    // is declared before them and so is built first.
    explicit TReader(std::string_view src) : src_(src), fonts_(doc_), tables_(doc_) { stack_.emplace_back(); }

    TDocument Run() {
        // Reading stops at the end of the input or once done_ is set, so bytes after the
        // document's closing brace are never read.
        while (pos_ < src_.size() && !done_) {
            char c = src_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
            } else if (c == '\\') {
                ReadControl();
            } else {
                ++pos_;
                // Bare CR and LF only wrap the lines of the file; a line break after a backslash
                // is what ends a paragraph.
                if (c != '\r' && c != '\n') Char(c);
            }
        }
        // Closing braces may be missing, so undecoded text and an unended paragraph are still
        // kept, an open table row is stored, and the default font is resolved.
        FlushText();
        if (!paragraph_.spans.empty()) EndParagraph();
        tables_.Finish();
        fonts_.ResolveDefault();
        return std::move(doc_);
    }

private:
    TState& Top() { return stack_.back(); }

    // ---- groups

    void OpenGroup() {
        FlushText();
        skip_ = 0;
        // Once one group has overflowed, every group inside it is counted too, so each later '}'
        // undoes one count before any real group is popped.
        if (stack_.size() >= kMaxDepth || overflow_ > 0) {
            ++overflow_;
            return;
        }
        TState next = Top();
        next.star = false;
        next.uprChild = false;
        next.ownsField = false;
        next.ownsPicture = false;
        if (Top().dest == TDest::Upr) {
            next.dest = TDest::Skip;
            next.uprChild = true;
        } else if (Top().dest == TDest::Picture) {
            next.dest = TDest::Skip;
        }
        stack_.push_back(std::move(next));
    }

    void CloseGroup() {
        FlushText();
        skip_ = 0;
        // Undoes one count kept by OpenGroup, without popping.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 1) return; // a stray brace before the document
        if (stack_.size() == 2 && !paragraph_.spans.empty()) EndParagraph(); // the last one, unended
        TState closing = std::move(stack_.back());
        stack_.pop_back();
        // A font entry ends when its group closes as well as at ';'. The default font is resolved
        // once the outermost font-table group has closed.
        if (closing.dest == TDest::FontTable) {
            fonts_.EndEntry();
            if (Top().dest != TDest::FontTable) fonts_.ResolveDefault();
        }
        // Only the group that read \pict finishes the picture; the groups inside it were skipped.
        if (closing.ownsPicture) FinishPicture(closing);
        // The name is handed on only when the outermost Bookmark group closes, so a nested group
        // inside the name does not cut it short.
        if (closing.dest == TDest::Bookmark && Top().dest != TDest::Bookmark && !bookmarks_.name.empty())
            bookmarks_.pending = std::move(bookmarks_.name);
        // A field ends with the group that read \field.
        if (closing.ownsField) fields_.Close();
        if (stack_.size() == 1) done_ = true; // the document's own group has ended
    }

    // ---- tokens

    void ReadControl() {
        // A backslash at the very end of the input is dropped.
        ++pos_;
        if (pos_ >= src_.size()) return;
        char c = src_[pos_];
        if (IsLetter(c)) {
            size_t start = pos_;
            while (pos_ < src_.size() && IsLetter(src_[pos_])) ++pos_;
            // Longer words are cut to 32 letters for the lookup, but every letter is consumed.
            std::string_view word = src_.substr(start, std::min<size_t>(pos_ - start, 32));
            bool hasParam = false;
            long long value = 0;
            bool negative = false;
            // A '-' is a sign only when a digit follows, so in "\b-x" the hyphen stays text.
            if (pos_ + 1 < src_.size() && src_[pos_] == '-' && IsDigit(src_[pos_ + 1])) {
                negative = true;
                ++pos_;
            }
            while (pos_ < src_.size() && IsDigit(src_[pos_])) {
                hasParam = true;
                // Digits stop adding once value reaches INT_MAX, and the clamp below caps it. So
                // \fs99999999999 reads as INT_MAX instead of overflowing, and a negative value
                // reads as -INT_MAX.
                if (value < INT_MAX) value = value * 10 + (src_[pos_] - '0');
                ++pos_;
            }
            // One space after a word delimits it and is consumed; a second space is text.
            if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
            value = std::min<long long>(value, INT_MAX);
            // Without digits, hasParam is false and param is 0.
            Word(word, hasParam, static_cast<int>(negative ? -value : value));
            return;
        }
        ++pos_;
        // When either hex digit is missing, the backslash and quote are dropped and whatever
        // follows is read as plain text.
        if (c == '\'') {
            int hi = pos_ < src_.size() ? HexValue(src_[pos_]) : -1;
            int lo = pos_ + 1 < src_.size() ? HexValue(src_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0) return;
            pos_ += 2;
            if (skip_ > 0) {
                --skip_;
                return;
            }
            if (Top().dest == TDest::Picture) return;
            // The byte joins pending_ undecoded, together with the plain bytes around it, and
            // FlushText decodes the whole run in one call.
            Byte(static_cast<char>(hi * 16 + lo));
            return;
        }
        if (c == '*') {
            Top().star = true;
            return;
        }
        // Every other control symbol counts as one fallback character.
        if (skip_ > 0) {
            --skip_;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Char(c, true);
            break;
        case '~':
            Code(0x00A0);
            break;
        case '_':
            Code(0x2011);
            break;
        // A backslash before a line break acts as \par.
        case '\r':
        case '\n':
            Paragraph();
            break;
        case '\t':
            Code('\t');
            break;
        default:
            break; // \- optional hyphen, \: index sub-entry, \| formula
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A plain character of the stream (escaped: a \{ \} \\ that must never act as syntax).
    void Char(char c, bool escaped = false) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        TState& s = Top();
        switch (s.dest) {
        case TDest::Skip:
        case TDest::Upr:
            return;
        // In a picture, every plain character is handed to the hex reader.
        case TDest::Picture:
            pict_.Hex(c);
            return;
        case TDest::ColorTable:
            // Other characters in the colour table carry no meaning and are dropped.
            if (c == ';' && !escaped) colors_.EndEntry(doc_.colors);
            return;
        case TDest::FontTable:
            // The name is flushed before the entry ends, so its text goes to the entry being
            // closed.
            if (c == ';' && !escaped) {
                FlushText();
                fonts_.EndEntry();
                return;
            }
            break;
        default:
            break;
        }
        if (c == '\t') {
            Code('\t');
        } else if (c != 0) {
            pending_ += c;
        }
    }

    // Unlike Char, a \'hh byte in a font or bookmark name is kept as name text, and \'3b is never
    // taken as an entry end.
    void Byte(char b) {
        TState& s = Top();
        if (s.dest == TDest::Skip || s.dest == TDest::Upr || s.dest == TDest::ColorTable) return;
        pending_ += b;
    }

    // ---- text

    void FlushText() {
        if (pending_.empty()) return;
        std::string bytes = std::move(pending_);
        // A moved-from string is valid but unspecified, so it is cleared.
        pending_.clear();
        const TState& s = Top();
        // Inside the font table no font applies yet, so font names are decoded with the document's
        // code page.
        int font = s.dest == TDest::FontTable || s.dest == TDest::FontAlt ? -1 : fonts_.FontOf(s.chr.font);
        std::string text;
        // A symbol font maps each byte on its own through SymbolGlyph instead of a code page.
        if (font >= 0 && doc_.fonts[font].symbol) {
            for (char b : bytes)
                AppendUtf8(text, SymbolGlyph(doc_.fonts[font].name, static_cast<unsigned char>(b)));
        } else {
            // A font's own code page wins when it is positive; a font with 0 falls back to
            // doc_.codePage, which \ansicpg sets.
            int page = font >= 0 && doc_.fonts[font].codePage > 0 ? doc_.fonts[font].codePage : doc_.codePage;
            text = DecodeCodePage(bytes, page);
        }
        Emit(text);
    }

    void Code(char32_t code) {
        // Flushed first, so the code point follows the bytes read before it.
        FlushText();
        int font = fonts_.FontOf(Top().chr.font);
        // In a symbol font, codes 0xF020..0xF0FF are mapped as the byte code - 0xF000; for
        // example, U+F0B7 goes through SymbolGlyph as byte 0xB7.
        if (font >= 0 && doc_.fonts[font].symbol && code >= 0xF020 && code <= 0xF0FF)
            code = SymbolGlyph(doc_.fonts[font].name, static_cast<unsigned char>(code - 0xF000));
        std::string text;
        AppendUtf8(text, code);
        Emit(text);
    }

    // Text in the Skip, Upr, Picture and ColorTable destinations goes nowhere.
    void Emit(const std::string& text) {
        TState& s = Top();
        switch (s.dest) {
        case TDest::Text:
            if (!s.hidden) AppendText(text, s.chr);
            break;
        case TDest::FieldInstruction:
            fields_.Instruction(text);
            break;
        case TDest::FontTable:
            fonts_.Name(text);
            break;
        case TDest::Bookmark:
            bookmarks_.name += text;
            break;
        case TDest::FontAlt:
            fonts_.Alternative(text);
            break;
        default:
            break;
        }
    }

    // A run in one format grows a single span. A span with a bookmark, or text after a picture,
    // starts a new span.
    void AppendText(const std::string& text, const TCharFormat& format) {
        auto& spans = paragraph_.spans;
        if (!bookmarks_.pending.empty()) {
            spans.push_back(TSpan{text, format, -1, std::move(bookmarks_.pending)});
            // A moved-from string is unspecified, so it is cleared to keep the bookmark from
            // repeating.
            bookmarks_.pending.clear();
            return;
        }
        if (!spans.empty() && spans.back().picture < 0 && spans.back().format == format) {
            spans.back().text += text;
            return;
        }
        spans.push_back(TSpan{text, format, -1, {}});
    }

    void EndParagraph() {
        // The paragraph takes the paragraph and character format of the group it ends in, not
        // those it started with.
        paragraph_.format = Top().para;
        paragraph_.mark = Top().chr;
        // The paragraph mark never carries a link.
        paragraph_.mark.link = -1;
        // Place runs before the move, so the paragraph is pushed with its table, row and cell
        // already set.
        tables_.Place(paragraph_);
        doc_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = TParagraph{};
    }

    void Paragraph() {
        FlushText();
        // Breaks inside font tables, field instructions and other destinations end no paragraph.
        if (Top().dest == TDest::Text) EndParagraph();
    }

    // \cell ends the cell's last paragraph; a cell outside any table, or past the last a row may
    // have, is read as a tab.
    void EndCell() {
        FlushText();
        if (Top().dest != TDest::Text) return;
        if (!Top().para.inTable || !tables_.CanAddCell()) {
            Code('\t');
            return;
        }
        EndParagraph();
        tables_.NextCell();
    }

    void EndRow() {
        FlushText();
        if (Top().dest != TDest::Text) return;
        // Outside a table, \row only ends an open paragraph.
        if (!tables_.InTable()) {
            if (!paragraph_.spans.empty()) EndParagraph();
            return;
        }
        // The row ends its last cell, also one past the cells a row may have.
        if (!paragraph_.spans.empty()) Top().para.inTable ? EndParagraph() : EndCell();
        tables_.EndRow();
    }

    void FinishPicture(const TState& closing) {
        std::optional<TPicture> picture = pict_.Finish();
        // The picture reader is reset whether or not a picture came out, so the next \pict starts
        // clean.
        pict_ = TPictureReader{};
        // A picture is kept only when its parent group reads text and neither group is hidden.
        if (!picture || Top().dest != TDest::Text || Top().hidden || closing.hidden) return;
        doc_.pictures.push_back(std::move(*picture));
        // The picture becomes an empty span whose index points into doc_.pictures.
        paragraph_.spans.push_back(TSpan{{}, Top().chr, static_cast<int>(doc_.pictures.size() - 1), {}});
    }

    // ---- control words

    // Decides whether a word acts at all, then hands it to the part of the reader it belongs to.
    // The order of the early returns matters:
    //  1. \bin's bytes are data in every group, skipped or not, and must be stepped over before
    //     anything else looks at them, or they would be read as braces and words;
    //  2. in a skipped group no word acts, except \ud, which reopens the Unicode half of \upr;
    //  3. then a word may stand for one of the fallback characters after \u, and is dropped;
    //  4. only then does \* judge the word: a destination the reader does not know skips the group.
    void Word(std::string_view name, bool hasParam, int param) {
        TState& s = Top();
        const TKeyword k = FindKeyword(name);
        if (k.kw == TKw::Bin) {
            // \binN is cut to the bytes that are left, so a large N just ends the input; with no N
            // or a negative N, nothing is stepped over.
            const size_t n = std::min<size_t>(hasParam && param > 0 ? param : 0, src_.size() - pos_);
            if (s.dest == TDest::Picture && skip_ == 0) pict_.Binary(src_.substr(pos_, n));
            pos_ += n;
            return;
        }
        if (s.dest == TDest::Skip) {
            if (s.uprChild && k.kw == TKw::Ud) {
                s.dest = s.uprOuter;
                s.star = false;
            }
            return;
        }
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (s.star) {
            s.star = false;
            // \* only says "skip this if you do not know it": writers put it before destinations the
            // reader knows too (AbiWord writes {\*\fldrslt ...}).
            if (k.group != TKwGroup::Destination) {
                // The text read so far still belongs to the group's old destination.
                FlushText();
                s.dest = TDest::Skip;
                return;
            }
        }
        FlushText();
        const TWord w{k.kw, k.value, hasParam, param};
        switch (k.group) {
        case TKwGroup::None:
            break;
        case TKwGroup::Document:
            DocumentWord(w);
            break;
        case TKwGroup::Destination:
            DestinationWord(w);
            break;
        case TKwGroup::Fonts:
            // The Charset word has its own call; every other Fonts word is read as a code page.
            if (s.dest == TDest::FontTable)
                k.kw == TKw::Charset ? fonts_.Charset(param) : fonts_.CodePage(param);
            break;
        case TKwGroup::Colors:
            if (s.dest == TDest::ColorTable) colors_.Word(k.kw, param);
            break;
        case TKwGroup::Char:
            // \f in the font table opens an entry by its number; elsewhere it selects a font,
            // stored as the table index that IndexOf gives.
            if (k.kw == TKw::F && s.dest == TDest::FontTable)
                fonts_.Begin(param);
            else if (k.kw == TKw::F)
                s.chr.font = fonts_.IndexOf(param);
            else
                ApplyCharWord(s.chr, s.hidden, w);
            break;
        case TKwGroup::Para:
            ApplyParaWord(s.para, s.tab, w);
            // \pard drops the border target, so later border words cannot change a side set before
            // it; a side word or \box points them at the paragraph's borders.
            if (k.kw == TKw::Pard) border_.Clear();
            if (k.kw == TKw::ParaBorder) border_.Para(k.value);
            if (k.kw == TKw::Box) border_.Para(TBorderTarget::kAll);
            break;
        case TKwGroup::Border:
            BorderWord(w);
            break;
        case TKwGroup::Break:
            BreakWord(w);
            break;
        case TKwGroup::Table:
            // When the table reader hands back a border, the border words that follow go there;
            // \cellx and \trowd end that target.
            if (TBorder* border = tables_.Word(k.kw, k.value, hasParam, param))
                border_.Set(TBorderTarget::kNone, border);
            else if (k.kw == TKw::CellX || k.kw == TKw::RowDefaults)
                border_.Clear();
            break;
        case TKwGroup::Picture:
            if (s.dest == TDest::Picture) pict_.Word(k.kw, param);
            break;
        }
    }

    void DocumentWord(const TWord& w) {
        TState& s = Top();
        switch (w.kw) {
        case TKw::Ansi:
            doc_.codePage = 1252;
            break;
        case TKw::Mac:
            doc_.codePage = 10000;
            break;
        case TKw::Pc:
            doc_.codePage = 437;
            break;
        case TKw::Pca:
            doc_.codePage = 850;
            break;
        case TKw::AnsiCpg:
            if (w.param > 0) doc_.codePage = w.param;
            break;
        case TKw::Deff:
            fonts_.SetDefault(w.param);
            break;
        case TKw::DefTab:
            if (w.param > 0) doc_.defaultTab = std::clamp(w.param, 36, 31680);
            break;
        case TKw::Uc:
            s.uc = std::clamp(w.param, 0, 8);
            break;
        case TKw::U: {
            char32_t code = static_cast<char32_t>(w.param < 0 ? w.param + 65536 : w.param) & 0xFFFF;
            if (code >= 0xD800 && code <= 0xDBFF) {
                highSurrogate_ = code;
            } else {
                if (code >= 0xDC00 && code <= 0xDFFF && highSurrogate_ != 0)
                    code = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (code - 0xDC00);
                highSurrogate_ = 0;
                if (code != 0) Code(code);
            }
            // The next uc characters, \'hh bytes, control symbols or words are the fallback for
            // readers without Unicode and are skipped.
            skip_ = s.uc;
            break;
        }
        default:
            break;
        }
    }

    void DestinationWord(const TWord& w) {
        TState& s = Top();
        switch (w.kw) {
        case TKw::FontTable:
            s.dest = TDest::FontTable;
            break;
        case TKw::Bookmark:
            // Bookmarks are read only from text; anywhere else the group is skipped.
            if (s.dest == TDest::Text) {
                s.dest = TDest::Bookmark;
                bookmarks_.name.clear();
            } else {
                s.dest = TDest::Skip;
            }
            break;
        case TKw::FontAlt:
            // Alternative font names count only inside the font table.
            s.dest = s.dest == TDest::FontTable ? TDest::FontAlt : TDest::Skip;
            break;
        case TKw::ColorTable:
            s.dest = TDest::ColorTable;
            colors_ = TColorTableReader{};
            break;
        case TKw::Pict:
            // Pictures are read only from text groups; a picture in a font table, field
            // instruction or other destination is skipped.
            if (s.dest == TDest::Text) {
                s.dest = TDest::Picture;
                s.ownsPicture = true;
                pict_ = TPictureReader{};
            } else {
                s.dest = TDest::Skip;
            }
            break;
        case TKw::Field:
            fields_.Open();
            s.ownsField = true;
            break;
        case TKw::FldInst:
            // An instruction outside an open field is skipped.
            s.dest = fields_.IsOpen() ? TDest::FieldInstruction : TDest::Skip;
            break;
        case TKw::FldRslt:
            s.dest = TDest::Text;
            // The result is read as text, inside a link when the field's instruction made one.
            if (const int link = fields_.ResultLink(doc_.links); link >= 0) s.chr.link = link;
            break;
        case TKw::Upr:
            s.uprOuter = s.dest;
            s.dest = TDest::Upr;
            break;
        case TKw::TextDest:
            // Text and field instructions keep their destination; anywhere else the group is
            // skipped.
            if (s.dest != TDest::Text && s.dest != TDest::FieldInstruction) s.dest = TDest::Skip;
            break;
        case TKw::SkipDest:
            s.dest = TDest::Skip;
            break;
        default:
            break;
        }
    }

    void BorderWord(const TWord& w) {
        // A table border that was handed out wins over the paragraph's sides; with neither set,
        // the word is dropped.
        if (border_.other) {
            ApplyBorderWord(*border_.other, w);
        } else if (border_.paraSide == TBorderTarget::kAll) {
            for (TBorder& b : Top().para.borders) ApplyBorderWord(b, w);
        } else if (border_.paraSide >= 0) {
            ApplyBorderWord(Top().para.borders[border_.paraSide], w);
        }
    }

    void BreakWord(const TWord& w) {
        switch (w.kw) {
        case TKw::Par:
            Paragraph();
            break;
        case TKw::Line:
            Code('\n');
            break;
        case TKw::Tab:
        case TKw::NestCell:
            Code('\t');
            break;
        case TKw::Cell:
            EndCell();
            break;
        case TKw::Row:
            EndRow();
            break;
        case TKw::Page:
            // \page ends an open paragraph but never adds an empty one.
            if (!paragraph_.spans.empty()) Paragraph();
            break;
        case TKw::Char:
            // Char words carry their code point in the keyword's value.
            Code(static_cast<char32_t>(w.value));
            break;
        default:
            break;
        }
    }

    // Views the caller's bytes, which must outlive the reader.
    std::string_view src_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<TState> stack_;
    size_t overflow_ = 0; // groups nested deeper than kMaxDepth: read in the deepest kept state
    int skip_ = 0;        // characters still to skip after \u
    char32_t highSurrogate_ = 0;
    std::string pending_; // code-page bytes not yet decoded
    TDocument doc_;
    TParagraph paragraph_;
    TFontTableReader fonts_;
    TColorTableReader colors_;
    TFieldReader fields_;
    TBookmarkReader bookmarks_;
    TTableReader tables_;
    TPictureReader pict_;
    TBorderTarget border_;
};

// Each CR, LF or CRLF ends a paragraph, and the last line gives one only when it has text:
// "a\r\nb" gives two paragraphs, "a\n" gives one, and empty input gives none.
TDocument ReadPlainText(std::string_view bytes) {
    TDocument doc;
    size_t start = 0;
    // The <= lets the text after the last break be read; once start passes the size, the loop
    // ends.
    while (start <= bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        TParagraph p;
        std::string text = DecodeCodePage(bytes.substr(start, end - start), 1252);
        if (!text.empty()) p.spans.push_back(TSpan{std::move(text), {}, -1, {}});
        if (end < bytes.size() || !p.spans.empty()) doc.paragraphs.push_back(std::move(p));
        // CRLF counts as one break, so it leaves no empty paragraph between its two bytes.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return doc;
}

} // namespace

TDocument ReadRtf(std::string_view bytes) {
    if (!LooksLikeRtf(bytes)) return ReadPlainText(bytes);
    return TReader(bytes).Run();
}

} // namespace qv::rtf
