// TMainFrm: the program's one main window. It reads the payload at creation,
// shows the description, logo and price, and runs the flows behind its four
// buttons: try the demo, buy (and install the full product), help and quit.
#pragma once

#include "archive/CompLHA.h"
#include "shell/Infile.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace qv {

class TOrderScreens;
class TDestDlg;
class TProgDlg;
class THelpDlg;

// The program is to end; the idle handler and the show handler end it.
inline bool Quitting = false;

// The maker's web address shown under the credit line.
inline constexpr const char* kMakerWebAddress = "www.kestrune.com";

class TMainFrm : public QWidget {
    Q_OBJECT
public:
    // Runs the create handler: reads the payload of programFile (the program's own file),
    // which boxes name as shownName when it is given.
    explicit TMainFrm(const TPath& programFile, const TPath& shownName = {}, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The payload's product and vendor (Windows-1252).
    const std::string& ProductName() const { return productName_; }
    const std::string& CompanyName() const { return companyName_; }

    // The order screens, created after this window.
    void Attach(TOrderScreens* order);

    // The dialogs, owned here and made when first needed: none is on the first screen.
    TDestDlg* Dest();
    TProgDlg* Prog();
    THelpDlg* Help();
    // Those already made, else null.
    TDestDlg* MadeDest() const { return dest_.get(); }
    THelpDlg* MadeHelp() const { return help_.get(); }
    // Told of each dialog as it is made, before it is prepared or shown.
    std::function<void(QWidget*)> WindowMade;

    QWidget* InstRich;
    QLabel* Logo;
    QPushButton* TryBtn;
    QPushButton* UnlockBtn;
    QPushButton* HelpBtn;
    QPushButton* QuitBtn;
    QWidget* TryLabel;
    QWidget* LabelEffect4;
    QWidget* LabelEffect5;
    QWidget* LabelEffect1;
    QWidget* LabelEffect2;

    bool PreselectEmail = false;
    bool PreselectPhone = false;
    TPath TargetFolder;
    // What the last InstallPackage wrote for a package of one item, relative to
    // TargetFolder ("bin/tidedemo"); empty for a package of several items.
    TPath InstalledItem;

    TCompLHA Compressor;
    TInfile* Infile() const { return infile_.get(); }

    // Flows and steps, by their names.
    void FormShow();
    void TryBtnClick();
    void UnlockBtnClick();
    void HelpBtnClick();
    int ChooseOrderMethod();
    // The order screens' SaveOrder: saved, the save dialog cancelled (or the online
    // order's file not written), or a printout that failed once the order was saved (after its box).
    enum { kSaved, kSaveCancelled, kSaveFailed };
    int SaveOrder(int method);
    // The box that says where a saved order is and where to send it.
    void ShowSavedOrder(int method);
    int ChooseDestination(std::int64_t requiredBytes);
    void SetupCipher(const std::string& key);
    bool InstallPackage(bool demo);
    void InstallDemo();
    int InstallFull(const std::string& key); // the destination dialog's result

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void CreateHandler(const TPath& programFile, const TPath& shownName);
    // Starts an installed program; says so when it cannot be started.
    void RunProgram(const TPath& file, const std::string& parameters, const TPath& folder, int showMode);

    std::unique_ptr<TInfile> infile_;
    std::string productName_, price_, companyName_, phone_;
    bool phoneOrders_ = false, faxMailOrders_ = false, emailOrders_ = false;
    bool fastReplyNote_ = false, addressWarning_ = false;
    std::string orderFileName_;

    TOrderScreens* order_ = nullptr;
    std::unique_ptr<TDestDlg> dest_;
    std::unique_ptr<TProgDlg> prog_;
    std::unique_ptr<THelpDlg> help_;
    bool ownersSet_ = false;
    bool installing_ = false;
};

} // namespace qv
