// Dial-up through pppd where NetworkManager does not run: the phone book is the
// peers folder, a dial is "pppd call ENTRY" kept in the foreground so that its
// log tells the progress, the live links are pppd's run files, and a hang-up is
// a signal. A password reaches pppd through a named pipe in an owner-only
// folder: it passes through the kernel's pipe buffer, never through a file's
// contents, a command line or an environment.
#include "net/RasProvider.h"

#include "base/Secrets.h"
#include "base/StringList.h"
#include "base/TempFiles.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

// posix_spawn in Dial is given this process's environment unchanged, so pppd inherits every
// variable set here.
extern char** environ;

namespace qv {

namespace {

// How often the run files and the interface are looked at during a dial.
constexpr auto kRunFileCheck = std::chrono::milliseconds(500);
// Keeps the last lines of pppd's log for the text of a failure.
constexpr std::size_t kRecentLines = 8;
// Far beyond any secret pppd takes, and well within what the hand-over pipe holds.
constexpr std::size_t kMaxPassword = 4096;

// stat follows symbolic links, so a link to a folder counts as a folder here, and a link to a file
// counts as a regular file below.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unset variable and one set to the empty string both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Returns the first executable regular file named pppd, searching PATH in order and then the two
// administrator folders, or an empty string when none qualifies. Empty PATH elements are skipped
// rather than read as the current folder.
std::string FindProgram() {
    std::vector<std::string> dirs;
    std::stringstream path(EnvOr("PATH", ""));
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty()) dirs.push_back(dir);
    // pppd lives in the administrator's folders, which a user's PATH often leaves out.
    dirs.push_back("/usr/sbin");
    dirs.push_back("/sbin");
    for (const auto& dir : dirs) {
        const std::string candidate = dir + "/pppd";
        if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Names in a peers folder that are not entries: hidden files and the leftovers of editors and packages.
bool IsPeerName(std::string_view name) {
    // Example: ".hidden" and "isp~" are refused here, while "isp" goes on to the remaining checks.
    if (name.empty() || name.front() == '.' || name.back() == '~') return false;
    // Any control character in a name rules it out, since such a name cannot be shown or passed on
    // a command line as typed.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    // Example: "isp.dpkg-old" is dropped, while "isp.old" still counts as an entry.
    for (const std::string_view tail :
         {".bak", ".orig", ".dpkg-old", ".dpkg-new", ".dpkg-dist", ".rpmnew", ".rpmsave"})
        if (name.ends_with(tail)) return false;
    return true;
}

// An option file that names a password of its own; one it cannot read is taken to hold none.
bool PeerHoldsPassword(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        // Because >> skips leading blanks, an indented "password x" counts; "#password x" does
        // not, because its first word is "#password".
        if (words >> first && first == "password") return true;
    }
    return false;
}

// The option text that hands pppd the password, quoted by its option-file rules.
std::string PasswordOption(const std::string& password) {
    // Example: the password a"b\c becomes the line password "a\"b\\c" followed by a newline.
    std::string text = "password \"";
    for (const char c : password) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    text += "\"\n";
    return text;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
    // The arguments are separated by NUL bytes; a process that is gone or cannot be read yields an
    // empty vector.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    // Example: "/usr/sbin/pppd" gives "pppd"; a path with no slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Ipv4AddressOf(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string address;
    // The loop stops at the first IPv4 address found on the named interface. An interface with
    // none, or a failed getifaddrs, gives an empty string, and the list is freed whenever it was
    // obtained.
    for (const ifaddrs* a = list; a && address.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || interfaceName != a->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;
    }
    ::freeifaddrs(list);
    return address;
}

// Turns pppd's exit status into an error number. Only status 8 consults the kept log lines: "BUSY"
// is tested before the dial-tone and answer texts, so a log holding both BUSY and NO CARRIER gives
// reLineBusy. Any status not listed gives reDeviceError.
std::uint32_t ExitError(int code, const std::deque<std::string>& recent) {
    // A plain substring search over the lines kept in recent, at most kRecentLines of them.
    auto said = [&](std::string_view word) {
        return std::any_of(recent.begin(), recent.end(),
                           [&](const std::string& line) { return line.find(word) != std::string::npos; });
    };
    switch (code) {
    case 0:
    case 12:
    case 13:
    case 14:
    case 16:
        return reRemoteHungUp;
    case 1:
    case 2:
    case 11:
        return reServiceReported;
    case 3:
        return reNotAllowed;
    case 4:
        return reServiceUnavailable;
    case 5:
        return reUserEnded;
    case 6:
    case 7:
    case 9:
        return reDeviceUnavailable;
    case 8:
        if (said("BUSY")) return reLineBusy;
        if (said("NO DIALTONE") || said("NO DIAL TONE")) return reNoDialTone;
        if (said("NO CARRIER") || said("NO ANSWER")) return reNoAnswer;
        return reDeviceError;
    case 10:
        return reNoProtocols;
    case 15:
        return reResponseTimeout;
    case 18:
        return reDeviceFailed;
    case 19:
        return reAuthFailed;
    default:
        return reDeviceError;
    }
}

// Drives one pppd at a time. Dial spawns it with its log on a pipe, Poll reads that log and reaps
// the child to turn both into events, and HangUp signals it. Signalled pids wait in hungUp_ until
// Reap collects them.
class TPppdProvider final : public TRasProvider {
public:
    TPppdProvider(std::string program, std::string peersDir, std::string runDir)
        : program_(std::move(program)), peersDir_(std::move(peersDir)), runDir_(std::move(runDir)) {}
    ~TPppdProvider() override;

    std::uint32_t EnumEntries(std::vector<std::string>& names) override;
    std::uint32_t EnumConnections(std::vector<TRasConnection>& connections) override;
    std::uint32_t GetIpAddress(const std::string& handle, std::string& address) override;
    // pppd keeps no password it is given, so there is nothing to remove.
    std::uint32_t Dial(const std::string& entry, const std::string& password, bool removePassword,
                       std::string& handle) override;
    std::vector<TRasEvent> Poll(int timeoutMs) override;
    // The running child's pid as text, or empty once it has exited or been hung up.
    std::string Handle() const override { return child_ == -1 ? std::string() : std::to_string(child_); }
    std::uint32_t HangUp(const std::string& handle) override;
    std::string ErrorText(std::uint32_t code) override;

private:
    // A live pppd's pid, paired with the interface named by its run file, such as ppp0.
    struct RunFile {
        pid_t pid;
        std::string interfaceName;
    };
    std::vector<RunFile> RunFiles() const;
    bool OpenHandOver(const std::string& password);
    void CloseHandOver();
    void ReadOutput();
    void Line(const std::string& line);
    void Exited(int status);
    void Emit(int state);
    void Reap();

    std::string program_, peersDir_, runDir_;
    // Pid of the pppd started by Dial, or -1 when there is none.
    pid_t child_ = -1;
    // Non-blocking read end of the pipe that carries pppd's stdout and stderr.
    int out_ = -1;
    // Text read after the last newline, held until its line is complete.
    std::string partial_;
    std::string handOverDir_, handOverPipe_;
    // Holds both ends of the hand-over fifo until pppd has read it or the dial ends.
    int handOverFd_ = -1;
    std::string interface_, serviceText_;
    bool connected_ = false;
    // Last state emitted, so Emit can drop repeats; -1 before the first.
    int lastState_ = -1;
    std::deque<std::string> recent_;
    std::vector<pid_t> hungUp_;
    // Earliest time Poll may look at run files and the interface again.
    std::chrono::steady_clock::time_point nextCheck_{};
    // Events queued since the last Poll, which hands them out and empties the queue.
    std::vector<TRasEvent> events_;
};

// Releases the log pipe and the hand-over folder, and collects any hung-up pppd that has already
// exited.
TPppdProvider::~TPppdProvider() {
    CloseHandOver();
    if (out_ != -1) ::close(out_);
    Reap();
}

// Names are appended to the given vector, which is not cleared first, and then the whole vector is
// sorted. A peers folder that cannot be opened gives reServiceUnavailable.
std::uint32_t TPppdProvider::EnumEntries(std::vector<std::string>& names) {
    DIR* dir = ::opendir(peersDir_.c_str());
    if (!dir) return reServiceUnavailable;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (IsPeerName(name) && IsRegularFile(peersDir_ + "/" + name)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return reNone;
}

std::vector<TPppdProvider::RunFile> TPppdProvider::RunFiles() const {
    std::vector<RunFile> files;
    DIR* dir = ::opendir(runDir_.c_str());
    if (!dir) return files;
    while (const dirent* e = ::readdir(dir)) {
        // pppN.pid names the interface; ppp-NAME.pid files repeat the same links.
        const std::string_view name = e->d_name;
        // Example: ppp0.pid gives the unit "0" and the interface ppp0. "ppp.pid" has only seven
        // characters and is skipped, and ppp-isp.pid is skipped because its unit "-isp" is not all
        // digits.
        if (!name.starts_with("ppp") || !name.ends_with(".pid") || name.size() <= 7) continue;
        const std::string_view unit = name.substr(3, name.size() - 7);
        if (!std::all_of(unit.begin(), unit.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::ifstream in(runDir_ + "/" + std::string(name));
        long pid = 0;
        if (!(in >> pid) || pid <= 0) continue;
        // A file left behind by a pppd that is gone names no link.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
        files.push_back({static_cast<pid_t>(pid), std::string(name.substr(0, name.size() - 4))});
    }
    ::closedir(dir);
    return files;
}

std::uint32_t TPppdProvider::EnumConnections(std::vector<TRasConnection>& connections) {
    // The handle of each connection is its pid as text, so it matches what Dial and Handle give.
    for (const auto& file : RunFiles()) {
        const auto args = CommandLineOf(file.pid);
        // Only the first two arguments are checked for a base name of pppd.
        const bool isPppd = std::any_of(args.begin(), args.begin() + std::min<std::size_t>(args.size(), 2),
                                        [](const std::string& a) { return BaseName(a) == "pppd"; });
        if (!isPppd) continue; // the number was taken by another process
        std::string entry;
        // The word after the last "call" is the entry; a pppd started without "call" gives an
        // empty entry.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "call") entry = args[i + 1];
        connections.push_back({std::to_string(file.pid), entry});
    }
    return reNone;
}

std::uint32_t TPppdProvider::GetIpAddress(const std::string& handle, std::string& address) {
    address.clear();
    // For the pppd dialled here, the interface already learned from its log or run file is used
    // directly. Other handles are matched against the run files. An unknown handle leaves the
    // address empty and still returns reNone.
    if (!handle.empty() && handle == std::to_string(child_) && !interface_.empty()) {
        address = Ipv4AddressOf(interface_);
        return reNone;
    }
    for (const auto& file : RunFiles())
        if (std::to_string(file.pid) == handle) address = Ipv4AddressOf(file.interfaceName);
    return reNone;
}

bool TPppdProvider::OpenHandOver(const std::string& password) {
    // The user's runtime folder is private and in memory; the temporary folder serves where there is none.
    std::string base = EnvOr("XDG_RUNTIME_DIR", "");
    struct stat st {};
    // The runtime folder is used only if it is a folder owned by this effective user with no group
    // or other permission bits: mode 0700 passes, 0750 does not.
    if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077))
        base = TempFolder();
    // Dropping a trailing slash keeps the pattern free of a double slash.
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::string pattern = base + "/qv-ppp-XXXXXX";
    // mkdtemp creates the folder with mode 0700 and writes the chosen name into the pattern in
    // place.
    if (!::mkdtemp(pattern.data())) return false;
    handOverDir_ = pattern;
    handOverPipe_ = handOverDir_ + "/options";
    // handOverDir_ is already set at this point, so the caller's CloseHandOver removes the folder
    // when the fifo cannot be made.
    if (::mkfifo(handOverPipe_.c_str(), 0600) != 0) return false;
    // Open for both ends so that pppd's open never waits and the text waits in the pipe for it.
    handOverFd_ = ::open(handOverPipe_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (handOverFd_ == -1) return false;
    std::string text = PasswordOption(password);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(handOverFd_, text.data() + done, text.size() - done);
        // With O_NONBLOCK, a full pipe makes write fail instead of blocking, which ends the loop
        // and makes the result false.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool whole = done == text.size();
    // The local copy held the password, so it goes to Wipe before the result is returned.
    Wipe(text);
    return whole;
}

// Can be called any number of times: each member is reset, so a second call does nothing.
void TPppdProvider::CloseHandOver() {
    if (handOverFd_ != -1) {
        // Whatever pppd has not taken is dropped with the pipe.
        ::close(handOverFd_);
        handOverFd_ = -1;
    }
    if (!handOverPipe_.empty()) ::unlink(handOverPipe_.c_str());
    // rmdir succeeds only after the fifo inside the folder has been unlinked.
    if (!handOverDir_.empty()) ::rmdir(handOverDir_.c_str());
    handOverPipe_.clear();
    handOverDir_.clear();
}

std::uint32_t TPppdProvider::Dial(const std::string& entry, const std::string& password, bool,
                                  std::string& handle) {
    // A pppd of an earlier dial still running here would be lost track of.
    if (child_ != -1) HangUp({});
    // Collects any earlier hung-up pppd that has exited by now.
    Reap();
    handle.clear();
    events_.clear();
    recent_.clear();
    partial_.clear();
    interface_.clear();
    serviceText_.clear();
    connected_ = false;
    lastState_ = -1;
    // A zero nextCheck_ makes the first Poll look at the run files at once.
    nextCheck_ = {};

    const std::string peer = peersDir_ + "/" + entry;
    // The entry must be a plain file name in the peers folder, so "../x" is refused for its slash.
    if (!IsPeerName(entry) || entry.find('/') != std::string::npos || !IsRegularFile(peer))
        return reEntryNotFound;

    // logfd 1 sends pppd's log to descriptor 1, which the spawn actions below turn into the pipe.
    std::vector<std::string> args{program_, "call", entry, "nodetach", "logfd", "1"};
    // The password goes over only when it is non-empty and the peer file has no password line of
    // its own.
    if (!password.empty() && !PeerHoldsPassword(peer)) {
        // An oversized password is refused before any folder or fifo is made.
        if (password.size() > kMaxPassword) return reAuthFailed;
        if (!OpenHandOver(password)) {
            CloseHandOver();
            return reServiceUnavailable;
        }
        // "file" makes pppd read further options from the fifo, which holds only the password
        // line.
        args.push_back("file");
        args.push_back(handOverPipe_);
    }

    int pipeFds[2];
    // Both ends are close-on-exec; the dup2 onto descriptors 1 and 2 in the child gives copies
    // without that flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        CloseHandOver();
        return reServiceUnavailable;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stdout and stderr both go to the pipe. closefrom then closes
    // every other descriptor in the child, so pppd reaches the fifo only by its path.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        CloseHandOver();
        return reServiceUnavailable;
    }
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    out_ = pipeFds[0];
    child_ = pid;
    handle = std::to_string(pid);
    // Both states are queued at once, since a successful spawn is all that is known so far.
    Emit(rsOpenPort);
    Emit(rsConnectDevice);
    return reNone;
}

// A state equal to the last one is dropped, so repeated log lines give one event.
void TPppdProvider::Emit(int state) {
    if (state == lastState_) return;
    lastState_ = state;
    events_.push_back({state, reNone});
}

void TPppdProvider::Line(const std::string& line) {
    if (line.empty()) return;
    recent_.push_back(line);
    // Keeps only the last kRecentLines lines for ExitError and the service text.
    if (recent_.size() > kRecentLines) recent_.pop_front();
    if (line.starts_with("Serial connection established")) {
        Emit(rsDeviceConnected);
    } else if (line.starts_with("Using interface ")) {
        // Example: "Using interface ppp0" gives ppp0; 16 is the length of "Using interface ".
        interface_ = Trim(line.substr(16));
    } else if (line.starts_with("Connect: ")) {
        Emit(rsAllDevicesConnected);
        Emit(rsAuthenticate); // the link protocol and the log-on come next
    } else if (line.find("authentication succeeded") != std::string::npos) {
        Emit(rsAuthenticated);
    } else if ((line.starts_with("local  IP address") || line.starts_with("local IP address")) &&
               !connected_) {
        Emit(rsLogonNetwork);
        connected_ = true;
        Emit(rsConnected);
    }
}

void TPppdProvider::ReadOutput() {
    if (out_ == -1) return;
    char buffer[1024];
    for (;;) {
        // A negative result, including the would-block case, returns with out_ still open for the
        // next call.
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
            partial_.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = partial_.find('\n')) != std::string::npos) {
                std::string line = partial_.substr(0, end);
                partial_.erase(0, end + 1);
                // A trailing carriage return is removed so that CRLF lines match the prefixes in
                // Line.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                Line(line);
            }
            continue;
        }
        if (n == 0) {
            // At end of file, any text left without a newline is handed on as a final line before
            // the pipe is closed.
            Line(std::exchange(partial_, {}));
            ::close(out_);
            out_ = -1;
        }
        return;
    }
}

void TPppdProvider::Exited(int status) {
    // child_ is cleared first so that Handle and HangUp stop treating the pid as live.
    child_ = -1;
    CloseHandOver();
    // Draining the log first gives ExitError the final lines before it reads them.
    ReadOutput();
    if (out_ != -1) {
        ::close(out_);
        out_ = -1;
    }
    std::uint32_t code;
    // Once connected, any exit counts as a remote hang-up; before that, death by a signal counts
    // as ended here.
    if (connected_)
        code = reRemoteHungUp;
    else if (WIFSIGNALED(status))
        code = reUserEnded;
    else
        code = ExitError(WEXITSTATUS(status), recent_);
    if (code == reServiceReported && !recent_.empty()) serviceText_ = recent_.back();
    // The error event carries the last state reached, or rsOpenPort when none was emitted.
    events_.push_back({lastState_ < 0 ? rsOpenPort : lastState_, code});
}

std::vector<TRasEvent> TPppdProvider::Poll(int timeoutMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // pppd has taken the password once the pipe is empty; then it gets its end of file.
        int pending = 0;
        // FIONREAD gives the bytes still unread in the fifo; zero means pppd has read the whole
        // option text.
        if (handOverFd_ != -1 && ::ioctl(handOverFd_, FIONREAD, &pending) == 0 && pending == 0)
            CloseHandOver();
        ReadOutput();
        if (child_ != -1) {
            int status = 0;
            // WNOHANG checks without waiting; a result equal to child_ means it has been reaped
            // and its status is final.
            if (::waitpid(child_, &status, WNOHANG) == child_) Exited(status);
        }
        const auto now = steady_clock::now();
        // While dialling, the run files and the address are checked at most once per
        // kRunFileCheck.
        if (child_ != -1 && !connected_ && now >= nextCheck_) {
            nextCheck_ = now + kRunFileCheck;
            if (interface_.empty())
                for (const auto& file : RunFiles())
                    if (file.pid == child_) interface_ = file.interfaceName;
            // A peer that logs elsewhere still shows its link by the interface's address.
            if (!interface_.empty() && !Ipv4AddressOf(interface_).empty()) {
                Emit(rsLogonNetwork);
                connected_ = true;
                Emit(rsConnected);
            }
        }
        // Returns as soon as any event is queued, the deadline has passed, or no child remains.
        if (!events_.empty() || now >= deadline || child_ == -1) break;
        int wait = static_cast<int>(duration_cast<milliseconds>(deadline - now).count());
        // While the hand-over is open, the loop wakes every 10 ms so that the fifo goes away soon
        // after pppd has read it.
        if (handOverFd_ != -1) wait = std::min(wait, 10);
        pollfd watch{out_, POLLIN, 0};
        ::poll(&watch, out_ == -1 ? 0 : 1, std::max(1, wait));
    }
    return std::exchange(events_, {});
}

std::uint32_t TPppdProvider::HangUp(const std::string& handle) {
    CloseHandOver();
    // Only the pppd started here is signalled; its number is not reused before it is reaped.
    if (child_ != -1 && (handle.empty() || handle == std::to_string(child_))) {
        int status = 0;
        // A result of 0 means the child is still running, so it is signalled and kept for Reap.
        // Otherwise waitpid has just collected it.
        if (::waitpid(child_, &status, WNOHANG) == 0) {
            ::kill(child_, SIGTERM);
            hungUp_.push_back(child_);
        }
        child_ = -1;
    }
    if (out_ != -1) {
        ::close(out_);
        out_ = -1;
    }
    // No event is queued, and reNone is returned whether or not the handle matched the child.
    connected_ = false;
    Reap();
    return reNone;
}

// Drops each pid that waitpid reports as collected or fails on, and keeps those still running, for
// which it returns 0.
void TPppdProvider::Reap() {
    std::erase_if(hungUp_, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

std::string TPppdProvider::ErrorText(std::uint32_t code) {
    // For reServiceReported, the last log line kept by Exited is shown after the fixed wording.
    if (code == reServiceReported && !serviceText_.empty())
        return "The dial-up service reported an error: " + serviceText_;
    return RasErrorText(code);
}

} // namespace

std::unique_ptr<TRasProvider> MakePppdProvider(TPppdSettings settings) {
    // A non-empty setting wins, then the environment variable, then the built-in default.
    std::string program = settings.program.empty() ? FindProgram() : settings.program;
    std::string peers =
        settings.peersDir.empty() ? EnvOr("QUORVEL_PPP_PEERS", "/etc/ppp/peers") : settings.peersDir;
    std::string run = settings.runDir.empty() ? EnvOr("QUORVEL_PPP_RUN", "/run") : settings.runDir;
    // The run folder is not checked, so a missing one just makes RunFiles return nothing.
    if (program.empty() || ::access(program.c_str(), X_OK) != 0 || !IsDirectory(peers)) return nullptr;
    return std::make_unique<TPppdProvider>(std::move(program), std::move(peers), std::move(run));
}

} // namespace qv
