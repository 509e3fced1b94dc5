// The serial layer's own exceptions. Each carries its finished message in text.
#pragma once

#include <exception>
#include <string>

namespace serial {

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
    IOException(int line, const std::string& description, std::string file = kIoExceptionFile);
    const char* what() const noexcept override { return text.c_str(); }
    int getLine() const { return line; }

private:
    std::string file;
    int line;
    std::string text;
};

class PortNotOpenedException : public std::exception {
public:
    explicit PortNotOpenedException(const char* description);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

}  // namespace serial
