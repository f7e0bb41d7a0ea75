// The installations of the main window: the destination, the extraction and
// expansion of a package, and what follows a demo, preview or full install.
#include "archive/CompLHAAhead.h"
#include "base/Cp1252.h"
#include "base/Exception.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/QtSeams.h"

#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qv {

namespace {

constexpr int kShowNormal = 5;

// Items that name members outright, each a different one: they may expand side by side.
bool ExpandableApart(const TStringList& items) {
    TStringList seen;
    for (const auto& item : items) {
        if (item.empty() || item.find_first_of("*?") != std::string::npos || IsSameMember(seen, item))
            return false;
        seen.Add(item);
    }
    return true;
}

} // namespace

// Expands items of a package on a second thread, each after the one the window's thread
// is on, so that two members expand on two processors. The window's thread still takes
// the items in their order and meets each one's result, or error, in its turn; this thread
// touches no window, and after a failure ends the item under way and starts no other.
class TExpandAhead {
public:
    // Only for a compressor that nobody listens to and that asks nothing: its events and
    // questions belong to the window's thread, in the order of the items.
    static bool Suits(const TCompLHA& c) {
        return !c.OnCheckFile && !c.OnAfterProcessed && !c.OnShowProgress && !c.OnFileLeftOut && !c.Confirm;
    }

    // Expands as `like` would, with its settings.
    TExpandAhead(TArchiveExtraction& extraction, const TStringList& items, const TCompLHA& like)
        : extraction_(extraction), items_(items), slots_(items.Count()) {
        compressor_.SetTargetPath(like.TargetPath());
        compressor_.MakeDirectories = like.MakeDirectories;
        compressor_.SafeMode = like.SafeMode;
        compressor_.VerifyMode = like.VerifyMode;
        compressor_.ExceptionOnFileError = like.ExceptionOnFileError;
        compressor_.CheckSpaceBeforeExpand = like.CheckSpaceBeforeExpand;
        compressor_.ArchiveType = like.ArchiveType;
        compressor_.AllowDuplicates = like.AllowDuplicates;
        compressor_.StorePath = like.StorePath;
        compressor_.ForceUpperCase = like.ForceUpperCase;
        compressor_.Password = like.Password;
        if (!like.TempArchivePath().empty()) compressor_.SetTempArchivePath(like.TempArchivePath());
        compressor_.OnShowProgress = [this](TCompLHA&, int& percent) {
            if (stop_) percent = -1;
        };
        thread_ = std::thread([this] { Run(); });
    }
    ~TExpandAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Starts no further item and lets the one under way end: stopped half-way, it would cut
    // or delete a file of that name that an earlier installation left.
    void Drain() {
        {
            std::lock_guard lock(mutex_);
            draining_ = true;
        }
        if (thread_.joinable()) thread_.join();
    }
    TExpandAhead(const TExpandAhead&) = delete;
    TExpandAhead& operator=(const TExpandAhead&) = delete;

    // Item i for the window's thread: false when it is the caller's to expand; true with
    // its result in name once this thread has expanded it (its error is raised here).
    bool Take(int i, std::string& name) {
        std::unique_lock lock(mutex_);
        caller_ = i;
        TSlot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.state == TState::Free) {
            slot.state = TState::Caller;
            return false;
        }
        changed_.wait(lock, [&] { return slot.state == TState::Done; });
        if (slot.error) std::rethrow_exception(slot.error);
        name = slot.name;
        return true;
    }

private:
    enum class TState { Free, Caller, Ahead, Done };
    struct TSlot {
        TState state = TState::Free;
        std::string name;
        std::exception_ptr error;
    };

    // While the window's thread waits for an item of this thread's, the item after it stays
    // the window's: taken here as soon as the wait ends, it would leave the window's thread
    // waiting again, and the items would expand one at a time.
    void Run() {
        std::unique_ptr<TStream> reader;
        for (;;) {
            std::size_t i = 0;
            {
                std::lock_guard lock(mutex_);
                const TState at = slots_[static_cast<std::size_t>(caller_)].state;
                i = static_cast<std::size_t>(caller_) + (at == TState::Free || at == TState::Caller ? 1 : 2);
                while (i < slots_.size() && slots_[i].state != TState::Free) ++i;
                if (stop_ || draining_ || i >= slots_.size()) return;
                slots_[i].state = TState::Ahead;
            }
            std::string name = items_[static_cast<int>(i)];
            std::exception_ptr error;
            try {
                if (!reader) reader = extraction_.Reader();
                compressor_.ExpandFile(name, *reader);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                slots_[i] = {TState::Done, name, error};
            }
            changed_.notify_all();
            // The installation ends at this item at the latest: nothing after it is touched.
            if (error || name.empty()) return;
        }
    }

    TArchiveExtraction& extraction_;
    const TStringList& items_;
    TCompLHA compressor_;
    std::vector<TSlot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_ = false;
    bool draining_ = false;
    int caller_ = 0; // the item the window's thread is on, or waits for
    std::thread thread_;
};

int TMainFrm::ChooseDestination(std::int64_t requiredBytes) {
    Dest()->Tag = requiredBytes;
    Dest()->Label1->setText(FromAnsi(productName_) + " will be unlocked in the folder below:");
    const int result = Dest()->exec();
    TargetFolder = PathOf(Dest()->DirectoryListBox1->Directory());
    return result;
}

void TMainFrm::SetupCipher(const std::string& key) {
    qv::SetupCipher(Prog()->Blowfish, key);
}

bool TMainFrm::InstallPackage(bool demo) {
    // Closing destroys the payload reader that the copy's thread and this loop use.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy{installing_};
    InstalledItem = TPath();
    Prog()->SetProgress(0);
    Prog()->SetStatus("Extracting");
    // The archive is written out (and deciphered) on a second thread while this one expands
    // it behind the writing: the two overlap on two processors.
    std::unique_ptr<TArchiveExtraction> extraction;
    std::unique_ptr<TStream> reader;
    try {
        extraction = infile_->StartExtraction(demo);
    } catch (const std::exception&) {
        return false;
    }
    // Its box has been shown: nothing to expand from, and no installation.
    if (!extraction) return false;
    const TPath archive = extraction->Path();
    const TStringList& items = demo ? infile_->DemoItems() : infile_->FullItems();
    Compressor.SetTargetPath(TargetFolder);
    Compressor.Password.clear();
    // Several members expand on two processors when there are two and nothing can collide.
    std::unique_ptr<TExpandAhead> ahead;
    try {
        reader = extraction->Reader();
        const int count = items.Count();
        if (count > 1 && TCompressAhead::Processors() > 1 && ExpandableApart(items) &&
            TExpandAhead::Suits(Compressor))
            ahead = std::make_unique<TExpandAhead>(*extraction, items, Compressor);
        for (int i = 0; i < count; ++i) {
            std::string name = items[i];
            Prog()->SetProgress((i + 1) * 100 / count);
            Prog()->SetStatus("Expanding");
            if (!ahead || !ahead->Take(i, name)) Compressor.ExpandFile(name, *reader);
            // A listed item that is not in the archive is a broken package, not a success.
            if (name.empty()) throw Exception(items[i] + " is missing from the package.");
            if (count == 1) InstalledItem = TPath(name).RelativeTo(Compressor.TargetPath());
        }
        ahead.reset();
        // An archive that could not be written whole is no installation, whatever was read of it.
        if (!extraction->Finish())
            throw Exception(archive.Native() + " could not be written out of the program file.");
    } catch (const std::exception& e) {
        // Its own failure is told first, as it was the cause; an item expanding ahead ends, and
        // then a copy still running is stopped.
        if (ahead) ahead->Drain();
        extraction->Finish(true);
        ahead.reset();
        reader.reset();
        extraction.reset();
        DeleteFileQuietly(archive.Native());
        // The compressor's messages name files, as the file system spells them.
        ShowBoxUtf8(e.what(), "Expand error", 2);
        return false;
    }
    reader.reset();
    extraction.reset();
    Prog()->hide();
    DeleteFileQuietly(archive.Native());
    return true;
}

void TMainFrm::TryBtnClick() {
    InstallDemo();
}

void TMainFrm::InstallDemo() {
    const std::string product = productName_;
    if (infile_->PreviewMode()) {
        // A folder of its own: expanded into the current folder, the preview would
        // replace the user's files there.
        try {
            TargetFolder = TPath(CreateUniqueFolder(RunFolder(), "preview-"));
        } catch (const std::exception& e) {
            ShowBoxUtf8(e.what(), "I/O Error", 2);
            return;
        }
    } else {
        Dest()->CancelBtn->setText("&Cancel");
        Dest()->OKBtn->setText("&Save");
        if (ChooseDestination(infile_->RequiredSpace()) != mrOk) return;
        Prog()->setWindowTitle("Installing " + FromAnsi(product));
        Prog()->ShowNow();
    }
    bool run = false;
    try {
        const bool ok = InstallPackage(true);
        const TPath name = InstalledItem;
        if (ok && infile_->PreviewMode()) {
            // Several items make no one thing to open: show the folder that holds them.
            if (name.Empty())
                ShellOpen(TargetFolder);
            else
                RunProgram(name, "", TargetFolder, kShowNormal);
            return;
        }
        if (ok) {
            switch (infile_->DemoAction()) {
            case 1:
                run = true;
                break;
            case 3:
                run = MessageDlg({product + " (Demo) was successfully installed. Do you want to run it now?",
                                  "Success", BoxIcon::None, BoxButtons::OkCancel}) == mrOk;
                break;
            default:
                ShowBoxUtf8(Cp1252ToUtf8(product) + " demo was successfully installed" +
                                (name.Empty() ? "." : " as " + name.Native() + ".") + "\r\nIt was saved in " +
                                TargetFolder.Native(),
                            "Success", 0);
            }
            if (!run) {
                ShellOpen(TargetFolder);
                ProcessMessages();
            }
            if (run && !name.Empty()) {
                Quitting = true;
                RunProgram(name, "", TargetFolder, kShowNormal);
            }
        }
    } catch (const std::exception&) {
        ShowBox("Yikes! It didn't work!", "Demo Unlock failed!", 3);
    }
    Prog()->hide();
    close();
}

int TMainFrm::InstallFull(const std::string& key) {
    Dest()->CancelBtn->setText("< &Back");
    Dest()->OKBtn->setText("&Next >");
    const int chosen = ChooseDestination(infile_->RequiredSpace());
    if (chosen == mrBack) return chosen;
    if (chosen != mrOk) {
        Quitting = true;
        close();
        return chosen;
    }
    const std::string product = productName_;
    Prog()->setWindowTitle("Installing " + FromAnsi(product));
    Prog()->ShowNow();
    try {
        bool ok = false;
        try {
            SetupCipher(key);
            ok = InstallPackage(false);
        } catch (...) {
            Prog()->Blowfish.Burn();
            throw;
        }
        Prog()->Blowfish.Burn();
        if (ok) {
            const TPath name = InstalledItem;
            bool run = false;
            switch (infile_->FullAction()) {
            case 1:
                run = true;
                break;
            case 3:
                run = MessageDlg({product + " was successfully unlocked. Do you want to run it now?",
                                  "Success", BoxIcon::None, BoxButtons::OkCancel}) == mrOk;
                break;
            default:
                ShowBoxUtf8(Cp1252ToUtf8(product) + " was successfully unlocked" +
                                (name.Empty() ? "." : " as " + name.Native() + ".") +
                                "\r\nIt was installed in " + TargetFolder.Native(),
                            "Success", 0);
            }
            ShellOpen(TargetFolder);
            ProcessMessages();
            if (run && !name.Empty()) {
                Quitting = true;
                RunProgram(name, "", TargetFolder, kShowNormal);
            }
        }
    } catch (const std::exception& e) {
        ShowBoxUtf8(e.what(), "Unlock failed!", 2);
    }
    Prog()->hide();
    close();
    return chosen;
}

} // namespace qv
