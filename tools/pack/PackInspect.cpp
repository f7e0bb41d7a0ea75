/*
 * Reads a built payload back through TInfile, to display it or to extract one of its archives.
 * OpenPayload refuses folders and unreadable files. It opens the payload with a TBoxCatcher in
 * place, so the reader's message boxes become error text, then checks every section from Sections
 * against the footer offset and loads the item lists. InspectPayload formats the result as aligned
 * text or as JSON. ExtractPayloadArchive deciphers one archive into a file through
 * WriteAtomically. The key itself is never printed, only its length.
 */
#include "pack/PackInspect.h"

#include "base/Cp1252.h"
#include "base/Seams.h"
#include "pack/Manifest.h"
#include "pack/PackBuild.h"
#include "pack/PackText.h"
#include "shell/Blowfish.h"
#include "shell/Infile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::pack {

// Installs seams whose message dialog records the text and returns DefaultAnswer for the buttons
// at once; the seams it replaces are kept for the destructor.
TBoxCatcher::TBoxCatcher() {
    SeamFunctions s;
    s.messageDlg = [this](const BoxRequest& r) {
        last = r.text;
        return DefaultAnswer(r.buttons);
    };
    previous_ = InstallSeams(std::move(s));
}

// Restores the seams in place before construction, so catchers must end in reverse order of
// creation; copying is deleted so the restore happens once.
TBoxCatcher::~TBoxCatcher() {
    InstallSeams(std::move(previous_));
}

// A failing stat is not an error here; the open that follows reports it with its system message.
void RefuseFolder(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw EPackError(file + ": is a folder, not a payload file");
}

// Description, logo and the two lists lie back to back from TextOffset; a negative LogoSize counts
// as 0, and the demo list counts only when DemoItemCount is nonzero. E.g. text at 1000 with 200
// bytes and LogoSize -1 puts the logo at 1200 with size 0 and the lists at 1200.
std::vector<TSection> Sections(const TInfile& in) {
    const std::int64_t text = in.TextOffset(), logo = text + in.TextSize(),
                       lists = logo + std::max<std::int32_t>(in.LogoSize(), 0);
    return {
        {"Description", text, in.TextSize()},
        {"Logo", logo, std::max<std::int32_t>(in.LogoSize(), 0)},
        {"FullItems", lists, in.FullListSize()},
        {"DemoItems", lists + in.FullListSize(), in.DemoItemCount() != 0 ? in.DemoListSize() : 0},
        {"FullArchive", in.FullArchiveOffset(), in.FullArchiveSize()},
        {"DemoArchive", in.DemoArchiveOffset(), in.DemoArchiveSize()},
        {"Footer", in.FooterOffset(), static_cast<std::int64_t>(kFooterSize)},
    };
}

namespace {

// Opens, checks the layout and loads the item lists, or raises naming the problem.
std::unique_ptr<TInfile> OpenPayload(const std::string& file) {
    RefuseFolder(file);
    {
        // Opening and closing here reports an unreadable file with its system error, which TInfile
        // would give only as box text.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw EPackError(file + ": " + SysErrorMessage(errno));
        ::close(fd);
    }
    auto in = std::make_unique<TInfile>(TPath(file));
    TBoxCatcher boxes;
    // boxes.last holds the reader's explanation of why the file was rejected.
    if (!in->Open()) throw EPackError(file + ": not a Quorvel payload: " + boxes.last);
    for (const auto& s : Sections(*in)) {
        if (s.offset < 0 || s.size < 0)
            throw EPackError(file + ": inconsistent sizes: the " + s.name + " section has offset " +
                             std::to_string(s.offset) + " and size " + std::to_string(s.size));
        // Every section but the footer must end at or before the footer offset; ending exactly at
        // it fits.
        if (std::string(s.name) != "Footer" && s.offset + s.size > in->FooterOffset())
            throw EPackError(file + ": inconsistent sizes: the " + s.name + " section (offset " +
                             std::to_string(s.offset) + ", " + std::to_string(s.size) +
                             " bytes) runs past the footer at " + std::to_string(in->FooterOffset()));
    }
    try {
        // The reader raises the library's Exception; it is rewrapped so callers only see
        // EPackError naming the file.
        in->LoadItems();
    } catch (const Exception& e) {
        throw EPackError(file + ": " + e.Message());
    }
    // The file is closed once the lists are loaded; the returned object still answers the footer
    // and list queries used below.
    in->CloseFile();
    return in;
}

// A JSON string of UTF-8 text.
std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string InspectPayload(const std::string& file, bool json) {
    const auto in = OpenPayload(file);
    const TPayloadFooter& f = in->Footer();
    std::ostringstream o;
    // Only the key's length is ever reported, never its characters.
    const auto keyNote = std::to_string(in->Key().size()) + " characters";
    if (json) {
        o << "{\n  \"File\": " << JsonString(NameText(file))
          << ",\n  \"FooterOffset\": " << in->FooterOffset()
          << ",\n  \"FooterScrambled\": " << (in->FooterWasScrambled() ? "true" : "false");
        // Fields follow FooterFields order with Key skipped; short strings are converted from
        // Windows-1252 to UTF-8 and quoted, other fields go out as plain numbers.
        for (const auto& field : FooterFields()) {
            if (std::string(field.name) == "Key") continue;
            o << ",\n  \"" << field.name << "\": ";
            if (field.kind == FooterFieldKind::ShortString)
                o << JsonString(Cp1252ToUtf8(f.Text(field)));
            else
                o << f.Value(field);
            // The actions and preview mode derived from InstallOptions are listed right after it.
            if (std::string(field.name) == "InstallOptions")
                o << ",\n  \"FullAction\": " << in->FullAction()
                  << ",\n  \"DemoAction\": " << in->DemoAction()
                  << ",\n  \"PreviewMode\": " << (in->PreviewMode() ? "true" : "false");
        }
        o << ",\n  \"KeyLength\": " << in->Key().size() << ",\n  \"Sections\": {";
        bool first = true;
        for (const auto& s : Sections(*in)) {
            o << (first ? "\n" : ",\n") << "    \"" << s.name << "\": {\"Offset\": " << s.offset
              << ", \"Size\": " << s.size << "}";
            first = false;
        }
        o << "\n  }";
        // Pointers to the lists keep the braced list from copying them.
        for (const auto& [name, list] :
             {std::pair{"FullItems", &in->FullItems()}, {"DemoItems", &in->DemoItems()}}) {
            o << ",\n  \"" << name << "\": [";
            for (int i = 0; i < list->Count(); ++i) o << (i ? ", " : "") << JsonString(NameText((*list)[i]));
            o << "]";
        }
        o << "\n}\n";
        return o.str();
    }
    const auto row = [&](const std::string& name, const std::string& value) {
        // Pads the name to 20 columns and gives longer names one space: "InstallOptions" (14
        // characters) gets 6 spaces.
        o << name << std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') << value << "\n";
    };
    // Payload texts and names may hold control characters: none reaches the terminal as such.
    row("File", Printable(NameText(file)));
    row("Footer",
        "at " + std::to_string(in->FooterOffset()) + (in->FooterWasScrambled() ? ", scrambled" : ", plain"));
    for (const auto& field : FooterFields()) {
        if (std::string(field.name) == "Key") continue;
        row(field.name, field.kind == FooterFieldKind::ShortString ? Printable(Cp1252ToUtf8(f.Text(field)))
                                                                   : f.Display(field));
        if (std::string(field.name) == "InstallOptions") {
            row("  FullAction", std::to_string(in->FullAction()));
            row("  DemoAction", std::to_string(in->DemoAction()));
            row("  PreviewMode", in->PreviewMode() ? "yes" : "no");
        }
    }
    row("Key", in->Key().empty() ? "not set" : "set, " + keyNote);
    o << "\nSection             Offset        Size\n";
    for (const auto& s : Sections(*in)) {
        char buf[96];
        // Widths match the header line above so offsets and sizes line up right-aligned.
        std::snprintf(buf, sizeof buf, "%-18s %10lld  %10lld\n", s.name, static_cast<long long>(s.offset),
                      static_cast<long long>(s.size));
        o << buf;
    }
    for (const auto& [name, list] :
         {std::pair{"FullItems", &in->FullItems()}, {"DemoItems", &in->DemoItems()}}) {
        o << "\n" << name << " (" << list->Count() << ")\n";
        for (const auto& item : *list) o << "  " << Printable(NameText(item)) << "\n";
    }
    return o.str();
}

void ExtractPayloadArchive(const std::string& file, bool demo, const std::string& out) {
    // Checked before anything is opened, since the final rename over OUT would replace the payload
    // itself.
    RefuseOutputOverInputs(out, {{file, "payload"}});
    const auto in = OpenPayload(file);
    // A demo needs both a positive DemoItemCount check through HasDemo and a demo archive with
    // bytes in it.
    if (demo && (!in->HasDemo() || in->DemoArchiveSize() <= 0))
        throw EPackError(file + ": the payload has no demo");
    TBlowfish blowfish;
    // The reader deciphers through this object by pointer, so it must stay alive until
    // WriteAtomically returns.
    SetupCipher(blowfish, in->Key());
    in->SetBlowfish(&blowfish);
    WriteAtomically(out, [&](const std::string& temp) {
        TBoxCatcher boxes;
        // An empty result path means the reader failed and reported why in a box.
        if (in->ExtractArchiveTo(demo, TPath(temp)).Empty()) {
            // The reader's box begins with the file at fault; the one it writes is the hidden one beside OUT.
            const std::string& reason = boxes.last;
            // Box text beginning with the temporary path is reworded to name OUT instead; text
            // beginning with the payload path keeps its name; anything else is prefixed with the
            // payload path.
            for (const auto& [named, shown] : {std::pair{temp, out}, {file, file}})
                if (reason.rfind(named + " ", 0) == 0)
                    throw EPackError(shown + ": " + reason.substr(named.size() + 1));
            throw EPackError(file + ": " + reason);
        }
        // Give the full archive back without the zeros that filled its last cipher block.
        const std::int64_t length = in->Footer().Int32(footer::FullArchiveLength);
        // Only a length within the last 7 bytes is applied: with FullArchiveSize 1024, a length
        // from 1017 to 1023 truncates the file, any other length leaves all 1024 bytes.
        if (!demo && length > in->FullArchiveSize() - 8 && length < in->FullArchiveSize() &&
            ::truncate(temp.c_str(), static_cast<off_t>(length)) != 0)
            throw EPackError(out + ": " + SysErrorMessage(errno));
    });
    // Clears the cipher's key schedule once the archive is written.
    blowfish.Burn();
}

} // namespace qv::pack
