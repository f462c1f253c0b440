// Console character set on Windows: the console shows code page 936 bytes as they
// are, so nothing is ever converted.
#include <string>
#include <string_view>

#include "platform/console_text.h"

namespace zzd {

bool ConsoleWantsUtf8() { return false; }

bool Cp936ToUtf8(std::string_view, std::string*) { return false; }

}  // namespace zzd
