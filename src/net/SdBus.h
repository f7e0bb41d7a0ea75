// The D-Bus client library (sd-bus of libsystemd), bound on demand so that the
// program starts and runs where it is missing. Only the library's declarations
// are used at build time; every function is looked up when first needed.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace qv {

// One function pointer per sd-bus entry point the program calls. SdBus fills it once by name from
// the loaded library, and callers reach the library only through these members, so a missing
// library shows up as a null SdBus() and never as a failed link.
struct TSdBus {
// X-macro naming each required function. It is expanded here to declare a member and again in the
// loader to look each name up, so a name added to this list is both declared and required: if any
// one of them is not found, SdBus returns null for the whole table.
#define QV_SDBUS_FUNCTIONS(X)                                                                                \
    X(sd_bus_new)                                                                                            \
    X(sd_bus_set_address)                                                                                    \
    X(sd_bus_set_bus_client)                                                                                 \
    X(sd_bus_start)                                                                                          \
    X(sd_bus_open_system)                                                                                    \
    X(sd_bus_flush_close_unref)                                                                              \
    X(sd_bus_get_unique_name)                                                                                \
    X(sd_bus_call)                                                                                           \
    X(sd_bus_call_async)                                                                                     \
    X(sd_bus_send)                                                                                           \
    X(sd_bus_process)                                                                                        \
    X(sd_bus_wait)                                                                                           \
    X(sd_bus_add_match)                                                                                      \
    X(sd_bus_add_object)                                                                                     \
    X(sd_bus_slot_unref)                                                                                     \
    X(sd_bus_message_new_method_call)                                                                        \
    X(sd_bus_message_new_method_return)                                                                      \
    X(sd_bus_message_unref)                                                                                  \
    X(sd_bus_message_get_path)                                                                               \
    X(sd_bus_message_get_sender)                                                                             \
    X(sd_bus_message_get_error)                                                                              \
    X(sd_bus_message_is_signal)                                                                              \
    X(sd_bus_message_is_method_call)                                                                         \
    X(sd_bus_message_append)                                                                                 \
    X(sd_bus_message_open_container)                                                                         \
    X(sd_bus_message_close_container)                                                                        \
    X(sd_bus_message_read)                                                                                   \
    X(sd_bus_message_skip)                                                                                   \
    X(sd_bus_message_enter_container)                                                                        \
    X(sd_bus_message_exit_container)                                                                         \
    X(sd_bus_message_peek_type)                                                                              \
    X(sd_bus_reply_method_return)                                                                            \
    X(sd_bus_reply_method_errorf)                                                                            \
    X(sd_bus_error_free)                                                                                     \
    X(sd_bus_error_is_set)

// Each member takes the exact type of the library's own declaration, so a call through it is
// type-checked like a direct call. Each member stays null until the loader stores the looked-up
// address.
#define QV_SDBUS_POINTER(name) decltype(&::name) name = nullptr;
    QV_SDBUS_FUNCTIONS(QV_SDBUS_POINTER)
#undef QV_SDBUS_POINTER
    // Newer libraries only: wipe a message's memory when it is freed.
    decltype(&::sd_bus_message_sensitive) sd_bus_message_sensitive = nullptr;
};

// The library's functions, or null when it or one of them is missing. Loaded
// once for the whole run.
const TSdBus* SdBus();

// Releases a message or slot on the way out of a scope.
class TBusMessage {
public:
    TBusMessage() = default;
    // Takes over one reference to m; the destructor or the next reset drops it.
    explicit TBusMessage(sd_bus_message* m) : m_(m) {}
    ~TBusMessage() { reset(); }
    TBusMessage(const TBusMessage&) = delete;
    TBusMessage& operator=(const TBusMessage&) = delete;
    sd_bus_message* get() const { return m_; }
    // Drops any message already held, then hands the address of the pointer to an sd-bus call that
    // creates a message, so reusing one wrapper does not leak the previous message.
    sd_bus_message** out() {
        reset();
        return &m_;
    }
    // Unrefs through the loaded library; a wrapper that never held a message makes no library call
    // at all.
    void reset() {
        if (m_) SdBus()->sd_bus_message_unref(m_);
        m_ = nullptr;
    }

private:
    sd_bus_message* m_ = nullptr;
};

// Same ownership pattern as TBusMessage, for a slot filled through out() by a call such as
// sd_bus_add_match. Copying is deleted so exactly one wrapper unrefs it.
class TBusSlot {
public:
    TBusSlot() = default;
    ~TBusSlot() { reset(); }
    TBusSlot(const TBusSlot&) = delete;
    TBusSlot& operator=(const TBusSlot&) = delete;
    sd_bus_slot** out() {
        reset();
        return &s_;
    }
    // True once a call through out() has stored a slot, and until reset.
    explicit operator bool() const { return s_ != nullptr; }
    void reset() {
        if (s_) SdBus()->sd_bus_slot_unref(s_);
        s_ = nullptr;
    }

private:
    sd_bus_slot* s_ = nullptr;
};

// Owns the error record of one call: pass get() to the call, then read Name and Text; the
// destructor frees whatever the library stored in it.
class TBusError {
public:
    TBusError() = default;
    ~TBusError() { reset(); }
    TBusError(const TBusError&) = delete;
    TBusError& operator=(const TBusError&) = delete;
    sd_bus_error* get() { return &e_; }
    // Both accessors copy into new strings and map an unset field to an empty string, so they can
    // be called before any call has filled the error.
    std::string Name() const { return e_.name ? e_.name : ""; }
    std::string Text() const { return e_.message ? e_.message : ""; }
    // Frees any stored text, then sets SD_BUS_ERROR_NULL again, so the same object can be passed
    // to a further call.
    void reset() {
        SdBus()->sd_bus_error_free(&e_);
        e_ = SD_BUS_ERROR_NULL;
    }

private:
    // Starts as the library's empty error, so Name and Text are empty until a call fills it.
    sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

} // namespace qv
