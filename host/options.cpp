#include "host/options.h"

#include <cctype>
#include <string_view>

#include "host/window/keymap.h"

namespace {

// The largest heap a setup may ask for: far beyond what the program can use, small enough
// that the byte count fits the heap's 32-bit offsets.
constexpr uint32_t MaxMemoryKiB = 1u << 20;

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool ParseKiB(std::string_view text, uint32_t& kib) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  if (value > MaxMemoryKiB) return false;
  kib = value;
  return true;
}

// "L=DIR": a drive letter in either case, '=', a non-empty host folder.
bool ParseDrive(std::string_view text, char& letter, std::string& folder) {
  if (text.size() < 3 || text[1] != '=') return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  letter = char(std::toupper(static_cast<unsigned char>(text[0])));
  folder = std::string(text.substr(2));
  return true;
}

}  // namespace

bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool known = arg == "--keys" || arg == "--memory" || arg == "--drive" ||
                       arg == "--aspect" || arg == "--scale";
    if (known && i + 1 >= argc) return Fail(error, std::string(arg) + " needs a value");
    if (arg == "--headless") {
      options.Headless = true;
    } else if (arg == "--help") {
      options.Help = true;
    } else if (arg == "--no-interlace") {
      options.Machine.InterlaceAvailable = false;
    } else if (arg == "--fullscreen") {
      options.Fullscreen = true;
    } else if (arg == "--keys") {
      options.HasKeys = true;
      options.KeyScript = argv[++i];
    } else if (arg == "--memory") {
      const std::string_view value = argv[++i];
      if (!ParseKiB(value, options.Machine.MemoryKiB)) {
        return Fail(error, "--memory wants a size in KiB from 0 to " +
                               std::to_string(MaxMemoryKiB) + ", not '" + std::string(value) + "'");
      }
    } else if (arg == "--drive") {
      const std::string_view value = argv[++i];
      char letter;
      std::string folder;
      if (!ParseDrive(value, letter, folder)) {
        return Fail(error, "--drive wants L=DIR (a drive letter and a host folder), not '" +
                               std::string(value) + "'");
      }
      // A later mapping of the same letter wins, as a user retyping it would expect.
      auto& drives = options.Machine.Drives;
      std::erase_if(drives, [letter](const auto& d) { return d.first == letter; });
      drives.emplace_back(letter, folder);
    } else if (arg == "--aspect") {
      const std::string_view value = argv[++i];
      if (value == "4:3") {
        options.Aspect = FrameAspect::Crt43;
      } else if (value == "square") {
        options.Aspect = FrameAspect::Square;
      } else {
        return Fail(error, "--aspect wants 4:3 or square, not '" + std::string(value) + "'");
      }
    } else if (arg == "--scale") {
      const std::string_view value = argv[++i];
      if (value == "sharp") {
        options.Scaling = FrameScaling::Sharp;
      } else if (value == "integer") {
        options.Scaling = FrameScaling::Integer;
      } else if (value == "stretch") {
        options.Scaling = FrameScaling::Stretch;
      } else {
        return Fail(error,
                    "--scale wants sharp, integer or stretch, not '" + std::string(value) + "'");
      }
    }
    // Anything else belongs to nobody: the program itself reads no command line.
  }
  return true;
}

std::string HostHelpText() {
  return std::string(
             "Usage: pictora [options]\n"
             "\n"
             "Starts the stand-in Z-100 and runs the GIF87a viewer on it, in the current\n"
             "directory. Anything not listed here is ignored.\n"
             "\n"
             "Machine:\n"
             "  --headless        no window: the display exists only in memory and the keys\n"
             "                    come from --keys; when they run out the program gets a\n"
             "                    user break\n"
             "  --keys SCRIPT     keys typed before live input (all of it with --headless)\n"
             "  --memory KIB      memory given to the program at load, in KiB (512)\n"
             "  --no-interlace    the machine has no interlaced display\n"
             "  --drive L=DIR     host folder DIR is DOS drive L (repeatable; default C=/)\n"
             "\n"
             "Window:\n"
             "  --aspect 4:3|square             shape of the shown screen (4:3)\n"
             "  --scale sharp|integer|stretch   how the screen fills the window (sharp)\n"
             "  --fullscreen                    start in full screen\n"
             "  --help                          this text\n"
             "\n"
             "Key script: every character is its own key, except '<', which opens a token:\n"
             "  <Enter> <Esc> <BS> <Tab> <Space> <lt> (the character '<')\n"
             "  <Up> <Down> <Left> <Right> <Home> <Ins> <Del> <F0> ... <F12>\n"
             "  <0xNN> any raw key byte      <Ctrl-C> a user break\n"
             "  <shot:PATH> PNG of the display   <text:PATH> the 25 text rows as UTF-8\n"
             "Captures are taken when the program next waits for a key.\n"
             "\n") +
         WindowKeymapText();
}
