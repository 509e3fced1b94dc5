// The serial layer's own exceptions. Each carries its finished message in text.
#pragma once

#include <exception>
#include <string>

namespace serial {

// Why a port could not be opened, as far as the platform tells (an IOException of the
// open; None for every other one). On Windows a COM port that another program holds
// answers "access denied": that is Busy there.
enum class OpenFailure { None, NoSuchPort, AccessDenied, Busy, Other };

// File text every IOException carries.
inline constexpr const char* kIoExceptionFile = "(>.<).boom~~";

class SerialException : public std::exception {
public:
    explicit SerialException(const char* description);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

class IOException : public std::exception {
public:
    IOException(int line, const std::string& description, std::string file = kIoExceptionFile,
                OpenFailure failure = OpenFailure::None);
    const char* what() const noexcept override { return text.c_str(); }
    int getLine() const { return line; }
    OpenFailure openFailure() const { return failure; }

private:
    std::string file;
    int line;
    std::string text;
    OpenFailure failure;
};

class PortNotOpenedException : public std::exception {
public:
    explicit PortNotOpenedException(const char* description);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

}  // namespace serial
