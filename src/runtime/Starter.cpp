// quorvel-start: the first part of a product file. Linked statically, so that it runs on
// any x86-64 Linux whatever its C library; it unpacks the runtime carried behind it (once,
// into the user's cache) and starts the program through the carried loader. Nothing is
// added to the environment: what the program starts gets the customer's as it was.
//
//   PRODUCT [ARGS...]                  start the program
//   PRODUCT --runtime FOLDER [ARGS...] start it with the runtime in FOLDER as it stands
//                                      (for replacing a carried library)
//   PRODUCT --unpack-runtime FOLDER    write the carried runtime into FOLDER and stop
#include "base/ProgramFile.h"
#include "runtime/RuntimeCache.h"
#include "runtime/RuntimeImage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv::runtime {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string OwnFile(const char* argv0) {
    if (const TPath file = RunningFile(); !file.Empty()) return file.Native();
    // No /proc: the name we were started by, made absolute.
    char* real = argv0 ? ::realpath(argv0, nullptr) : nullptr;
    std::string path = real ? real : "";
    std::free(real);
    return path;
}

// Started from a file manager there is no terminal to read: say it in a window too, with
// whichever of the desktop's own message programs is there.
void Tell(const std::string& text) {
    std::string line = "quorvel: " + text + "\n";
    if (::write(2, line.data(), line.size()) < 0) {
    }
    if (::isatty(2) || (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty())) return;
    const std::string message = "This program cannot start.\n\n" + text;
    const std::vector<std::vector<std::string>> tools = {
        {"zenity", "--error", "--no-markup", "--title=Quorvel", "--text=" + message},
        {"kdialog", "--title", "Quorvel", "--error", message},
        {"xmessage", "-center", message},
    };
    for (const auto& tool : tools) {
        const pid_t pid = ::fork();
        if (pid < 0) return;
        if (pid == 0) {
            std::vector<char*> args;
            for (const std::string& a : tool) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 127) return;
    }
}

int Run(int argc, char** argv) {
    // Started with a standard descriptor closed, the product file would take its number and
    // be read, written or closed as that stream.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return 127;
    const std::string product = OwnFile(argc > 0 ? argv[0] : nullptr);
    // Kept open for the program (it reads its payload through it even if the file is moved
    // meanwhile); the program closes it for what it starts.
    const int fd = ::open(product.empty() ? "/proc/self/exe" : product.c_str(), O_RDONLY);
    if (fd < 0) {
        Tell("cannot read " + product + ": " + std::strerror(errno));
        return 127;
    }
    TRuntimeImage image;
    std::uint64_t imageOffset = 0;
    try {
        std::optional<TCarriedRuntime> carried = FindCarriedRuntime(fd);
        if (!carried) throw ERuntimeImage("no runtime follows the starter");
        image = std::move(carried->Image);
        imageOffset = carried->Offset;
    } catch (const ERuntimeImage& e) {
        Tell(product + " is damaged (" + e.what() + "); download it again.");
        return 127;
    }

    int first = 1;
    std::string folder;
    int inUse = -1;
    const std::string option = argc > 1 ? argv[1] : "";
    try {
        if (option == "--unpack-runtime" || option == "--runtime") {
            if (argc < 3 || !*argv[2]) {
                Tell(option + " needs a folder");
                return 2;
            }
            folder = argv[2];
            first = 3;
            if (option == "--unpack-runtime") {
                if (::mkdir(folder.c_str(), 0755) != 0)
                    throw ERuntimeCache(folder + ": " +
                                        (errno == EEXIST ? std::string("already there; name a new folder")
                                                         : std::strerror(errno)));
                UnpackRuntime(image, {fd, imageOffset}, TPath(folder));
                return 0;
            }
            if (!IsLoaderSafe(folder))
                throw ERuntimeCache(folder +
                                    ": the loader cannot take a folder whose path holds ':', ';' or '$'");
            if (folder.front() != '/') {
                char* real = ::realpath(folder.c_str(), nullptr);
                if (!real) throw ERuntimeCache(folder + ": " + std::strerror(errno));
                folder = real;
                std::free(real);
            }
        } else {
            TCacheEnv env;
            env.Home = Env("HOME");
            env.XdgCacheHome = Env("XDG_CACHE_HOME");
            env.TmpDir = Env("TMPDIR");
            env.Uid = ::getuid();
            env.Now = static_cast<std::int64_t>(std::time(nullptr));
            const TPreparedRuntime prepared = PrepareRuntime(image, {fd, imageOffset}, env);
            folder = prepared.Folder.Native();
            inUse = prepared.InUseFd;
        }
    } catch (const ERuntimeCache& e) {
        Tell(e.what());
        return 127;
    }

    const std::string loader = folder + "/" + image.Loader;
    const std::string libraries = folder + "/" + image.LibraryDir;
    const std::string program = folder + "/" + image.Program;
    const std::string fdText = std::to_string(fd), inUseText = std::to_string(inUse);
    // The loader's own switches put the library path and the program's name in this
    // process alone; the program's switches tell it which file carries its payload, which
    // descriptor keeps its copy of the runtime from being pruned, and what of the
    // environment it is to give back to what it starts.
    std::vector<std::string> owned;
    std::vector<const char*> args = {loader.c_str(),
                                     "--library-path",
                                     libraries.c_str(),
                                     "--argv0",
                                     argc > 0 ? argv[0] : product.c_str(),
                                     program.c_str(),
                                     "--product-fd",
                                     fdText.c_str(),
                                     "--product-file",
                                     product.c_str()};
    if (inUse >= 0) {
        args.push_back("--runtime-lock-fd");
        args.push_back(inUseText.c_str());
    }
    // What would make the carried loader and Qt take the machine's own libraries or plugins
    // (built for its C library and its Qt) is kept from the program, which restores it for
    // what it starts.
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "LD_PRELOAD" || name == "QT_PLUGIN_PATH" || name == "QT_QPA_PLATFORM_PLUGIN_PATH") {
            owned.emplace_back(entry);
            continue;
        }
        environment.push_back(*e);
    }
    environment.push_back(nullptr);
    for (const std::string& e : owned) {
        args.push_back("--restore-environment");
        args.push_back(e.c_str());
    }
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execve(loader.c_str(), const_cast<char* const*>(args.data()), environment.data());
    Tell("cannot start " + loader + ": " + std::strerror(errno));
    return 127;
}

} // namespace
} // namespace qv::runtime

int main(int argc, char** argv) {
    return qv::runtime::Run(argc, argv);
}
