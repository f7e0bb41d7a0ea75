// Decodes arbitrary message text as a message or an article, then writes the
// result again: decoding never fails, and writing fails only on a line break
// the decoded text would put into a header.
#include "mail/msmsg.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool article = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<qv::TmsCustomMessage> m;
    if (article)
        m = std::make_unique<qv::TmsArticle>();
    else
        m = std::make_unique<qv::TmsMessage>();
    // Decoding always ends with a usable message: an address it cannot parse is
    // kept as text, a broken structure becomes the error body.
    qv::TMemoryStream in(text);
    m->DecodeFromStream(in);
    // The error fallback keeps the whole input.
    for (int i = 0; i < m->Attachments().Count(); ++i)
        if (m->Attachments()[i].FileName() == "original.eml" &&
            m->Attachments()[i].Data().AsString() != text && m->Body().Count() == 3)
            __builtin_trap();
    try {
        qv::TMemoryStream out;
        m->EncodeToStream(out);
    } catch (const qv::EMessageError&) {
        // a line break in a decoded name, subject or header line
    }
    return 0;
}
