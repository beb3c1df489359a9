#pragma once
// Whether the headless front end writes to a terminal, which may rewrite a
// line in place, or to a pipe or file, which keeps everything it gets.
namespace tachyra {

bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

} // namespace tachyra
