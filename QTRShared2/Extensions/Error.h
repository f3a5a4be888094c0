// Errors made from a message, and the file helpers' own error.
#pragma once

#include <exception>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// A platform-style error: domain, code and a localized description.
class QTR_SHARED2_EXPORT Error : public std::exception {
public:
    Error(std::string domain, int code, std::string localizedDescription)
        : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription)) {}

    // Domain "QTR", code 0, the message as description.
    static Error error(const std::string& message) { return Error("QTR", 0, message); }
    // Stores error(message) in *reference when one is given; otherwise does nothing.
    static void create(Error* reference, const std::string& message) {
        if (reference != nullptr) *reference = error(message);
    }

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_ && a.description_ == b.description_;
    }

private:
    std::string domain_;
    int code_;
    std::string description_;
};

// Thrown when an operation that needs a file URL is given another kind of URL.
class QTR_SHARED2_EXPORT FileError : public std::exception {
public:
    enum class Code { URLIsNotAFileBasedURL };
    explicit FileError(Code code) : code_(code) {}
    Code code() const { return code_; }
    const char* what() const noexcept override { return "URLIsNotAFileBasedURL"; }
    friend bool operator==(const FileError& a, const FileError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qtr
