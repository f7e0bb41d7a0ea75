/*
 * Maps control word names to what they do through one hash table, built on the first call to
 * FindKeyword. Each entry pairs a TKw with the TKwGroup that handles it. Valued words also carry
 * an int, such as an alignment, a side, a border style, a merge kind or a character code, so many
 * spellings can share one TKw and differ only by value. Lookup is by exact, case-sensitive name.
 * Unknown words yield TKw::None in TKwGroup::None.
 */
#include "controls/RtfKeywords.h"

#include "controls/RtfModel.h"

#include <string>
#include <unordered_map>

namespace qv::rtf {

TKeyword FindKeyword(std::string_view word) {
    // A function-local static initialised by an immediately invoked lambda. It is built once, on
    // first use, and the language makes that initialisation thread-safe. Its string_view keys
    // point at string literals, so they stay valid for the whole program.
    static const std::unordered_map<std::string_view, TKeyword> table = [] {
        using G = TKwGroup;
        std::unordered_map<std::string_view, TKeyword> t;
        // Entries added this way keep value 0. Because they are assigned through t[name], a later
        // registration of the same name replaces an earlier one.
        auto add = [&](G group, std::initializer_list<std::pair<const char*, TKw>> words) {
            for (const auto& [name, kw] : words) t[name] = {kw, group};
        };
        // Used for words that share one TKw and differ only in what they stand for, such as \ql
        // and \qr, which are both TKw::Align.
        auto valued = [&](G group, TKw kw, std::initializer_list<std::pair<const char*, int>> words) {
            for (const auto& [name, value] : words) t[name] = {kw, group, value};
        };
        // Words that set document-wide reading state, such as the character set, code page,
        // default font and default tab, rather than the current format.
        add(G::Document, {{"ansi", TKw::Ansi},
                          {"mac", TKw::Mac},
                          {"pc", TKw::Pc},
                          {"pca", TKw::Pca},
                          {"ansicpg", TKw::AnsiCpg},
                          {"deff", TKw::Deff},
                          {"deftab", TKw::DefTab},
                          {"uc", TKw::Uc},
                          {"u", TKw::U},
                          {"bin", TKw::Bin}});
        // Words that open a group whose content is read into something other than the running
        // text: the font and colour tables, pictures, field parts and bookmarks.
        add(G::Destination, {{"fonttbl", TKw::FontTable},
                             {"bkmkstart", TKw::Bookmark},
                             {"falt", TKw::FontAlt},
                             {"colortbl", TKw::ColorTable},
                             {"pict", TKw::Pict},
                             {"field", TKw::Field},
                             {"fldinst", TKw::FldInst},
                             {"fldrslt", TKw::FldRslt},
                             {"ud", TKw::Ud},
                             {"upr", TKw::Upr}});
        // Words of the Fonts group, which describe font table entries rather than text.
        add(G::Fonts, {{"fcharset", TKw::Charset}, {"cpg", TKw::Cpg}});
        // The three components of a colour table entry.
        add(G::Colors, {{"red", TKw::Red}, {"green", TKw::Green}, {"blue", TKw::Blue}});
        // ApplyCharWord gives the effect of every word here except \f, which falls to its default
        // case. \striked shares Strike with \strike, and \chcbpat shares Cb with \cb. \highlight
        // keeps its own kind so that its zero can mean no marker. The underline words are
        // registered in the loop further down.
        add(G::Char, {{"plain", TKw::Plain},
                      {"f", TKw::F},
                      {"fs", TKw::Fs},
                      {"b", TKw::B},
                      {"i", TKw::I},
                      {"ulnone", TKw::UlNone},
                      {"strike", TKw::Strike},
                      {"striked", TKw::Strike},
                      {"caps", TKw::Caps},
                      {"scaps", TKw::SmallCaps},
                      {"expnd", TKw::Expnd},
                      {"expndtw", TKw::ExpndTw},
                      {"cf", TKw::Cf},
                      {"cb", TKw::Cb},
                      {"highlight", TKw::Highlight},
                      {"chcbpat", TKw::Cb},
                      {"super", TKw::Super},
                      {"sub", TKw::Sub},
                      {"nosupersub", TKw::NoSuperSub},
                      {"up", TKw::Up},
                      {"dn", TKw::Dn},
                      {"v", TKw::Hidden}});
        // \lin and \rin are read as the same left and right indents as \li and \ri. ApplyParaWord
        // handles each of these words except \box.
        add(G::Para, {{"pard", TKw::Pard},
                      {"li", TKw::Li},
                      {"lin", TKw::Li},
                      {"ri", TKw::Ri},
                      {"rin", TKw::Ri},
                      {"fi", TKw::Fi},
                      {"sb", TKw::Sb},
                      {"sa", TKw::Sa},
                      {"sl", TKw::Sl},
                      {"slmult", TKw::SlMult},
                      {"tx", TKw::Tx},
                      {"intbl", TKw::InTable},
                      {"box", TKw::Box},
                      {"cbpat", TKw::ParaBackground},
                      {"cfpat", TKw::ParaForeground},
                      {"shading", TKw::ParaShading}});
        // \qd is read as justified, with the same value as \qj. ApplyParaWord casts the value back
        // to TAlign.
        valued(G::Para, TKw::Align,
               {{"ql", int(TAlign::Left)},
                {"qr", int(TAlign::Right)},
                {"qc", int(TAlign::Center)},
                {"qj", int(TAlign::Justify)},
                {"qd", int(TAlign::Justify)}});
        // A decimal tab has no TAlign of its own and is kept as a right-aligned stop. Left is the
        // TPendingTab default, so it needs no word here.
        valued(G::Para, TKw::TabAlign,
               {{"tqr", int(TAlign::Right)}, {"tqdec", int(TAlign::Right)}, {"tqc", int(TAlign::Center)}});
        // The leader picked here waits in TPendingTab until the next \tx consumes it.
        valued(G::Para, TKw::TabLeader,
               {{"tldot", int(TLeader::Dots)},
                {"tlhyph", int(TLeader::Hyphens)},
                {"tlul", int(TLeader::Underline)},
                {"tlth", int(TLeader::ThickLine)},
                {"tleq", int(TLeader::Equals)},
                {"tlmdot", int(TLeader::MiddleDots)}});
        // -1: borders between paragraphs and bars beside them, whose properties are read and not shown.
        valued(G::Para, TKw::ParaBorder,
               {{"brdrt", kTop},
                {"brdrl", kLeft},
                {"brdrb", kBottom},
                {"brdrr", kRight},
                {"brdrbtw", -1},
                {"brdrbar", -1}});
        // These four words change the width, colour and spacing of the border named last. The
        // style words follow, each with its value.
        add(G::Border, {{"brdrth", TKw::BorderThick},
                        {"brdrw", TKw::BorderWidth},
                        {"brdrcf", TKw::BorderColor},
                        {"brsp", TKw::BorderSpace}});
        using S = TBorderStyle;
        // Many RTF styles collapse onto the few TBorderStyle values. The triple, wavy-double and
        // thick-thin families all become Double. \brdrwavy, \brdrsh and \brdrhair become Single,
        // and \brdrnil equals \brdrnone.
        valued(G::Border, TKw::BorderStyle,
               {{"brdrnone", int(S::None)},         {"brdrnil", int(S::None)},
                {"brdrs", int(S::Single)},          {"brdrsh", int(S::Single)},
                {"brdrhair", int(S::Single)},       {"brdrdb", int(S::Double)},
                {"brdrtriple", int(S::Double)},     {"brdrwavydb", int(S::Double)},
                {"brdrthtnsg", int(S::Double)},     {"brdrtnthsg", int(S::Double)},
                {"brdrthtnmg", int(S::Double)},     {"brdrtnthmg", int(S::Double)},
                {"brdrthtnlg", int(S::Double)},     {"brdrtnthlg", int(S::Double)},
                {"brdrtnthtnsg", int(S::Double)},   {"brdrtnthtnmg", int(S::Double)},
                {"brdrtnthtnlg", int(S::Double)},   {"brdrwavy", int(S::Single)},
                {"brdrdot", int(S::Dotted)},        {"brdrdash", int(S::Dashed)},
                {"brdrdashsm", int(S::Dashed)},     {"brdrdashd", int(S::DotDash)},
                {"brdrdashdd", int(S::DotDotDash)}, {"brdrdashdotstr", int(S::DotDash)},
                {"brdrinset", int(S::Inset)},       {"brdroutset", int(S::Outset)},
                {"brdrengrave", int(S::Groove)},    {"brdremboss", int(S::Ridge)}});
        // Words that end or split text. \sect and \column are given the same kind as \page.
        add(G::Break, {{"par", TKw::Par},
                       {"line", TKw::Line},
                       {"tab", TKw::Tab},
                       {"cell", TKw::Cell},
                       {"nestcell", TKw::NestCell},
                       {"nestrow", TKw::NestCell},
                       {"row", TKw::Row},
                       {"page", TKw::Page},
                       {"sect", TKw::Page},
                       {"column", TKw::Page}});
        // Named characters carry their Unicode code point as the value, under the single kind
        // TKw::Char.
        valued(G::Break, TKw::Char,
               {{"emdash", 0x2014},
                {"endash", 0x2013},
                {"bullet", 0x2022},
                {"lquote", 0x2018},
                {"rquote", 0x2019},
                {"ldblquote", 0x201C},
                {"rdblquote", 0x201D},
                {"emspace", 0x2003},
                {"enspace", 0x2002},
                {"qmspace", 0x2005},
                {"zwj", 0x200D},
                {"zwnj", 0x200C}});
        // Row and cell definition words that carry no value of their own.
        add(G::Table, {{"trowd", TKw::RowDefaults},
                       {"cellx", TKw::CellX},
                       {"clcbpat", TKw::CellBackground},
                       {"clcfpat", TKw::CellForeground},
                       {"clshdng", TKw::CellShading},
                       {"trgaph", TKw::RowGap},
                       {"trleft", TKw::RowLeft}});
        // The value is a TSide, which matches the index order of TBorders.
        valued(G::Table, TKw::CellBorder,
               {{"clbrdrt", kTop}, {"clbrdrl", kLeft}, {"clbrdrb", kBottom}, {"clbrdrr", kRight}});
        // Besides the four outer sides, row borders name the borders inside the table. Their
        // values kInsideH and kInsideV lie outside the four-entry TBorders, matching the separate
        // insideH and insideV fields of TTableRow.
        valued(G::Table, TKw::RowBorder,
               {{"trbrdrt", kTop},
                {"trbrdrl", kLeft},
                {"trbrdrb", kBottom},
                {"trbrdrr", kRight},
                {"trbrdrh", kInsideH},
                {"trbrdrv", kInsideV}});
        // \clmgf and \clvmgf start a horizontally or vertically merged run of cells. \clmrg and
        // \clvmrg continue it.
        valued(G::Table, TKw::CellMerge, {{"clmgf", int(TMerge::First)}, {"clmrg", int(TMerge::Next)}});
        valued(G::Table, TKw::CellVMerge, {{"clvmgf", int(TMerge::First)}, {"clvmrg", int(TMerge::Next)}});
        // The value is a TVAlign, the vertical placement of text in the cell.
        valued(G::Table, TKw::CellAlign,
               {{"clvertalt", int(TVAlign::Top)},
                {"clvertalc", int(TVAlign::Center)},
                {"clvertalb", int(TVAlign::Bottom)}});
        // Row padding by side. The matching \trpaddf words below name the unit of the same side.
        valued(G::Table, TKw::RowPadding,
               {{"trpaddt", kTop}, {"trpaddl", kLeft}, {"trpaddb", kBottom}, {"trpaddr", kRight}});
        valued(G::Table, TKw::RowPaddingUnit,
               {{"trpaddft", kTop}, {"trpaddfl", kLeft}, {"trpaddfb", kBottom}, {"trpaddfr", kRight}});
        // Word writes the top padding as \clpadl and the left one as \clpadt, and every reader follows it.
        valued(G::Table, TKw::CellPadding,
               {{"clpadl", kTop}, {"clpadt", kLeft}, {"clpadb", kBottom}, {"clpadr", kRight}});
        // The unit words follow the same swapped sides as the cell padding words above them.
        valued(G::Table, TKw::CellPaddingUnit,
               {{"clpadfl", kTop}, {"clpadft", kLeft}, {"clpadfb", kBottom}, {"clpadfr", kRight}});
        // Picture format and size words inside \pict, read by TPictureReader::Word. \macpict and
        // \pmmetafile both become OtherPicture, which Finish never decodes.
        add(G::Picture, {{"pngblip", TKw::PngBlip},
                         {"jpegblip", TKw::JpegBlip},
                         {"dibitmap", TKw::DiBitmap},
                         {"wbitmap", TKw::WBitmap},
                         {"wmetafile", TKw::WMetafile},
                         {"emfblip", TKw::EmfBlip},
                         {"macpict", TKw::OtherPicture},
                         {"pmmetafile", TKw::OtherPicture},
                         {"picw", TKw::PicW},
                         {"pich", TKw::PicH},
                         {"picwgoal", TKw::PicWGoal},
                         {"pichgoal", TKw::PicHGoal},
                         {"picscalex", TKw::PicScaleX},
                         {"picscaley", TKw::PicScaleY},
                         {"wbmbitspixel", TKw::BitsPixel},
                         {"wbmplanes", TKw::Planes},
                         {"wbmwidthbytes", TKw::WidthBytes}});
        // Groups whose text is shown as it stands.
        for (const char* word : {"shppict", "shp", "shprslt", "object", "result", "pntext", "listtext"})
            t[word] = {TKw::TextDest, G::Destination};
        // Every underline variant, whether dotted, double, wavy or thick, maps to plain TKw::Ul.
        // ApplyCharWord therefore treats each one as a single on/off underline.
        for (const char* word :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd",
              "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t[word] = {TKw::Ul, G::Char};
        // Destinations a reader without them must skip even when they are not marked \*.
        for (const char* word : {"stylesheet",
                                 "info",
                                 "header",
                                 "headerl",
                                 "headerr",
                                 "headerf",
                                 "footer",
                                 "footerl",
                                 "footerr",
                                 "footerf",
                                 "footnote",
                                 "pn",
                                 "xe",
                                 "tc",
                                 "txe",
                                 "rxe",
                                 "ftnsep",
                                 "ftnsepc",
                                 "ftncn",
                                 "aftnsep",
                                 "aftnsepc",
                                 "aftncn",
                                 "annotation",
                                 "atnid",
                                 "atnauthor",
                                 "atrfstart",
                                 "atrfend",
                                 "atndate",
                                 "comment",
                                 "private",
                                 "template",
                                 "revtbl",
                                 "listtable",
                                 "listoverridetable",
                                 "rsidtbl",
                                 "filetbl",
                                 "pgdsctbl",
                                 "themedata",
                                 "colorschememapping",
                                 "latentstyles",
                                 "datastore",
                                 "generator",
                                 "docvar",
                                 "userprops",
                                 "bkmkend",
                                 "pnseclvl",
                                 "pntxtb",
                                 "pntxta",
                                 "do",
                                 "nonshppict",
                                 "shpinst",
                                 "objdata",
                                 "objclass",
                                 "objname",
                                 "picprop",
                                 "blipuid",
                                 "fldtype",
                                 "mmathPr",
                                 "xmlnstbl",
                                 "listpicture",
                                 "keywords",
                                 "title",
                                 "subject",
                                 "author",
                                 "operator",
                                 "doccomm",
                                 "buptim"})
            t[word] = {TKw::SkipDest, G::Destination};
        return t;
    }();
    // find compares the characters of the view, so the caller's buffer only needs to live for the
    // call.
    auto it = table.find(word);
    // The default TKeyword carries TKwGroup::None and value 0.
    return it == table.end() ? TKeyword{TKw::None} : it->second;
}

} // namespace qv::rtf
