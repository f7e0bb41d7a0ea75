// TInfile: reads the payload appended to the program file: the footer and its
// fields, the logo, the item lists, the description, and the two archives.
#pragma once

#include "base/Exception.h"
#include "base/Path.h"
#include "base/StringList.h"
#include "shell/PayloadFooter.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

class TBlowfish;
class TStream;
class TArchiveCopy;
class TArchiveExtraction;

// Raised by the readers with the user-facing text.
QV_DECLARE_EXCEPTION(EInfileError);

// Keys the cipher for the full archive: the whole key, IV from its 4th, 2nd, 5th
// and 8th characters, CBC. InitKey's result is not checked: an empty key shows
// at the first block as "Blowfish Key not set".
void SetupCipher(TBlowfish& blowfish, const std::string& key);
// The IV text SetupCipher derives from the key (a missing character counts as a zero byte).
std::string FullArchiveIVText(const std::string& key);

// The name of the temporary archive inside the run's private folder.
constexpr const char* kTempArchiveName = "!QVTemp";

class TInfile {
public:
    // Reads programFile; boxes name the file as shownName (the program's path, where the
    // file is opened as /proc/self/exe), or as programFile when that is empty.
    explicit TInfile(TPath programFile = TPath("/proc/self/exe"), TPath shownName = {});
    ~TInfile();
    TInfile(const TInfile&) = delete;
    TInfile& operator=(const TInfile&) = delete;

    // Opens the program file and reads the footer; shows a box and returns false when unusable.
    bool Open();
    void CloseFile();
    // Writes the logo to a new bitmap file in the run's private folder (LogoFileName).
    void LoadLogo();
    void LoadItems();
    // Hands the description's bytes (rich text) to the sink.
    void LoadText(const std::function<void(const std::string&)>& sink);
    // Writes the demo or full archive to RunFolder() + "!QVTemp"; empty on failure (a box was shown).
    TPath ExtractArchive(bool demo);
    // The same into a file of the caller's choice; the file is replaced.
    TPath ExtractArchiveTo(bool demo, const TPath& target);
    // Starts writing the archive to RunFolder() + "!QVTemp" on a thread of its own, so that
    // it can be expanded while it is written; null when it cannot start (a box was shown).
    // The cipher and this object must stay until the extraction has ended.
    std::unique_ptr<TArchiveExtraction> StartExtraction(bool demo);
    // Deciphers a chunk of the full archive in place; returns the bytes produced.
    std::size_t DecipherBuffer(std::uint8_t* buffer, std::size_t length, bool lastChunk);
    // The cipher DecipherBuffer uses, keyed by the caller (SetupCipher); not owned.
    void SetBlowfish(TBlowfish* blowfish) { blowfish_ = blowfish; }

    bool HasDemo() const { return DemoItemCount() > 0; }

    std::int32_t TextOffset() const { return footer_.Int32(footer::TextOffset); }
    std::int32_t TextSize() const { return footer_.Int32(footer::TextSize); }
    std::int32_t LogoSize() const { return footer_.Int32(footer::LogoSize); }
    std::int32_t FullArchiveOffset() const { return footer_.Int32(footer::FullArchiveOffset); }
    std::int32_t DemoArchiveOffset() const { return footer_.Int32(footer::DemoArchiveOffset); }
    std::int32_t FullArchiveSize() const { return footer_.Int32(footer::FullArchiveSize); }
    std::int32_t DemoArchiveSize() const { return footer_.Int32(footer::DemoArchiveSize); }
    std::int32_t FullListSize() const { return footer_.Int32(footer::FullListSize); }
    std::int32_t DemoListSize() const { return footer_.Int32(footer::DemoListSize); }
    std::int32_t FullItemCount() const { return footer_.Int32(footer::FullItemCount); }
    std::int32_t DemoItemCount() const { return footer_.Int32(footer::DemoItemCount); }
    std::int32_t RequiredSpace() const { return footer_.Int32(footer::RequiredSpace); }
    std::uint16_t PaymentMethods() const { return footer_.Word(footer::PaymentMethods); }
    std::uint16_t InstallOptions() const { return footer_.Word(footer::InstallOptions); }
    std::uint16_t OrderMethods() const { return footer_.Word(footer::OrderMethods); }
    int FullAction() const { return InstallOptions() & 3; }
    int DemoAction() const { return (InstallOptions() >> 3) & 3; }
    bool PreviewMode() const { return (InstallOptions() & 0x20) != 0; }
    std::string CompanyName() const { return Text(footer::CompanyName, 29); }
    std::string Phone() const { return Text(footer::Phone, 63); }
    std::string Fax() const { return Text(footer::Fax, 21); }
    std::string OrderEmail() const { return Text(footer::OrderEmail, 63); }
    std::string ContactEmail() const { return Text(footer::ContactEmail, 63); }
    std::string MailAddress() const { return Text(footer::MailAddress, 63); }
    std::string SmtpServer() const { return Text(footer::SmtpServer, 63); }
    std::string ProductName() const { return Text(footer::ProductName, 31); }
    std::string Price() const { return Text(footer::Price, 7); }
    std::string QuestionsHeader() const { return Text(footer::QuestionsHeader, 127); }
    std::string Question1() const { return Text(footer::Question1, 127); }
    std::string Question2() const { return Text(footer::Question2, 127); }
    std::string Question3() const { return Text(footer::Question3, 127); }
    std::string Question4() const { return Text(footer::Question4, 127); }
    std::string WebUrl() const { return Text(footer::WebUrl, 63); }
    // The key of the full archive, kept in the footer's last short string.
    std::string Key() const { return Text(footer::Key, 63); }

    const TStringList& FullItems() const { return fullItems_; }
    const TStringList& DemoItems() const { return demoItems_; }
    const std::string& SingleFullItem() const { return singleFullItem_; }
    const std::string& SingleDemoItem() const { return singleDemoItem_; }
    const TPath& LogoFileName() const { return logoFileName_; }
    const TPath& ProgramFile() const { return programFile_; }
    // The program file as boxes name it.
    const TPath& ShownName() const { return shownName_.Empty() ? programFile_ : shownName_; }
    const TPayloadFooter& Footer() const { return footer_; }
    // Where the footer lies (file size - 1784), known after Open.
    std::int64_t FooterOffset() const { return footerOffset_; }
    // Whether the footer was stored scrambled.
    bool FooterWasScrambled() const { return footerWasScrambled_; }

private:
    std::string Text(std::size_t offset, std::size_t capacity) const {
        return footer_.ShortString(offset, capacity);
    }
    void ReadFooter();
    // Reads exactly count bytes at the current position, or returns false.
    bool ReadExact(void* buffer, std::size_t count);
    void SeekOrRaise(std::int64_t offset);
    // Raises after closing the program file.
    [[noreturn]] void Fail(const std::string& message);
    TStringList ReadList(std::int32_t size);

    TPath programFile_, shownName_;
    int fd_ = -1;
    std::int64_t fileSize_ = 0;
    std::int64_t footerOffset_ = 0;
    bool footerWasScrambled_ = false;
    TPayloadFooter footer_;
    TPath logoFileName_;
    TStringList fullItems_, demoItems_;
    std::string singleFullItem_, singleDemoItem_;
    TBlowfish* blowfish_ = nullptr;
};

// An archive being written out of the payload by a thread of its own.
class TArchiveExtraction {
public:
    ~TArchiveExtraction(); // stops the copy and waits for it
    TArchiveExtraction(const TArchiveExtraction&) = delete;
    TArchiveExtraction& operator=(const TArchiveExtraction&) = delete;

    const TPath& Path() const { return path_; }
    // Reads the archive, waiting for what is not written yet; where the copy failed short of
    // it, raises EInfileError with the file and the reason.
    std::unique_ptr<TStream> Reader();
    // Waits for the copy to end, stopping it first when asked. False when it failed: then
    // its "I/O Error" box has been shown (once).
    bool Finish(bool stop = false);

private:
    friend class TInfile;
    class TReader;
    TArchiveExtraction(std::unique_ptr<TArchiveCopy> copy, TPath path);
    // The bytes written once at least `bytes` are, or once the copy has ended.
    std::int64_t WaitFor(std::int64_t bytes);

    std::unique_ptr<TArchiveCopy> copy_;
    TPath path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t written_ = 0;
    bool ended_ = false, stop_ = false, reported_ = false;
    std::string failure_;
    std::thread thread_;
};

} // namespace qv
