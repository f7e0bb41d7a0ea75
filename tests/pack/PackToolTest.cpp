// Drives the built quorvel-pack program: its commands, its output and its refusals.
#include "PackFiles.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "shell/Infile.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qv {
namespace {

using test::Q;
using test::TPackFolder;

using Result = test::TCommandResult;

// Joins the built tool's path and the arguments into one shell command line, so every path a
// caller passes must already be quoted with Q; the result carries the exit status and the captured
// stdout and stderr.
Result RunTool(const std::string& args) {
    return test::RunCommand(std::string(QV_PACK_TOOL) + " " + args, true);
}

// Builds the whole stderr line the tool prints for a manifest whose PaymentMethods include cards,
// newline included, so tests can append it to other warnings and compare stderr exactly.
std::string CardWarning(const std::string& manifest) {
    return "quorvel-pack: warning: " + manifest +
           ": PaymentMethods offers card payment, so card numbers of orders saved for \"e-mail later\" will "
           "travel by the customer's ordinary e-mail, scrambled but not encrypted; offer online orders "
           "(OrderMethods 4) or telephone orders (OrderMethods 1) beside it, or take checks only\n";
}

// Files in the folder other than the inputs: a half-written output would show here.
int Leftovers(const TPackFolder& f, const std::string& out) {
    // Lists every entry of the folder, hidden ones too (-A), and counts the names that start with
    // a dot, then out, then a dot: for out "OUT" a name like ".OUT.x" counts and "OUT" itself does
    // not.
    const std::string cmd = "ls -A " + Q(f.Path("")) + " | grep -c " + Q("^\\." + out + "\\.");
    FILE* p = ::popen(cmd.c_str(), "r");
    int count = 0;
    // grep -c still prints 0 when nothing matches, so a failed read means the pipe gave no number;
    // -1 then makes every caller's comparison with 0 fail instead of passing silently.
    if (std::fscanf(p, "%d", &count) != 1) count = -1;
    ::pclose(p);
    return count;
}

// One fixture goes through build, inspect in text and in JSON, extract of both archives, and a
// second build with --plain-footer over the same output.
TEST(PackTool, BuildInspectAndExtractRoundTrip) {
    TPackFolder f;
    const std::string manifest = f.WriteManifest(), out = f.Path("atlas");
    Result r = RunTool("build " + Q(manifest) + " -o " + Q(out) + " --stub " + Q(f.Path("stub")));
    ASSERT_EQ(r.status, 0) << r.err;
    // Equality on all of stderr: exactly the FullAction warning, then the card warning, in that
    // order; any further warning fails the test.
    EXPECT_EQ(r.err, "quorvel-pack: warning: " + manifest +
                         ": FullAction 3 offers to start the installed program, but the full package has 2 "
                         "items, so none will be started; give the package one item, or choose FullAction 0 "
                         "or 2\n" +
                         CardWarning(manifest));
    // st is zero-initialised, so a failed stat leaves no stray mode bits; the check then needs the
    // owner-execute bit on the output.
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the payload is a program";

    r = RunTool("inspect " + Q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each fragment must appear as written, the column spacing included, so a change in the layout
    // of the text report fails here.
    for (const char* text :
         {"ProductName         Tessarn Atlas", "FullAction        3", "PreviewMode       no",
          "Footer              at ", "scrambled", "Key                 set, 15 characters",
          "FullItems (2)\n  atlas.sh\n  README.txt", "DemoItems (1)\n  atlas-demo.sh"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The report may show the key's length (15) but never the key text itself.
    EXPECT_EQ(r.out.find("Kestrune-Key-01"), std::string::npos) << "the key itself is not shown";

    r = RunTool("inspect --json " + Q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    TTempFile json("pack-json");
    WriteFileBytes(json.Path(), r.out);
    // python3 exits non-zero when the JSON does not parse or an assertion fails, and the trailing
    // ", d" prints the decoded object as the assertion message; Price must be the string "19.50"
    // and PreviewMode a real false, not 0.
    const std::string check =
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d['ProductName']=='Tessarn Atlas' and d['Price']=='19.50' and d['FullAction']==3 "
        "and d['DemoAction']==1 and d['PreviewMode'] is False and d['PaymentMethods']==31 "
        "and d['FullItems']==['atlas.sh','README.txt'] and d['DemoItems']==['atlas-demo.sh'] "
        "and d['Sections']['FullArchive']['Size']==4096 and d['FooterScrambled'] is True "
        "and all(k in d for k in ['CompanyName','Phone','Fax','OrderEmail','ContactEmail','MailAddress',"
        "'SmtpServer','QuestionsHeader','Question1','Question2','Question3','Question4','WebUrl',"
        "'RequiredSpace','OrderMethods','InstallOptions','TextOffset','DemoArchiveOffset']), d\" " +
        Q(json.Path());
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;

    // Extraction must give back exactly the bytes of the archive file named in the manifest.
    r = RunTool("extract " + Q(out) + " --full -o " + Q(f.Path("full.out")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(f.Path("full.out")) == ReadFileBytes(f.Path("full.lzh")))
        << "the full archive comes back without its padding to whole cipher blocks";
    r = RunTool("extract " + Q(out) + " --demo -o " + Q(f.Path("demo.out")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(f.Path("demo.out")) == ReadFileBytes(f.Path("demo.lzh")));

    // The second build writes over the existing output; with --plain-footer the text report shows
    // ", plain" where the first build showed "scrambled".
    r = RunTool("build " + Q(manifest) + " --plain-footer -o " + Q(out) + " --stub " + Q(f.Path("stub")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(RunTool("inspect " + Q(out)).out.find(", plain"), std::string::npos);
}

TEST(PackTool, NamesBeginningWithADashFollowADoubleDash) {
    TPackFolder f;
    // Copies the fixture's manifest text under a name that starts with a dash.
    f.Put("-atlas.manifest", f.manifest);
    // Runs from inside the folder so the dash names are passed bare, not as absolute paths that
    // would start with a slash.
    const std::string in = "cd " + Q(f.Path("")) + " && " + QV_PACK_TOOL + " ";
    // "-atlas" right after -o is taken as that option's value; the manifest name only follows
    // "--", which ends option parsing.
    Result r = test::RunCommand(in + "build -o -atlas --stub stub -- -atlas.manifest", true);
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::RunCommand(in + "inspect -- -atlas", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Tessarn Atlas"), std::string::npos);
    // The same holds for an output named "-d.lzh" and for an input after "--" on extract.
    r = test::RunCommand(in + "extract --demo -o -d.lzh -- -atlas", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(f.Path("-d.lzh")) == ReadFileBytes(f.Path("demo.lzh")));
}

// Table of failing runs: each case gets a fresh folder whose OUT file already holds known text,
// and the tool must exit 1 with one "quorvel-pack: " line, write nothing to stdout, and leave OUT
// and its folder as they were.
TEST(PackTool, BadInputGivesOneMessageAndLeavesOutAlone) {
    const struct {
        const char* name;
        std::function<std::string(TPackFolder&)> args; // prepares the case, returns the arguments
        std::string expected;                          // part of the message
    } cases[] = {
        {"missing manifest",
         [](TPackFolder& f) {
             // The expected text includes the closing quote and period before the system's error
             // text, so the way the path is quoted is checked too.
             return "build " + Q(f.Path("none.manifest")) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "none.manifest\". No such file or directory"},
        {"bad manifest line",
         [](TPackFolder& f) {
             f.manifest += "Colour = blue\n";
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "product.manifest:19: unknown field \"Colour\""},
        {"unreadable logo",
         [](TPackFolder& f) {
             ::unlink(f.Path("logo.bmp").c_str());
             // The logo is deleted before the manifest is written, so the manifest still names it.
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "logo.bmp: cannot read the logo"},
        {"empty description",
         [](TPackFolder& f) {
             // An empty file is below the allowed range of 1 to 65535 bytes.
             f.Put("description.rtf", "");
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "description.rtf: the description must have 1 to 65535 bytes, it has 0"},
        {"missing stub",
         [](TPackFolder& f) {
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("nostub"));
         },
         "nostub: cannot read the stub program"},
        {"not a payload",
         [](TPackFolder& f) {
             // 4000 bytes of 'j' with no payload structure; Put returns the path it wrote.
             return "extract " + Q(f.Put("junk", std::string(4000, 'j'))) + " --full -o OUT";
         },
         "junk: not a Quorvel payload: Quorvel is corrupted. Text size is bad."},
        {"short file", [](TPackFolder& f) { return "inspect " + Q(f.Put("tiny", "MZ")); },
         "tiny: not a Quorvel payload: Could not seek to footer"},
        {"truncated payload",
         [](TPackFolder& f) {
             // The build's result is not checked here; if it failed, the expected message would
             // not appear and the case fails there.
             const std::string built = f.Path("built");
             RunTool("build " + Q(f.WriteManifest()) + " -o " + Q(built) + " --stub " + Q(f.Path("stub")));
             const std::string bytes = ReadFileBytes(built);
             // Drop 100 bytes of the demo archive but keep the footer at the end.
             f.Put("cut", bytes.substr(0, bytes.size() - 1784 - 100) + bytes.substr(bytes.size() - 1784));
             return "extract " + Q(f.Path("cut")) + " --demo -o OUT";
         },
         "cut: inconsistent sizes: the DemoArchive section"},
        {"no demo",
         [](TPackFolder& f) {
             // Both lines must be present exactly as written: find would return npos and erase
             // would throw std::out_of_range.
             for (const char* line : {"DemoArchive = demo.lzh\n", "DemoItems = demo.items\n"})
                 f.manifest.erase(f.manifest.find(line), std::string(line).size());
             RunTool("build " + Q(f.WriteManifest()) + " -o " + Q(f.Path("nodemo")) + " --stub " +
                     Q(f.Path("stub")));
             return "extract " + Q(f.Path("nodemo")) + " --demo -o OUT";
         },
         "nodemo: the payload has no demo"},
        {"unwritable output folder",
         [](TPackFolder& f) {
             return "build " + Q(f.WriteManifest()) + " -o " + Q(f.Path("no/such/dir/x")) + " --stub " +
                    Q(f.Path("stub"));
         },
         "no/such/dir/x: cannot write here"},
        {"a folder for the description",
         [](TPackFolder& f) {
             std::filesystem::create_directory(f.Path("docs"));
             // 15 is the length of "description.rtf", so the manifest names the folder "docs" in
             // its place.
             f.manifest.replace(f.manifest.find("description.rtf"), 15, "docs");
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "docs is a folder, not a file"},
        {"a folder for the manifest",
         [](TPackFolder& f) { return "build " + Q(f.Path("")) + " -o OUT --stub " + Q(f.Path("stub")); },
         "the manifest is a folder, not a file"},
        {"a line break in a package file's name",
         [](TPackFolder& f) {
             // The file name holds a real line break; the expected message shows it escaped as
             // \x0A. UseFolders is called once both trees exist.
             f.PutTree("pkg/two\nlines.txt", "x");
             f.PutTree("demo/d.txt", "d");
             f.UseFolders();
             return "build " + Q(f.WriteManifest()) + " -o OUT --stub " + Q(f.Path("stub"));
         },
         "pkg/two\\x0Alines.txt: a member name cannot hold a line break or another control character"},
        {"a folder to inspect", [](TPackFolder& f) { return "inspect " + Q(f.Path("")); },
         "is a folder, not a payload file"},
        {"usage", [](TPackFolder&) { return std::string("extract something -o OUT"); },
         "extract needs --demo or --full"},
    };
    // Each case uses a new TPackFolder, so the changes one case makes to the manifest or files
    // never reach the next.
    for (const auto& c : cases) {
        TPackFolder f;
        f.Put("OUT", "previous contents");
        std::string args = c.args(f);
        // Replaces every " OUT" token, 4 characters with its leading space, by the quoted path of
        // the pre-filled file: "extract X --full -o OUT" becomes "extract X --full -o
        // '<folder>/OUT'".
        for (std::size_t at; (at = args.find(" OUT")) != std::string::npos;)
            args.replace(at, 4, " " + Q(f.Path("OUT")));
        const Result r = RunTool(args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        // rfind with position 0 only matches at the start, so this checks that stderr begins with
        // the tool's prefix.
        EXPECT_EQ(r.err.rfind("quorvel-pack: ", 0), 0u) << c.name << ": " << r.err;
        // The usage case is left out of the line count below.
        if (std::string(c.name) != "usage") {
            // Besides the fixture's warning about FullAction: one line.
            std::string err = r.err;
            // Cuts each warning from its start through its newline, so the count of newlines left
            // is the number of error lines.
            for (std::size_t at; (at = err.find("quorvel-pack: warning: ")) != std::string::npos;)
                err.erase(at, err.find('\n', at) + 1 - at);
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": one line\n" << r.err;
        }
        // The failed run must neither change OUT nor leave a hidden ".OUT." file beside it.
        EXPECT_EQ(ReadFileBytes(f.Path("OUT")), "previous contents") << c.name;
        EXPECT_EQ(Leftovers(f, "OUT"), 0) << c.name << ": a temporary file was left";
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// The output replaces what OUT names: were it an input, the publisher's file would be lost.
TEST(PackTool, AnOutputThatIsAnInputIsRefused) {
    // Each case names an output, relative to the folder, that is one of the build's inputs, or the
    // payload itself for extract, and the message the tool must give.
    const struct {
        const char* out; // below the folder
        const char* expected;
    } cases[] = {
        {"product.manifest", "the output would replace the manifest"},
        {"logo.bmp", "the output would replace the logo"},
        {"./sub/../description.rtf", "the output would replace the description"},
        {"stub", "the output would replace the stub program"},
        {"demo.items", "the output would replace the demo item list"},
        {"pkg/bin/atlas.sh", "the output would replace a file of the full folder"},
        {"built", "the output would replace the payload"}, // extract
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the output name under test.
        SCOPED_TRACE(c.out);
        TPackFolder f;
        // With "sub" present, "./sub/../description.rtf" resolves to the description, so the tool
        // must compare the resolved files, not the spelling of the paths.
        std::filesystem::create_directory(f.Path("sub"));
        f.PutTree("pkg/bin/atlas.sh", "#!/bin/sh\n");
        // Only the "pkg/" case needs the manifest switched to package folders; the demo tree is
        // created for it first.
        const bool folders = std::string(c.out).rfind("pkg/", 0) == 0;
        if (folders) {
            f.PutTree("demo/d.txt", "d");
            f.UseFolders();
        }
        // A good payload is built first in every iteration; the "built" case then uses it as the
        // input to extract.
        const std::string manifest = f.WriteManifest();
        Result r =
            RunTool("build " + Q(manifest) + " -o " + Q(f.Path("built")) + " --stub " + Q(f.Path("stub")));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string target = f.Path(c.out), before = ReadFileBytes(target);
        // For "built" the payload is both the input and the output of extract; every other case
        // rebuilds with -o pointing at an input.
        r = std::string(c.out) == "built"
                ? RunTool("extract " + Q(target) + " --demo -o " + Q(target))
                : RunTool("build " + Q(manifest) + " -o " + Q(target) + " --stub " + Q(f.Path("stub")));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // Compares with the bytes read before the run, so a refused run must leave the input
        // untouched.
        EXPECT_TRUE(ReadFileBytes(target) == before) << "the input was replaced";
    }
    // A link in OUT's place is replaced, not the file it leads to.
    TPackFolder f;
    // A relative link named "link" that resolves to the folder's logo.bmp.
    ASSERT_EQ(::symlink("logo.bmp", f.Path("link").c_str()), 0);
    const std::string logo = ReadFileBytes(f.Path("logo.bmp"));
    const Result r = RunTool("build " + Q(f.WriteManifest()) + " -o " + Q(f.Path("link")) + " --stub " +
                             Q(f.Path("stub")));
    // Writing to the link is allowed, since the link itself is replaced; the logo's bytes must
    // stay the same.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(f.Path("logo.bmp")) == logo);
}

TEST(PackTool, AnInterruptedBuildLeavesOutAsItWas) {
    TPackFolder f;
    // 24 << 20 is 25165824 random bytes made with seed 9.
    f.Put("full.lzh", test::RandomBytes(24 << 20, 9)); // long enough to be caught while it is written
    f.Put("OUT", "previous contents");
    // Becomes true once a hidden ".OUT." file exists, that is once the tool has begun writing,
    // which is when the signal is sent.
    const auto parts = [&] { return Leftovers(f, "OUT") > 0; };
    // The returned value is read as a wait status by the checks that follow.
    const int status = test::InterruptWhen(
        QV_PACK_TOOL, {"build", f.WriteManifest(), "-o", "OUT", "--stub", "stub"}, f.Path(""), parts, SIGINT);
    // If the tool exited normally before the signal came, the test shows nothing about cleanup, so
    // that case counts as a failure.
    EXPECT_TRUE(WIFSIGNALED(status)) << "finished before the signal";
    EXPECT_EQ(Leftovers(f, "OUT"), 0) << "the hidden part beside OUT stayed";
    EXPECT_EQ(ReadFileBytes(f.Path("OUT")), "previous contents");
}

// Writes v in little-endian order into four existing bytes: v=3 gives 03 00 00 00 and v=-1 gives
// FF FF FF FF; at+3 must lie inside bytes, since operator[] does not check.
void PutInt32(std::string& bytes, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// verify must find every kind of damage, one line for each problem.
TEST(PackTool, VerifyCatchesDamagedPayloads) {
    // Byte offsets into the good payload: the footer, each archive with its size, and lists, the
    // first offset past text and logo from which the item names are searched.
    struct Layout {
        std::int64_t footer, full, fullSize, demo, demoSize, lists;
    };
    const struct {
        const char* name;
        std::function<void(std::string&, const Layout&)> damage;
        std::vector<std::string> expected; // one per line of the output
    } cases[] = {
        {"flipped byte in the full archive",
         [](std::string& b, const Layout& l) { b[l.full + l.fullSize / 2] ^= 0x40; },
         {"the full archive's member \"maps\\trails.txt\""}},
        {"flipped byte in the demo archive",
         [](std::string& b, const Layout& l) { b[l.demo + l.demoSize - 5] ^= 0x01; },
         {"the demo archive's member \"atlas-demo.sh\""}},
        {"item missing from the archive",
         [](std::string& b, const Layout& l) { b[b.find("README.txt", l.lists) + 9] = 'x'; },
         {"FullItems: \"README.txx\" is not in the full archive"}},
        {"wrong full item count",
         [](std::string& b, const Layout& l) { PutInt32(b, l.footer + 42, 3); },
         {"FullItemCount is 3 but the full item list has 2 lines"}},
        {"wrong demo item count and a missing item",
         [](std::string& b, const Layout& l) {
             // Both faults must be reported, the count line first, then the missing item.
             PutInt32(b, l.footer + 46, 2);
             // Changes the first 'a' of "atlas-demo" found at or after lists, so the item list no
             // longer matches the archive.
             b[b.find("atlas-demo", l.lists)] = 'b';
         },
         {"DemoItemCount is 2 but the demo item list has 1 line",
          "DemoItems: \"btlas-demo.sh\" is not in the demo archive"}},
        {"full archive size not a multiple of 8",
         [](std::string& b, const Layout& l) {
             // The good payload verifies, so its full archive size is a multiple of 8; that size
             // less 3 is not one.
             PutInt32(b, l.footer + 26, static_cast<std::int32_t>(l.fullSize - 3));
         },
         {"is not a multiple of 8, so its last block cannot be deciphered"}},
        {"truncated",
         [](std::string& b, const Layout&) { b.resize(b.size() / 2); },
         {"not a Quorvel payload: Quorvel is corrupted. Text size is bad."}},
        {"truncated inside the demo archive, the footer kept",
         [](std::string& b, const Layout& l) { b.erase(static_cast<std::size_t>(l.footer) - 20, 20); },
         {"the DemoArchive section (offset"}},
    };
    TPackFolder f;
    f.PutTree("pkg/README.txt", "Tessarn Atlas\r\n");
    f.PutTree("pkg/maps/trails.txt", test::RandomBytes(3000, 4)); // most of the archive, whatever the method
    f.PutTree("demo/atlas-demo.sh", "#!/bin/sh\necho demo\n");
    f.UseFolders();
    // The good payload must verify clean: 2 full and 1 demo item, so 3 members in all, and nothing
    // on stderr.
    const std::string good = f.Path("good");
    Result r = RunTool("build " + Q(f.WriteManifest()) + " --plain-footer -o " + Q(good) + " --stub " +
                       Q(f.Path("stub")));
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool("verify " + Q(good));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, good + ": OK: 2 full items, 1 demo item, 3 members with the right CRC\n");
    EXPECT_EQ(r.err, "");

    TRecordingSeams seams;
    // Reads the section offsets once from the good file and closes it before any damaged copy is
    // written.
    TInfile in{TPath(good)};
    ASSERT_TRUE(in.Open());
    const Layout layout{in.FooterOffset(),    in.FullArchiveOffset(),
                        in.FullArchiveSize(), in.DemoArchiveOffset(),
                        in.DemoArchiveSize(), in.TextOffset() + in.TextSize() + in.LogoSize()};
    in.CloseFile();
    for (const auto& c : cases) {
        // Every case starts again from the good bytes, so each damage is tested alone.
        std::string bytes = ReadFileBytes(good);
        c.damage(bytes, layout);
        // Put writes "bad" again for each case and returns its path.
        const std::string bad = f.Put("bad", bytes);
        r = RunTool("verify " + Q(bad));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        std::vector<std::string> lines;
        // Splits stderr at each newline; text after the last newline is not counted as a line.
        for (std::size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(r.err.substr(at, nl - at));
        // ASSERT stops the test at the first case whose line count is off, so a later line index
        // is never out of range.
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name << ":\n" << r.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Every line must begin with the prefix followed by the damaged file's path.
            EXPECT_EQ(lines[i].rfind("quorvel-pack: " + bad + ": ", 0), 0u) << c.name << ": " << lines[i];
            EXPECT_NE(lines[i].find(c.expected[i]), std::string::npos) << c.name << ": " << lines[i];
        }
    }
}

// What the tool writes names OUT, never the hidden file it fills first.
TEST(PackTool, ExtractErrorsNameOut) {
    TPackFolder f;
    const std::string built = f.Path("built");
    Result r = RunTool("build " + Q(f.WriteManifest()) + " --plain-footer -o " + Q(built) + " --stub " +
                       Q(f.Path("stub")));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = ReadFileBytes(built);
    bytes[bytes.size() - 1784 + 1720] = '\0'; // the key's length: no key
    f.Put("nokey", bytes);
    const std::string out = f.Path("full.out");
    // The error must begin with OUT's path and the cipher's name, with no ".part" name in it, and
    // OUT must not be created.
    r = RunTool("extract " + Q(f.Path("nokey")) + " --full -o " + Q(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quorvel-pack: " + out + ": Blowfish", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(".part"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(out));
}

// Names and texts as they are: UTF-8 paths once encoded in JSON, control characters
// escaped on the terminal.
TEST(PackTool, InspectShowsNamesAsTheyAreAndEscapesControls) {
    TPackFolder f;
    // 13 is the length of "Tessarn Atlas"; the new name holds a BEL and an ESC sequence.
    f.manifest.replace(f.manifest.find("Tessarn Atlas"), 13, "Atlas\x07 \x1B[2J Pro");
    // A UTF-8 item name, with CRLF line ends in the item list.
    f.Put("full.items", "caf\xC3\xA9.sh\r\nREADME.txt\r\n");
    const std::string folder = f.Path("Café Жк");
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/atlas";
    Result r = RunTool("build " + Q(f.WriteManifest()) + " -o " + Q(out) + " --stub " + Q(f.Path("stub")));
    ASSERT_EQ(r.status, 0) << r.err;

    r = RunTool("inspect " + Q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("File                " + out + "\n"), std::string::npos) << r.out;
    // Control bytes are shown as \xNN text, so no raw ESC reaches the terminal, while the UTF-8
    // item name passes unchanged.
    EXPECT_NE(r.out.find("ProductName         Atlas\\x07 \\x1B[2J Pro\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_NE(r.out.find("  caf\xC3\xA9.sh\n"), std::string::npos) << r.out;

    r = RunTool("inspect --json " + Q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    TTempFile json("pack-json");
    WriteFileBytes(json.Path(), r.out);
    // In JSON the path must decode back to the exact UTF-8 path, and the control characters to the
    // raw values.
    const std::string check =
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
        "assert d['File']==sys.argv[2] and d['FullItems'][0]=='caf\\u00e9.sh' "
        "and d['ProductName']=='Atlas\\u0007 \\u001b[2J Pro', d\" " +
        Q(json.Path()) + " " + Q(out);
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

TEST(PackTool, WithoutAStubProgramTheBuildSaysSo) {
    // The tool looks for quorvel beside it; a copy of the tool in an empty folder finds none.
    TPackFolder f;
    // Copies the tool's binary into an empty folder and makes it executable; no --stub is given,
    // so the build needs a stub beside that copy.
    const std::string tool = f.Put("quorvel-pack", ReadFileBytes(QV_PACK_TOOL));
    ::chmod(tool.c_str(), 0755);
    const std::string cmd =
        Q(tool) + " build " + Q(f.WriteManifest()) + " -o " + Q(f.Path("out")) + " 2>" + Q(f.Path("err"));
    // system returns a wait status, so WEXITSTATUS gives the tool's exit code.
    const int st = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_NE(ReadFileBytes(f.Path("err")).find("no stub program"), std::string::npos);
    EXPECT_FALSE(FileExists(f.Path("out")));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The sample is built from its folders, verifies, and each package expands with lhasa to its folder's tree.
TEST(PackTool, SampleProductRoundTripsThroughLhasa) {
    TPackFolder f;
    const std::string samples = std::string(QV_SOURCE_DIR) + "/samples/";
    const std::string out = f.Path("tidewatch");
    // The manifest and both package folders come from the sample folder of the source tree.
    Result r = RunTool("build " + Q(samples + "sample.manifest") + " -o " + Q(out) + " --stub /bin/true");
    ASSERT_EQ(r.status, 0) << r.err;
    // The sample's actions fit its packages; it takes cards, which e-mail later carries.
    EXPECT_EQ(r.err, CardWarning(samples + "sample.manifest"));
    r = RunTool("verify " + Q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    // 4 full items plus 1 demo item give 5 members.
    EXPECT_EQ(r.out, out + ": OK: 4 full items, 1 demo item, 5 members with the right CRC\n");
    r = RunTool("inspect " + Q(out));
    EXPECT_NE(
        r.out.find("FullItems (4)\n  README.txt\n  charts\\port-kestrel.txt\n  harbours.dat\n  tidewatch\n"),
        std::string::npos)
        << r.out;
    // For each package: extract it, unpack it with lhasa into a new folder, and compare that
    // folder with the sample's tree; mkdir fails if the folder exists, and any failing step gives
    // a non-zero status.
    for (const char* kind : {"demo", "full"}) {
        const std::string archive = f.Path(std::string(kind) + ".lzh"), dir = f.Path(kind);
        r = RunTool("extract " + Q(out) + " --" + kind + " -o " + Q(archive));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string cmd = "mkdir " + Q(dir) + " && cd " + Q(dir) + " && lhasa -xq " + Q(archive) +
                                " && diff -r " + Q(samples + kind) + " " + Q(dir);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kind << ": lhasa expands it to another tree";
    }
}

} // namespace
} // namespace qv
