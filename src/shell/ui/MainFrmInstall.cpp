// The installations of the main window: the destination, the extraction and
// expansion of a package, and what follows a demo, preview or full install.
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

namespace qv {

namespace {

constexpr int kShowNormal = 5;

} // namespace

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
    try {
        reader = extraction->Reader();
        const int count = items.Count();
        for (int i = 0; i < count; ++i) {
            std::string name = items[i];
            Prog()->SetProgress((i + 1) * 100 / count);
            Prog()->SetStatus("Expanding");
            Compressor.ExpandFile(name, *reader);
            // A listed item that is not in the archive is a broken package, not a success.
            if (name.empty()) throw Exception(items[i] + " is missing from the package.");
            if (count == 1) InstalledItem = TPath(name).RelativeTo(Compressor.TargetPath());
        }
        // An archive that could not be written whole is no installation, whatever was read of it.
        if (!extraction->Finish())
            throw Exception(archive.Native() + " could not be written out of the program file.");
    } catch (const std::exception& e) {
        // Its own failure is told first, as it was the cause; a copy still running is stopped.
        extraction->Finish(true);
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
        Dest()->CancelBtn->setText("Cancel");
        Dest()->OKBtn->setText("Save");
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
    Dest()->CancelBtn->setText("< Back");
    Dest()->OKBtn->setText("Next >");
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
