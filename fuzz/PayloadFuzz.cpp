// Feeds arbitrary files to the payload reader: every reader must refuse damage
// with its message, never crash, hang or allocate beyond the file.
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "shell/Blowfish.h"
#include "shell/Infile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qv::TRecordingSeams seams; // boxes are recorded, not shown
    static const std::string path = qv::RunFolder() + "payload";
    seams.boxes.clear();
    qv::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    qv::TInfile in{qv::TPath(path)};
    if (!in.Open()) return 0;
    try {
        in.LoadLogo();
        in.LoadItems();
        in.LoadText([](const std::string&) {});
    } catch (const qv::Exception&) {
    }
    in.CloseFile();
    qv::TBlowfish blowfish;
    qv::SetupCipher(blowfish, in.Key());
    in.SetBlowfish(&blowfish);
    in.ExtractArchive(true);
    in.ExtractArchive(false);
    return 0;
}
