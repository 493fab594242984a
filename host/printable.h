// Text from outside the program (host names above all, and the messages that carry them)
// as the host may print it: a file name holds any bytes, and a terminal obeys the control
// bytes among them. Every name the host shows goes through here.
#pragma once

#include <string>
#include <string_view>

// Control bytes (C0, DEL, and C1 whether a lone byte or UTF-8) and bytes that are not part
// of well-formed UTF-8 come out as \xHH, one for each byte; the rest is kept. asciiOnly:
// every byte outside printable ASCII is escaped (a window title the desktop's locale may
// not convert).
std::string PrintableText(std::string_view text, bool asciiOnly = false);

// Only the bytes that are not part of well-formed UTF-8 as \xHH, the rest kept (control
// bytes too): for formats that hold any UTF-8 text exactly, as JSON does.
std::string Utf8Mended(std::string_view text);
