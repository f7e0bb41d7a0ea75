// The installations of the main window: the destination, the extraction and
// expansion of a package, and what follows a demo, preview or full install.
#include "base/Exception.h"
#include "base/Seams.h"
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
    dest_->Tag = requiredBytes;
    dest_->Label1->setText(FromAnsi(productName_) + " will be unlocked in the folder below:");
    const int result = dest_->exec();
    TargetFolder = ToAnsi(dest_->DirectoryListBox1->Directory());
    return result;
}

void TMainFrm::SetupCipher(const std::string& key) {
    qv::SetupCipher(prog_->Blowfish, key);
}

bool TMainFrm::InstallPackage(bool demo) {
    prog_->SetProgress(0);
    prog_->SetStatus("Extracting");
    std::string archive;
    try {
        archive = infile_->ExtractArchive(demo);
    } catch (const std::exception&) {
        return false;
    }
    const TStringList& items = demo ? infile_->DemoItems() : infile_->FullItems();
    Compressor.SetTargetPath(TargetFolder);
    Compressor.Password.clear();
    try {
        const int count = items.Count();
        for (int i = 0; i < count; ++i) {
            std::string name = items[i];
            prog_->SetProgress((i + 1) * 100 / count);
            prog_->SetStatus("Expanding");
            Compressor.ExpandFile(name, archive);
            // A listed item that is not in the archive is a broken package, not a success.
            if (name.empty()) throw Exception(items[i] + " is missing from the package.");
        }
    } catch (const std::exception& e) {
        if (!archive.empty()) DeleteFileQuietly(archive);
        ShowBox(e.what(), "Expand error", 2);
        return false;
    }
    prog_->hide();
    if (!archive.empty()) DeleteFileQuietly(archive);
    return true;
}

void TMainFrm::TryBtnClick() {
    InstallDemo();
}

void TMainFrm::InstallDemo() {
    const std::string product = productName_;
    if (infile_->PreviewMode()) {
        TargetFolder.clear();
    } else {
        dest_->CancelBtn->setText("Cancel");
        dest_->OKBtn->setText("Save");
        if (ChooseDestination(infile_->RequiredSpace()) != mrOk) return;
        prog_->setWindowTitle("Installing " + FromAnsi(product));
        prog_->show();
    }
    const std::string name = infile_->SingleDemoItem();
    bool run = false;
    try {
        const bool ok = InstallPackage(true);
        if (ok && infile_->PreviewMode()) {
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
                ShowBox(product + " demo was successfully installed" +
                            (name.empty() ? "." : " as " + name + ".") + "\r\nIt was saved in " +
                            TargetFolder,
                        "Success", 0);
            }
            if (!run) {
                ShellOpen(TargetFolder);
                ProcessMessages();
            }
            if (run && !name.empty()) {
                Quitting = true;
                RunProgram(name, "", TargetFolder, kShowNormal);
            }
        }
    } catch (const std::exception&) {
        ShowBox("Yikes! It didn't work!", "Demo Unlock failed!", 3);
    }
    prog_->hide();
    close();
}

int TMainFrm::InstallFull(const std::string& key) {
    dest_->CancelBtn->setText("< Back");
    dest_->OKBtn->setText("Next >");
    const int chosen = ChooseDestination(infile_->RequiredSpace());
    if (chosen == mrBack) return chosen;
    if (chosen != mrOk) {
        Quitting = true;
        close();
        return chosen;
    }
    const std::string product = productName_;
    prog_->setWindowTitle("Installing " + FromAnsi(product));
    prog_->show();
    try {
        bool ok = false;
        try {
            SetupCipher(key);
            ok = InstallPackage(false);
        } catch (...) {
            prog_->Blowfish.Burn();
            throw;
        }
        prog_->Blowfish.Burn();
        if (ok) {
            const std::string name = infile_->SingleFullItem();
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
                ShowBox(product + " was successfully unlocked" + (name.empty() ? "." : " as " + name + ".") +
                            "\r\nIt was installed in " + TargetFolder,
                        "Success", 0);
            }
            ShellOpen(TargetFolder);
            ProcessMessages();
            if (run && !name.empty()) {
                Quitting = true;
                RunProgram(name, "", TargetFolder, kShowNormal);
            }
        }
    } catch (const std::exception& e) {
        ShowBox(e.what(), "Unlock failed!", 2);
    }
    prog_->hide();
    close();
    return chosen;
}

} // namespace qv
