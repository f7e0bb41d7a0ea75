// The one exception base of the system and the runtime's own exception classes.
// Every named exception class derives directly from Exception and carries the
// user-facing text as its message.
#pragma once

#include <exception>
#include <string>

namespace qv {

class Exception : public std::exception {
public:
    explicit Exception(std::string message = {}) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

#define QV_DECLARE_EXCEPTION(Name)                                                                          \
    class Name : public ::qv::Exception {                                                                   \
    public:                                                                                                 \
        using ::qv::Exception::Exception;                                                                   \
    }

// Runtime-level failures of streams and files.
QV_DECLARE_EXCEPTION(EReadError);   // "Stream read error"
QV_DECLARE_EXCEPTION(EWriteError);  // "Stream write error"
QV_DECLARE_EXCEPTION(EFOpenError);  // Cannot open file "x". reason
QV_DECLARE_EXCEPTION(EFCreateError);
QV_DECLARE_EXCEPTION(EInOutError); // a system I/O error, message from the system

// The system's text for an errno value.
std::string SysErrorMessage(int err);

} // namespace qv
