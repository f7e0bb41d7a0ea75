// TReg: the customer's contact details, kept between runs so that the order form
// opens filled in. They live in the user's own settings (organisation "Kestrune",
// application "Tessarn", group "User"), readable by that user only. Every call goes
// to the store; nothing is held in between.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace qv {

class TReg {
public:
    TReg();
    ~TReg();
    TReg(const TReg&) = delete;
    TReg& operator=(const TReg&) = delete;

    // A read leaves its outputs as they were when the store cannot be opened or
    // created; a write that cannot be stored is dropped without a word.
    void ReadName(QString& first, QString& last, QString& company);
    void WriteName(const QString& first, const QString& last, const QString& company);
    void ReadAddress(QString& street1, QString& street2, QString& city, QString& state, QString& zip,
                     QString& country);
    void WriteAddress(const QString& street1, const QString& street2, const QString& city,
                      const QString& state, const QString& zip, const QString& country);
    void ReadContact(QString& email, QString& phone, QString& fax);
    void WriteContact(const QString& email, const QString& phone, const QString& fax);

private:
    bool OpenKey();
    QString Read(const char* name);
    void Write(const char* name, const QString& value);

    std::unique_ptr<QSettings> settings_;
};

} // namespace qv
