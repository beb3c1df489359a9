#pragma once
// The machine label as the program itself writes it, and the form in which
// two labels are the same machine. The probe (probe/MachineProbe.cpp) builds
//   [N x ]NAME@ CLOCKGHz ( CORESC / LOGICALT )
// from the processor's name, cleaned: its marks taken out, every run of
// blanks one blank (one may lead it, one may end it), and nothing from its
// first "@" on; N (two or more processors), the counts and the clock (in
// GHz, to hundredths, as the program writes numbers) as the program writes
// them. A label in any other form was not written by a run.
#include <string>
#include <string_view>

namespace tachyra::server {

// Why a label is not in that form; "" when it is. Only the form is looked
// at: a byte no run writes, or a ")" before the end, is refused before this.
std::string LabelFormFault(std::string_view label);

// The label as machines are told apart: letters in lower case, runs of
// blanks as one, none at the start or the end. Labels that differ only in
// these ways are one machine.
std::string LabelKey(std::string_view label);

} // namespace tachyra::server
