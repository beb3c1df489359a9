#pragma once
// Message boxes. The front end installs how they are shown (a dialog on the
// desktop, standard error in the terminal); the logic only asks for them.
// They are shown on the UI thread.
#include <functional>
#include <string>

namespace tachyra {

enum class MessageKind { Error, Warning };

using MessageBoxHandler = std::function<void(MessageKind kind, const std::string& caption, const std::string& text)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// The error box of an unexpected error: captioned with the application title,
// text by the error-box convention (ErrorBoxText). UI thread only.
void ShowErrorBox(const std::string& message);
// A warning box with the given text and caption, one OK button. UI thread only.
void ShowWarningBox(const std::string& text, const std::string& caption);

} // namespace tachyra
