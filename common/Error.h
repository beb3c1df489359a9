#pragma once
// The one kind of error the program raises: an operation that cannot go on
// throws it, and whoever shows errors (an event handler, a task) reports its text.
#include <stdexcept>
#include <string>

namespace tachyra {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of an error message box: the message with a "." appended when its
// last character's code is above that of ".".
std::string ErrorBoxText(const std::string& message);

} // namespace tachyra
