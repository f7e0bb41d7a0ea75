// Exceptions of the archive subsystem; each carries its user-facing text.
#pragma once

#include "base/Exception.h"

namespace qv {

QV_DECLARE_EXCEPTION(ECompLHAInvalidHeader);
QV_DECLARE_EXCEPTION(ECompLHAInvalidHeaderLevel);
QV_DECLARE_EXCEPTION(ECompLHABadChecksum);
QV_DECLARE_EXCEPTION(ECompLHABadCRC);
QV_DECLARE_EXCEPTION(EcompLHAEncrypted);
QV_DECLARE_EXCEPTION(ECompLHAUnrecognizedCompressionMethod);
QV_DECLARE_EXCEPTION(ECompLHAInsufficientDiskSpace);
QV_DECLARE_EXCEPTION(ECompLHACouldNotRenameFile);
QV_DECLARE_EXCEPTION(ECompLHAOperationAborted); // "Operation cancelled"
QV_DECLARE_EXCEPTION(ELZHBadDecodeTable);       // "Bad decode table in archive!"
QV_DECLARE_EXCEPTION(EUnableToCompress);        // "Could not compress data"

} // namespace qv
