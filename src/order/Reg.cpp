/*
 * Keeps the customer's name, address and contact fields in per-user QSettings under the group
 * "User". Every public read or write first calls OpenKey. Outside Windows, OpenKey creates the
 * settings file owner-only before QSettings first writes it. Writes end with sync. Read turns
 * non-text values into a null string, and a stored empty value into an empty string that is not
 * null.
 */
#include "order/Reg.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

#ifndef Q_OS_WIN
// Makes the folders of a path that are missing, private to the user.
bool MakeFolders(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // Makes each prefix ending at a slash, then the whole path. For "/a/b", it makes "/a", then
    // "/a/b". Existing folders give EEXIST and keep their mode.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const QByteArray part = path.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST also comes from a file of that name, so the final stat confirms the whole path is a
    // folder.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The key is the settings file: made empty and owner-only when it is missing, so
// that what is written to it later is never readable by other users.
bool OpenOrCreate(const QString& file) {
    const QFileInfo info(file);
    // An existing file is left as it is; it only has to be a readable regular file.
    if (info.exists()) return info.isFile() && info.isReadable();
    if (!MakeFolders(info.absolutePath())) return false;
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL fails with EEXIST if another process made the file in between; that file is accepted
    // if it is a regular file.
    if (fd < 0) return errno == EEXIST && QFileInfo(file).isFile();
    ::close(fd);
    return true;
}
#endif

} // namespace

TReg::TReg()
    : settings_(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Kestrune", "Tessarn")) {
    settings_->beginGroup("User");
}

TReg::~TReg() = default;

bool TReg::OpenKey() {
#ifndef Q_OS_WIN
    if (!OpenOrCreate(settings_->fileName())) return false;
#endif
    return settings_->status() != QSettings::AccessError;
}

QString TReg::Read(const char* name) {
    const QVariant value = settings_->value(name);
    // Anything but text (a hand-edited list, say) reads as empty.
    if (value.typeId() != QMetaType::QString) return {};
    const QString text = value.toString();
    // A non-null empty string, where non-text values return a null one.
    if (text.isEmpty()) return QString(""); // stored empty, which is not the same as never stored
    const qsizetype nul = text.indexOf(QChar(0));
    // Text is cut at its first NUL, so "Ann\0x" reads as "Ann".
    return nul < 0 ? text : text.left(nul);
}

void TReg::Write(const char* name, const QString& value) {
    // A null value is stored as an empty string, so Read gives back an empty string, not a null
    // one.
    settings_->setValue(name, value.isNull() ? QString("") : value);
}

void TReg::ReadName(QString& first, QString& last, QString& company) {
    // When the store is unavailable, the caller's values stay untouched.
    if (!OpenKey()) return;
    first = Read("First");
    last = Read("Last");
    company = Read("Company");
}

void TReg::WriteName(const QString& first, const QString& last, const QString& company) {
    if (!OpenKey()) return;
    Write("First", first);
    Write("Last", last);
    Write("Company", company);
    // Flushed at once rather than when the settings object is destroyed.
    settings_->sync();
}

void TReg::ReadAddress(QString& street1, QString& street2, QString& city, QString& state, QString& zip,
                       QString& country) {
    if (!OpenKey()) return;
    street1 = Read("Street1");
    street2 = Read("Street2");
    city = Read("City");
    state = Read("State");
    zip = Read("ZIP");
    country = Read("Country");
}

void TReg::WriteAddress(const QString& street1, const QString& street2, const QString& city,
                        const QString& state, const QString& zip, const QString& country) {
    if (!OpenKey()) return;
    Write("Street1", street1);
    Write("Street2", street2);
    Write("City", city);
    Write("State", state);
    Write("ZIP", zip);
    Write("Country", country);
    settings_->sync();
}

void TReg::ReadContact(QString& email, QString& phone, QString& fax) {
    if (!OpenKey()) return;
    email = Read("Email");
    phone = Read("Phone");
    fax = Read("Fax");
}

void TReg::WriteContact(const QString& email, const QString& phone, const QString& fax) {
    if (!OpenKey()) return;
    Write("Email", email);
    Write("Phone", phone);
    Write("Fax", fax);
    settings_->sync();
}

} // namespace qv
