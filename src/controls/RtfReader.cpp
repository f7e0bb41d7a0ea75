#include "controls/RtfReader.h"

#include "controls/RtfCodePage.h"
#include "controls/RtfField.h"
#include "controls/RtfKeywords.h"
#include "controls/RtfPicture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>

namespace qv::rtf {

bool LooksLikeRtf(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.substr(i).starts_with("{\\rtf");
}

namespace {

enum class TDest { Text, Skip, FontTable, FontAlt, ColorTable, Picture, FieldInstruction, Bookmark, Upr };

enum class TPictFormat { None, Png, Jpeg, Dib, Ddb };

struct TPictState {
    TPictFormat format = TPictFormat::None;
    std::vector<std::uint8_t> data;
    int nibble = -1;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    int bitsPixel = 1, planes = 1, widthBytes = 0;
};

struct TState {
    TDest dest = TDest::Text;
    TCharFormat chr;
    TParaFormat para;
    int uc = 1;
    bool hidden = false;
    bool star = false;      // \* opened this group; the next word must be known or the group is skipped
    bool uprChild = false;  // a group right inside \upr: skipped unless it turns out to be \*\ud
    bool ownsField = false; // this group opened the innermost field
    bool ownsPicture = false;
    TAlign tabAlign = TAlign::Left;
};

struct TField {
    std::string instruction;
};

constexpr size_t kMaxDepth = 512;
constexpr int kMaxColumns = 63; // as many cells as a row of Word's may hold

class TReader {
public:
    explicit TReader(std::string_view src) : src_(src) { stack_.emplace_back(); }

    TDocument Run() {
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
                if (c != '\r' && c != '\n') Char(c);
            }
        }
        FlushText();
        if (!paragraph_.spans.empty()) EndParagraph();
        ResolveDefaultFont();
        return std::move(doc_);
    }

private:
    TState& Top() { return stack_.back(); }

    // ---- groups

    void OpenGroup() {
        FlushText();
        skip_ = 0;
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
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 1) return; // a stray brace before the document
        if (stack_.size() == 2 && !paragraph_.spans.empty()) EndParagraph(); // the last one, unended
        TState closing = std::move(stack_.back());
        stack_.pop_back();
        if (closing.dest == TDest::FontTable) {
            FinishFontEntry();
            if (Top().dest != TDest::FontTable) ResolveDefaultFont();
        }
        if (closing.ownsPicture) FinishPicture(closing);
        if (closing.dest == TDest::Bookmark && Top().dest != TDest::Bookmark && !bookmark_.empty())
            pendingBookmark_ = std::move(bookmark_);
        if (closing.ownsField && !fields_.empty()) fields_.pop_back();
        if (stack_.size() == 1) done_ = true; // the document's own group has ended
    }

    // ---- tokens

    void ReadControl() {
        ++pos_;
        if (pos_ >= src_.size()) return;
        char c = src_[pos_];
        if (IsLetter(c)) {
            size_t start = pos_;
            while (pos_ < src_.size() && IsLetter(src_[pos_])) ++pos_;
            std::string_view word = src_.substr(start, std::min<size_t>(pos_ - start, 32));
            bool hasParam = false;
            long long value = 0;
            bool negative = false;
            if (pos_ + 1 < src_.size() && src_[pos_] == '-' && IsDigit(src_[pos_ + 1])) {
                negative = true;
                ++pos_;
            }
            while (pos_ < src_.size() && IsDigit(src_[pos_])) {
                hasParam = true;
                if (value < INT_MAX) value = value * 10 + (src_[pos_] - '0');
                ++pos_;
            }
            if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
            value = std::min<long long>(value, INT_MAX);
            Word(word, hasParam, static_cast<int>(negative ? -value : value));
            return;
        }
        ++pos_;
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
            Byte(static_cast<char>(hi * 16 + lo));
            return;
        }
        if (c == '*') {
            Top().star = true;
            return;
        }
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
        case TDest::Picture:
            PictureChar(c);
            return;
        case TDest::ColorTable:
            if (c == ';' && !escaped) {
                doc_.colors.push_back(color_);
                color_ = TRtfColor{};
            }
            return;
        case TDest::FontTable:
            if (c == ';' && !escaped) {
                FinishFontEntry();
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

    void Byte(char b) {
        TState& s = Top();
        if (s.dest == TDest::Skip || s.dest == TDest::Upr || s.dest == TDest::ColorTable) return;
        pending_ += b;
    }

    // ---- text

    int FontOf(const TState& s) const {
        if (s.chr.font >= 0) return s.chr.font;
        return doc_.defaultFont >= 0 ? doc_.defaultFont : FontIndex(deffNumber_);
    }

    void FlushText() {
        if (pending_.empty()) return;
        std::string bytes = std::move(pending_);
        pending_.clear();
        const TState& s = Top();
        int font = s.dest == TDest::FontTable || s.dest == TDest::FontAlt ? -1 : FontOf(s);
        std::string text;
        if (font >= 0 && doc_.fonts[font].symbol) {
            for (char b : bytes)
                AppendUtf8(text, SymbolGlyph(doc_.fonts[font].name, static_cast<unsigned char>(b)));
        } else {
            int page = font >= 0 && doc_.fonts[font].codePage > 0 ? doc_.fonts[font].codePage : doc_.codePage;
            text = DecodeCodePage(bytes, page);
        }
        Emit(text);
    }

    void Code(char32_t code) {
        FlushText();
        const TState& s = Top();
        int font = FontOf(s);
        if (font >= 0 && doc_.fonts[font].symbol && code >= 0xF020 && code <= 0xF0FF)
            code = SymbolGlyph(doc_.fonts[font].name, static_cast<unsigned char>(code - 0xF000));
        std::string text;
        AppendUtf8(text, code);
        Emit(text);
    }

    void Emit(const std::string& text) {
        TState& s = Top();
        switch (s.dest) {
        case TDest::Text:
            if (!s.hidden) AppendText(text, s.chr);
            break;
        case TDest::FieldInstruction:
            if (!fields_.empty()) fields_.back().instruction += text;
            break;
        case TDest::FontTable:
            fontName_ += text;
            break;
        case TDest::Bookmark:
            bookmark_ += text;
            break;
        case TDest::FontAlt:
            if (fontEntry_ >= 0) doc_.fonts[fontEntry_].alternative += text;
            break;
        default:
            break;
        }
    }

    void AppendText(const std::string& text, const TCharFormat& format) {
        auto& spans = paragraph_.spans;
        if (!pendingBookmark_.empty()) {
            spans.push_back(TSpan{text, format, -1, std::move(pendingBookmark_)});
            pendingBookmark_.clear();
            return;
        }
        if (!spans.empty() && spans.back().picture < 0 && spans.back().format == format) {
            spans.back().text += text;
            return;
        }
        spans.push_back(TSpan{text, format, -1, {}});
    }

    void EndParagraph() {
        paragraph_.format = Top().para;
        if (paragraph_.format.inTable) {
            if (table_ < 0) {
                doc_.tables.emplace_back();
                table_ = static_cast<int>(doc_.tables.size() - 1);
                row_ = column_ = 0;
            }
            paragraph_.table = table_;
            paragraph_.row = row_;
            paragraph_.column = column_;
        } else {
            table_ = -1;
        }
        doc_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = TParagraph{};
    }

    // \cell ends the cell's last paragraph; a cell outside any table is read as a tab.
    void EndCell() {
        FlushText();
        if (Top().dest != TDest::Text) return;
        if (!Top().para.inTable || column_ >= kMaxColumns) {
            Code('\t');
            return;
        }
        EndParagraph();
        ++column_;
    }

    void EndRow() {
        FlushText();
        if (Top().dest != TDest::Text) return;
        if (table_ < 0) {
            if (!paragraph_.spans.empty()) EndParagraph();
            return;
        }
        if (!paragraph_.spans.empty()) EndCell();
        auto& rows = doc_.tables[table_].rows;
        if (rows.size() <= static_cast<size_t>(row_)) rows.resize(row_ + 1);
        rows[row_] = TTableRow{cellRight_, borders_ > 0};
        ++row_;
        column_ = 0;
    }

    void Paragraph() {
        FlushText();
        if (Top().dest == TDest::Text) EndParagraph();
    }

    // ---- tables

    int FontIndex(int number) const {
        auto it = fontIndex_.find(number);
        return it == fontIndex_.end() ? -1 : it->second;
    }

    void ResolveDefaultFont() {
        if (doc_.defaultFont < 0) doc_.defaultFont = FontIndex(deffNumber_);
    }

    void FinishFontEntry() {
        FlushText();
        if (fontEntry_ < 0) {
            fontName_.clear();
            return;
        }
        TRtfFont& f = doc_.fonts[fontEntry_];
        size_t b = fontName_.find_first_not_of(' ');
        size_t e = fontName_.find_last_not_of(' ');
        f.name = b == std::string::npos ? std::string() : fontName_.substr(b, e - b + 1);
        std::string lower = f.name;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (lower == "symbol" || lower.starts_with("wingdings") || lower == "webdings") f.symbol = true;
        fontName_.clear();
        fontEntry_ = -1;
    }

    // ---- pictures

    void PictureChar(char c) {
        int v = HexValue(c);
        if (v < 0) return;
        if (pict_.nibble < 0) {
            pict_.nibble = v;
        } else {
            pict_.data.push_back(static_cast<std::uint8_t>(pict_.nibble * 16 + v));
            pict_.nibble = -1;
        }
    }

    void FinishPicture(const TState& closing) {
        TPictState p = std::move(pict_);
        pict_ = TPictState{};
        if (Top().dest != TDest::Text || Top().hidden || closing.hidden) return;
        TPicture picture;
        switch (p.format) {
        case TPictFormat::Png:
            picture.kind = TPictureKind::Png;
            picture.data = std::move(p.data);
            break;
        case TPictFormat::Jpeg:
            picture.kind = TPictureKind::Jpeg;
            picture.data = std::move(p.data);
            break;
        case TPictFormat::Dib:
            picture.kind = TPictureKind::Bmp;
            picture.data = BmpOfDib(p.data);
            break;
        case TPictFormat::Ddb:
            picture.kind = TPictureKind::Bmp;
            picture.data =
                BmpOfDdb(p.data, p.picw, p.pich, p.widthBytes, p.bitsPixel * std::max(1, p.planes));
            break;
        case TPictFormat::None:
            return;
        }
        if (picture.data.empty()) return;
        auto size = [](int goal, int pixels, int scale) -> int {
            long long twips = goal > 0 ? goal : static_cast<long long>(std::max(0, pixels)) * 15;
            twips = twips * std::clamp(scale, 1, 1000) / 100;
            return static_cast<int>(std::min<long long>(twips, 1 << 20));
        };
        // \picw is in pixels for bitmaps; only the goal sizes are trusted for all kinds.
        picture.width = size(p.goalw, p.format == TPictFormat::Ddb ? p.picw : 0, p.scalex);
        picture.height = size(p.goalh, p.format == TPictFormat::Ddb ? p.pich : 0, p.scaley);
        doc_.pictures.push_back(std::move(picture));
        paragraph_.spans.push_back(TSpan{{}, Top().chr, static_cast<int>(doc_.pictures.size() - 1), {}});
    }

    // ---- control words

    void Word(std::string_view word, bool hasParam, int param) {
        TState& s = Top();
        const TKeyword k = FindKeyword(word);

        if (k.kw == TKw::Bin) {
            // Binary data is raw bytes whatever the group; they must never be read as syntax.
            size_t n = std::min<size_t>(hasParam && param > 0 ? param : 0, src_.size() - pos_);
            if (s.dest == TDest::Picture && skip_ == 0)
                pict_.data.insert(pict_.data.end(), src_.begin() + pos_, src_.begin() + pos_ + n);
            pos_ += n;
            return;
        }
        if (s.dest == TDest::Skip) {
            if (s.uprChild && k.kw == TKw::Ud) s.dest = TDest::Text;
            return;
        }
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (s.star) {
            s.star = false;
            if (k.kw != TKw::FldInst && k.kw != TKw::TextDest && k.kw != TKw::Ud && k.kw != TKw::FontAlt &&
                k.kw != TKw::Bookmark) {
                FlushText();
                s.dest = TDest::Skip;
                return;
            }
        }
        const bool afterBorder = lastWasBorder_;
        lastWasBorder_ = k.kw == TKw::Border;
        bool on = !hasParam || param != 0;
        FlushText();
        switch (k.kw) {
        case TKw::None:
        case TKw::Bin:
            break;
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
            if (param > 0) doc_.codePage = param;
            break;
        case TKw::Deff:
            deffNumber_ = param;
            break;
        case TKw::Uc:
            s.uc = std::clamp(param, 0, 8);
            break;
        case TKw::U: {
            char32_t code = static_cast<char32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
            if (code >= 0xD800 && code <= 0xDBFF) {
                highSurrogate_ = code;
            } else {
                if (code >= 0xDC00 && code <= 0xDFFF && highSurrogate_ != 0)
                    code = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (code - 0xDC00);
                highSurrogate_ = 0;
                if (code != 0) Code(code);
            }
            skip_ = s.uc;
            break;
        }
        case TKw::FontTable:
            s.dest = TDest::FontTable;
            break;
        case TKw::Bookmark:
            if (s.dest == TDest::Text) {
                s.dest = TDest::Bookmark;
                bookmark_.clear();
            } else {
                s.dest = TDest::Skip;
            }
            break;
        case TKw::FontAlt:
            s.dest = s.dest == TDest::FontTable ? TDest::FontAlt : TDest::Skip;
            break;
        case TKw::ColorTable:
            s.dest = TDest::ColorTable;
            color_ = TRtfColor{};
            break;
        case TKw::Pict:
            if (s.dest == TDest::Text) {
                s.dest = TDest::Picture;
                s.ownsPicture = true;
                pict_ = TPictState{};
            } else {
                s.dest = TDest::Skip;
            }
            break;
        case TKw::Field:
            fields_.emplace_back();
            s.ownsField = true;
            break;
        case TKw::FldInst:
            s.dest = fields_.empty() ? TDest::Skip : TDest::FieldInstruction;
            break;
        case TKw::FldRslt:
            s.dest = TDest::Text;
            if (!fields_.empty()) {
                std::string link = LinkOfInstruction(fields_.back().instruction);
                if (!link.empty()) s.chr.link = link;
            }
            break;
        case TKw::Ud:
            break;
        case TKw::Upr:
            s.dest = TDest::Upr;
            break;
        case TKw::TextDest:
            if (s.dest != TDest::Text && s.dest != TDest::FieldInstruction) s.dest = TDest::Skip;
            break;
        case TKw::SkipDest:
            s.dest = TDest::Skip;
            break;
        case TKw::Charset:
            if (s.dest == TDest::FontTable && fontEntry_ >= 0) {
                doc_.fonts[fontEntry_].codePage = CodePageOfCharset(param);
                if (param == 2) doc_.fonts[fontEntry_].symbol = true;
            }
            break;
        case TKw::Cpg:
            if (s.dest == TDest::FontTable && fontEntry_ >= 0 && param > 0)
                doc_.fonts[fontEntry_].codePage = param;
            break;
        case TKw::Red:
        case TKw::Green:
        case TKw::Blue:
            if (s.dest == TDest::ColorTable) {
                auto v = static_cast<std::uint8_t>(std::clamp(param, 0, 255));
                (k.kw == TKw::Red ? color_.red : k.kw == TKw::Green ? color_.green : color_.blue) = v;
                color_.automatic = false;
            }
            break;
        case TKw::F:
            if (s.dest == TDest::FontTable) {
                FinishFontEntry();
                int index = FontIndex(param);
                if (index < 0) {
                    doc_.fonts.emplace_back();
                    doc_.fontNumbers.push_back(param);
                    index = static_cast<int>(doc_.fonts.size() - 1);
                    fontIndex_[param] = index;
                }
                fontEntry_ = index;
            } else {
                s.chr.font = FontIndex(param);
            }
            break;
        case TKw::Plain: {
            std::string link = std::move(s.chr.link);
            s.chr = TCharFormat{};
            s.chr.link = std::move(link);
            s.hidden = false;
            break;
        }
        case TKw::Fs:
            s.chr.halfPoints = param > 0 ? std::min(param, 3276) : 24;
            break;
        case TKw::B:
            s.chr.bold = on;
            break;
        case TKw::I:
            s.chr.italic = on;
            break;
        case TKw::Ul:
            s.chr.underline = on;
            break;
        case TKw::UlNone:
            s.chr.underline = false;
            break;
        case TKw::Strike:
            s.chr.strike = on;
            break;
        case TKw::Cf:
            s.chr.color = std::max(param, 0);
            break;
        case TKw::Cb:
            s.chr.background = std::max(param, 0);
            break;
        case TKw::Super:
            s.chr.vertical = 1;
            break;
        case TKw::Sub:
            s.chr.vertical = -1;
            break;
        case TKw::NoSuperSub:
            s.chr.vertical = 0;
            break;
        case TKw::Up:
            s.chr.vertical = param > 0 || !hasParam ? 1 : 0;
            break;
        case TKw::Dn:
            s.chr.vertical = param > 0 || !hasParam ? -1 : 0;
            break;
        case TKw::Hidden:
            s.hidden = on;
            break;
        case TKw::Pard:
            s.para = TParaFormat{};
            break;
        case TKw::Ql:
            s.para.align = TAlign::Left;
            break;
        case TKw::Qr:
            s.para.align = TAlign::Right;
            break;
        case TKw::Qc:
            s.para.align = TAlign::Center;
            break;
        case TKw::Qj:
            s.para.align = TAlign::Justify;
            break;
        case TKw::Li:
            s.para.leftIndent = Twips(param);
            break;
        case TKw::Ri:
            s.para.rightIndent = Twips(param);
            break;
        case TKw::Fi:
            s.para.firstIndent = Twips(param);
            break;
        case TKw::Sb:
            s.para.spaceBefore = std::max(0, Twips(param));
            break;
        case TKw::Sa:
            s.para.spaceAfter = std::max(0, Twips(param));
            break;
        case TKw::Sl:
            s.para.lineSpacing = Twips(param);
            break;
        case TKw::SlMult:
            s.para.lineMultiple = on;
            break;
        case TKw::Tx:
            if (s.para.tabs.size() < 64)
                s.para.tabs.push_back(TTabStop{std::max(0, Twips(param)), s.tabAlign});
            s.tabAlign = TAlign::Left;
            break;
        case TKw::Tqr:
            s.tabAlign = TAlign::Right;
            break;
        case TKw::Tqc:
            s.tabAlign = TAlign::Center;
            break;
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
        case TKw::InTable:
            s.para.inTable = true;
            break;
        case TKw::RowDefaults:
            cellRight_.clear();
            borders_ = 0;
            lastWasBorder_ = false;
            break;
        case TKw::CellX:
            if (cellRight_.size() < static_cast<size_t>(kMaxColumns))
                cellRight_.push_back(std::clamp(param, 0, 31680));
            break;
        case TKw::Border:
            ++borders_;
            break;
        case TKw::NoBorder:
            if (afterBorder) --borders_;
            break;
        case TKw::Page:
            if (!paragraph_.spans.empty()) Paragraph();
            break;
        case TKw::Char:
            Code(k.ch);
            break;
        case TKw::PngBlip:
            SetPictFormat(s, TPictFormat::Png);
            break;
        case TKw::JpegBlip:
            SetPictFormat(s, TPictFormat::Jpeg);
            break;
        case TKw::DiBitmap:
            SetPictFormat(s, TPictFormat::Dib);
            break;
        case TKw::WBitmap:
            SetPictFormat(s, TPictFormat::Ddb);
            break;
        case TKw::OtherPicture:
            SetPictFormat(s, TPictFormat::None);
            break;
        case TKw::PicW:
            pict_.picw = param;
            break;
        case TKw::PicH:
            pict_.pich = param;
            break;
        case TKw::PicWGoal:
            pict_.goalw = param;
            break;
        case TKw::PicHGoal:
            pict_.goalh = param;
            break;
        case TKw::PicScaleX:
            pict_.scalex = param;
            break;
        case TKw::PicScaleY:
            pict_.scaley = param;
            break;
        case TKw::BitsPixel:
            pict_.bitsPixel = std::clamp(param, 1, 32);
            break;
        case TKw::Planes:
            pict_.planes = std::clamp(param, 1, 4);
            break;
        case TKw::WidthBytes:
            pict_.widthBytes = std::max(param, 0);
            break;
        }
    }

    void SetPictFormat(const TState& s, TPictFormat format) {
        if (s.dest == TDest::Picture) pict_.format = format;
    }

    static int Twips(int v) { return std::clamp(v, -31680, 31680); } // 22 inches either way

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
    std::vector<TField> fields_;
    int deffNumber_ = 0;
    std::unordered_map<int, int> fontIndex_; // \fN number to index into doc_.fonts
    int fontEntry_ = -1;
    std::string fontName_;
    int table_ = -1, row_ = 0, column_ = 0; // the table being read and where in it
    std::vector<int> cellRight_;            // the current row's \cellx edges
    int borders_ = 0;                       // border words of the row, less those set to none
    bool lastWasBorder_ = false;
    std::string bookmark_, pendingBookmark_; // the name being read, and one waiting for its text
    TRtfColor color_;
    TPictState pict_;
};

TDocument ReadPlainText(std::string_view bytes) {
    TDocument doc;
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        TParagraph p;
        std::string text = DecodeCodePage(bytes.substr(start, end - start), 1252);
        if (!text.empty()) p.spans.push_back(TSpan{std::move(text), {}, -1, {}});
        if (end < bytes.size() || !p.spans.empty()) doc.paragraphs.push_back(std::move(p));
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
