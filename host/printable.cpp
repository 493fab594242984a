/*
 * Turns bytes of unknown encoding into text that is fit to show or store, escaping what does not
 * belong. Both public functions scan from left to right and share one UTF-8 check, which gives the
 * length to copy or 0 to escape a single byte and go on from the next. They differ in whether
 * control characters are escaped too.
 */
#include "host/printable.h"

#include <cstdint>

namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  static constexpr char Hex[] = "0123456789abcdef";
  out += "\\x";
  out += Hex[byte >> 4];
  out += Hex[byte & 15];
}

// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates,
// at most U+10FFFF), 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
  // Past the end this gives 0, which is no continuation byte, so a sequence cut short fails
  // without a read out of bounds.
  const auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
  const uint8_t lead = at(0);
  const auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const uint8_t second = at(1);
    // E0 80 80 would be an overlong form, and ED A0 80 the surrogate U+D800.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const uint8_t second = at(1);
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string PrintableText(std::string_view text, bool asciiOnly) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t byte = uint8_t(text[i]);
    // A backslash is kept as it is, so an escape in the output cannot be told from the same
    // characters in the input.
    if (byte >= 0x20 && byte < 0x7F) {
      out += char(byte);
      ++i;
      continue;
    }
    const size_t length = byte >= 0x80 && !asciiOnly ? Utf8Length(text, i) : 0;
    // U+0080..U+009F, C2 80..C2 9F: the C1 controls some terminals obey in UTF-8 too.
    const bool c1 = length == 2 && byte == 0xC2 && uint8_t(text[i + 1]) < 0xA0;
    if (length == 0 || c1) {
      AppendEscaped(out, byte);
      ++i;
      // Both bytes go together: C2 9B becomes \xc2\x9b.
      if (c1) AppendEscaped(out, uint8_t(text[i++]));
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string Utf8Mended(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t byte = uint8_t(text[i]);
    const size_t length = byte < 0x80 ? 1 : Utf8Length(text, i);
    if (length == 0) {
      AppendEscaped(out, byte);
      // One byte only, so a good character after a broken lead survives: E2 41 becomes \xe2A.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}
