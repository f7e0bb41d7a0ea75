// What the screens need of the product: the payload reader, the cipher that
// deciphers the full archive and the compressor that expands the members. The
// program binds it to the payload in its own file; tests may bind other files.
#pragma once

#include "base/StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

// The payload fields the screens read, by their names.
struct TPayloadFields {
    std::string ProductName, Price, CompanyName, Phone, Fax, OrderEmail, ContactEmail, MailAddress,
        SmtpServer;
    std::string QuestionsHeader, Question1, Question2, Question3, Question4, WebUrl;
    int PaymentMethods = 0;
    int OrderMethods = 0;
    int FullAction = 0;
    int DemoAction = 0;
    bool PreviewMode = false;
    std::int64_t RequiredSpace = 0;
    std::string FullKey; // key text of the full archive
};

class TPackage {
public:
    virtual ~TPackage() = default;

    // The payload, in the start-up calling order.
    virtual bool Open() = 0;
    virtual void LoadLogo() = 0;
    virtual std::string LogoFileName() const = 0;
    virtual void LoadItems() = 0;
    virtual TPayloadFields Fields() const = 0;
    virtual std::string LoadText() = 0; // the description's bytes (RTF)
    virtual void CloseFile() = 0;
    virtual bool HasDemo() const = 0;

    virtual const TStringList& FullItems() const = 0;
    virtual const TStringList& DemoItems() const = 0;
    virtual std::string SingleFullItem() const = 0;
    virtual std::string SingleDemoItem() const = 0;

    // Writes the archive to the temporary archive file; the empty path on failure.
    virtual std::string ExtractArchive(bool demo) = 0;

    // The cipher of the full archive: keyed before a full installation, burnt after.
    virtual void SetupCipher(const std::string& key) = 0;
    virtual void BurnCipher() = 0;

    // The compressor: expands the members matching name into target; name becomes the
    // output path of the first one (empty when none).
    virtual void ExpandFile(std::string& name, const std::string& archive, const std::string& target) = 0;
};

// The package carried by the given program file (normally /proc/self/exe).
std::unique_ptr<TPackage> NewPackage(const std::string& programFile);

// Lets tests put another package in place of the payload reader.
using TPackageFactory = std::function<std::unique_ptr<TPackage>(const std::string& programFile)>;
void SetPackageFactory(TPackageFactory factory);

} // namespace qv
