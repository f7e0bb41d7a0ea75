// quorvel-pack: builds, inspects, verifies and extracts the payload behind the Quorvel program.
#include "base/Exception.h"
#include "base/TempFiles.h"
#include "pack/Manifest.h"
#include "pack/PackBuild.h"
#include "pack/PackInspect.h"
#include "pack/PackText.h"
#include "pack/PackVerify.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Usage text that main prints after the message of any UsageError, but not after other errors.
const char* const kUsage = R"(usage:
  quorvel-pack build MANIFEST -o OUT [--stub PROGRAM | --system-libraries] [--plain-footer]
  quorvel-pack inspect FILE [--json]
  quorvel-pack verify FILE
  quorvel-pack extract FILE (--demo | --full) -o OUT
Options come before "--"; a name after it may begin with "-".
)";

// "NN% name" on one line of a terminal while members are coded.
class TProgressLine {
public:
    // Progress is drawn only when standard error (descriptor 2) is a terminal, so redirected
    // output never receives carriage-return redraws.
    TProgressLine() : enabled_(::isatty(2) == 1) {}
    // Erases any line still on screen when the object goes out of scope, so later output starts on
    // a clean line.
    ~TProgressLine() { Clear(); }
    // Returns an empty callback when disabled; otherwise the lambda captures this, so the
    // TProgressLine must outlive every call made through the sink.
    qv::pack::TPackProgress Sink() {
        if (!enabled_) return {};
        return [this](const std::string& name, int percent) {
            // Skips the redraw when neither the name nor the percent has changed since the last
            // call.
            if (name == name_ && percent == percent_) return;
            name_ = name;
            percent_ = percent;
            // "\r\033[K" returns to the line start and clears it; the padding right-aligns the
            // percent in three columns, e.g. 5 gives "  5% ", 42 gives " 42% ", 100 gives "100% ".
            std::cerr << "\r\033[K" << (percent < 100 ? percent < 10 ? "  " : " " : "") << percent << "% "
                      << name << std::flush;
            shown_ = true;
        };
    }
    void Clear() {
        // Writes the erase sequence only if something was drawn, so a disabled or unused line
        // leaves the terminal untouched.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::string name_;
    // Starts at -1 so the first call always draws, even at 0%.
    int percent_ = -1;
};

// Thrown for a bad command line; main adds the usage text only for this kind of error.
struct UsageError {
    std::string text;
};

// The stub of the same build tree, beside this tool, or where the package installs it:
// the portable one (the program with every library it needs) unless the product is for
// machines that have the same libraries as this one.
std::string DefaultStub(bool systemLibraries) {
    const std::string name = systemLibraries ? "quorvel" : "quorvel-portable";
    std::error_code ec;
    // On failure the error is ignored and self is empty, so every candidate below becomes a path
    // relative to the working directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto dir = self.parent_path();
    // Searched in order (build tree, beside the tool, installed library directory); the first
    // existing file wins.
    const std::vector<std::filesystem::path> places = {dir / "../../src/shell" / name, dir / name,
                                                       dir / "../lib/quorvel" / name};
    for (const auto& p : places)
        if (qv::FileExists(p.string())) return p.lexically_normal().string();
    // The message lists all three candidates so the user sees where the stub was looked for.
    throw qv::pack::EPackError("no stub program: " + name + " was not found at " +
                               places[0].lexically_normal().string() + ", " + places[1].string() + " or " +
                               places[2].lexically_normal().string() +
                               "; build it or name a program with --stub");
}

int Run(const std::vector<std::string>& args) {
    // args holds the command line without the program name, so args[0] is the command.
    if (args.empty()) throw UsageError{"a command is needed"};
    const std::string& command = args[0];
    std::vector<std::string> positional;
    std::string out, stub;
    bool plainFooter = false, systemLibraries = false, json = false, demo = false, full = false,
         optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" a name may begin with "-".
        if (optionsEnded) {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Consumes the following argument by advancing i; an option given last, such as a trailing
        // "-o", throws instead of reading past the end.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        // A command-specific option is accepted only with its own command; with any other command
        // it falls through to the unknown-option branch, as does a lone "-".
        if (a == "-o" || a == "--output")
            out = value();
        else if (a == "--stub" && command == "build")
            stub = value();
        else if (a == "--system-libraries" && command == "build")
            systemLibraries = true;
        else if (a == "--plain-footer" && command == "build")
            plainFooter = true;
        else if (a == "--json" && command == "inspect")
            json = true;
        else if (a == "--demo" && command == "extract")
            demo = true;
        else if (a == "--full" && command == "extract")
            full = true;
        else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option " + a + " for " + command};
        else
            positional.push_back(a);
    }
    // Checked before the command is matched, so every command, and an unknown one, needs exactly
    // one file.
    if (positional.size() != 1) throw UsageError{command + " takes one file"};
    if (command == "build") {
        if (out.empty()) throw UsageError{"build needs -o OUT"};
        if (systemLibraries && !stub.empty())
            throw UsageError{"--stub and --system-libraries exclude each other"};
        const auto manifest = qv::pack::ReadManifest(positional[0]);
        TProgressLine progress;
        // DefaultStub is called only when --stub was not given, and it may throw EPackError before
        // anything is built.
        qv::pack::BuildPayloadFile(manifest, stub.empty() ? DefaultStub(systemLibraries) : stub, out,
                                   plainFooter, progress.Sink(), [&progress](const std::string& text) {
                                       // Clears the progress line first so a warning is not
                                       // appended to a half-drawn progress line.
                                       progress.Clear();
                                       std::cerr << "quorvel-pack: warning: " << qv::pack::Printable(text)
                                                 << "\n";
                                   });
        return 0;
    }
    if (command == "verify") {
        if (!out.empty()) throw UsageError{"verify writes to the standard output"};
        qv::pack::TVerifyReport report;
        {
            TProgressLine progress;
            report = qv::pack::VerifyPayload(positional[0], progress.Sink());
        }
        for (const auto& p : report.problems)
            std::cerr << "quorvel-pack: " << qv::pack::Printable(positional[0] + ": " + p) << "\n";
        // Any problem gives exit status 1; the summary goes to standard output only when there are
        // none.
        if (!report.problems.empty()) return 1;
        std::cout << qv::pack::Printable(positional[0]) << ": " << report.summary << "\n";
        return 0;
    }
    if (command == "inspect") {
        if (!out.empty()) throw UsageError{"inspect writes to the standard output"};
        std::cout << qv::pack::InspectPayload(positional[0], json);
        return 0;
    }
    if (command == "extract") {
        // Equality catches both flags given and neither given.
        if (demo == full) throw UsageError{"extract needs --demo or --full"};
        if (out.empty()) throw UsageError{"extract needs -o OUT"};
        qv::pack::ExtractPayloadArchive(positional[0], demo, out);
        return 0;
    }
    // Reached only when no command above matched.
    throw UsageError{"unknown command " + command};
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "quorvel-pack: " << qv::pack::Printable(e.text) << "\n" << kUsage;
    } catch (const qv::Exception& e) {
        // One line whatever the names in it hold.
        std::cerr << "quorvel-pack: " << qv::pack::Printable(e.Message()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "quorvel-pack: " << qv::pack::Printable(e.what()) << "\n";
    }
    // Every caught exception ends with exit status 1.
    return 1;
}
