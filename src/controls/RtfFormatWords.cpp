/*
 * Applies one control word at a time to the character, paragraph or border format the reader is
 * building. Each function switches on the word's TKw and leaves the format unchanged for any kind
 * it does not handle. Parameters are clamped so that stray numbers cannot produce out-of-range
 * lengths, sizes or colour indexes.
 */
#include "controls/RtfFormatWords.h"

#include <algorithm>

namespace qv::rtf {

int Twips(int v) {
    // 31680 is 22 inches at 1440 twips per inch. Every paragraph length below passes through this
    // clamp.
    return std::clamp(v, -31680, 31680);
}

void ApplyCharWord(TCharFormat& f, bool& hidden, const TWord& w) {
    switch (w.kw) {
    case TKw::Plain: {
        // A link holds for the whole field result, whatever the result's text resets.
        const int link = f.link;
        f = TCharFormat{};
        f.link = link;
        // Hidden is held outside the format, so \plain clears it separately.
        hidden = false;
        break;
    }
    case TKw::Fs:
        // A missing, zero or negative size falls back to 24 half-points. Larger sizes are capped
        // at 3276.
        f.halfPoints = w.param > 0 ? std::min(w.param, 3276) : 24;
        break;
    case TKw::B:
        f.bold = w.On();
        break;
    case TKw::I:
        f.italic = w.On();
        break;
    case TKw::Ul:
        f.underline = w.On();
        break;
    case TKw::UlNone:
        f.underline = false;
        break;
    case TKw::Strike:
        f.strike = w.On();
        break;
    case TKw::Caps:
        f.caps = w.On();
        break;
    case TKw::SmallCaps:
        f.smallCaps = w.On();
        break;
    case TKw::Expnd: // quarter points
        // A quarter point is 5 twips, so \expnd4 gives 20 twips of extra spacing. The clamp keeps
        // the product within ±5000, the same range \expndtw allows.
        f.spacing = std::clamp(w.param, -1000, 1000) * 5;
        break;
    case TKw::ExpndTw:
        f.spacing = std::clamp(w.param, -5000, 5000);
        break;
    case TKw::Cf:
        // Negative colour numbers become 0, the first colour table entry.
        f.color = std::max(w.param, 0);
        break;
    case TKw::Cb:
        f.background = std::max(w.param, 0);
        break;
    case TKw::Highlight: // \highlight0 switches the marker off, whatever the table's first colour
        f.background = w.param > 0 ? w.param : -1;
        break;
    case TKw::Super:
        f.vertical = 1;
        break;
    case TKw::Sub:
        f.vertical = -1;
        break;
    case TKw::NoSuperSub:
        f.vertical = 0;
        break;
    case TKw::Up:
        f.vertical = w.param > 0 || !w.hasParam ? 1 : 0;
        break;
    case TKw::Dn:
        f.vertical = w.param > 0 || !w.hasParam ? -1 : 0;
        break;
    case TKw::Hidden:
        hidden = w.On();
        break;
    default:
        break;
    }
}

void ApplyParaWord(TParaFormat& p, TPendingTab& tab, const TWord& w) {
    switch (w.kw) {
    case TKw::Pard:
        p = TParaFormat{};
        tab = TPendingTab{};
        break;
    case TKw::Align:
        p.align = static_cast<TAlign>(w.value);
        break;
    case TKw::Li:
        p.leftIndent = Twips(w.param);
        break;
    case TKw::Ri:
        p.rightIndent = Twips(w.param);
        break;
    case TKw::Fi:
        p.firstIndent = Twips(w.param);
        break;
    case TKw::Sb:
        // Space before and after cannot be negative, unlike the indents.
        p.spaceBefore = std::max(0, Twips(w.param));
        break;
    case TKw::Sa:
        p.spaceAfter = std::max(0, Twips(w.param));
        break;
    case TKw::Sl:
        p.lineSpacing = Twips(w.param);
        break;
    case TKw::SlMult:
        p.lineMultiple = w.On();
        break;
    case TKw::TabAlign:
        tab.align = static_cast<TAlign>(w.value);
        break;
    case TKw::TabLeader:
        tab.leader = static_cast<TLeader>(w.value);
        break;
    case TKw::Tx:
        // At most 64 stops are kept. The pending alignment and leader are reset either way, so the
        // next \tx starts as a left stop with no leader.
        if (p.tabs.size() < 64)
            p.tabs.push_back(TTabStop{std::max(0, Twips(w.param)), tab.align, tab.leader});
        tab = TPendingTab{};
        break;
    case TKw::InTable:
        p.inTable = true;
        break;
    case TKw::ParaBackground:
        p.shading.background = std::max(w.param, 0);
        break;
    case TKw::ParaForeground:
        p.shading.foreground = std::max(w.param, 0);
        break;
    case TKw::ParaShading:
        p.shading.density = std::clamp(w.param, 0, 10000);
        break;
    // ParaBorder and Box also arrive here and leave the format unchanged.
    default:
        break;
    }
}

void ApplyBorderWord(TBorder& b, const TWord& w) {
    switch (w.kw) {
    case TKw::BorderStyle:
        b.style = static_cast<TBorderStyle>(w.value);
        break;
    case TKw::BorderThick: // a single line of twice the width
        // A width of 0 counts as 1, so \brdrth on a fresh border gives width 2, and on a width of
        // 10 it gives 20.
        b.style = TBorderStyle::Single;
        b.width = std::max(b.width, 1) * 2;
        break;
    case TKw::BorderWidth:
        b.width = std::clamp(w.param, 0, 255);
        break;
    case TKw::BorderColor:
        b.color = std::max(w.param, 0);
        break;
    case TKw::BorderSpace:
        b.space = std::clamp(w.param, 0, 1440);
        break;
    default:
        break;
    }
}

} // namespace qv::rtf
