/*
 * Builds each exception's message once, in its constructor, so what() can return it without
 * allocating.
 */
#include "serial/serial_exceptions.h"

#include <utility>

namespace serial {

SerialException::SerialException(const char* description)
    : text(std::string("SerialException ") + description + " failed.") {}

IOException::IOException(int line, const std::string& description, std::string file,
                         OpenFailure failure)
    : file(std::move(file)), line(line), failure(failure) {
    // Plain file would name the parameter, already moved from; this->file holds the text.
    text = "IO Exception: " + description + ", file " + this->file + ", line " +
           std::to_string(line) + ".";
}

// description must not be null; "read" gives "PortNotOpenedException read failed."
PortNotOpenedException::PortNotOpenedException(const char* description)
    : text(std::string("PortNotOpenedException ") + description + " failed.") {}

}  // namespace serial
