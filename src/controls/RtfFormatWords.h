// What the character, paragraph and border words do to the formats they set.
#pragma once

#include "controls/RtfKeywords.h"
#include "controls/RtfModel.h"

namespace qv::rtf {

// A control word with its parameter, as the formats see it.
struct TWord {
    TKw kw = TKw::None;
    int value = 0; // what the keyword table says the word stands for
    bool hasParam = false;
    int param = 0;
    bool On() const { return !hasParam || param != 0; } // \b and \b1 switch on, \b0 off
};

// Character formats (TKwGroup::Char) other than the font, which needs the font table; \v sets
// hidden.
void ApplyCharWord(TCharFormat& format, bool& hidden, const TWord& word);

// The tab stop being defined: \tqr, \tqc and the leader words come before their \tx.
struct TPendingTab {
    TAlign align = TAlign::Left;
    TLeader leader = TLeader::None;
};

// Paragraph formats (TKwGroup::Para) other than the borders, whose words pick the border the
// next \brdr words set.
void ApplyParaWord(TParaFormat& format, TPendingTab& tab, const TWord& word);

// The properties of one border (TKwGroup::Border).
void ApplyBorderWord(TBorder& border, const TWord& word);

// Lengths are kept within 22 inches either way, the widest page a writer allows.
int Twips(int v);

} // namespace qv::rtf
