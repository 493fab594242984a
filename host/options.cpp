/*
 * Turns the command line and a settings file into one HostOptions and builds the --help text, all
 * from OptionTable. ParseHostOptions derives getopt_long's lists from the table, ParseHostSettings
 * looks names up in it, and both pass the value as text to the entry's Apply. A setter stores a
 * value once it has accepted it; otherwise it returns false with a reason, which the parser puts
 * behind the option's name. ReadHostSetup runs the passes in order: command line alone, settings
 * file, command line again on top. SetDrive keeps state across calls in DrivesNamed, which has to
 * be cleared between the two sources, and getopt's global state rules out parsing on two threads
 * at once.
 */
#include "host/options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/report.h"
#include "pictora_version.h"

namespace {

// The largest heap a setup may ask for: far beyond what the program can use, small enough
// that the byte count fits the heap's 32-bit offsets.
constexpr uint32_t MaxMemoryKiB = 1u << 20;

// Where an option's help text starts in --help.
constexpr size_t HelpColumn = 26;
// Counterpart of HelpColumn for the exit statuses: two blanks and the status stand to its left, so
// a status of up to four characters shares a line with its meaning.
constexpr size_t ExitColumn = 8;

// Returns false so that a caller can report and leave in one statement. A null error drops the
// message but still fails.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Also reads the plain numbers of --view-width, --jobs and --shard, whose own limits all lie below
// MaxMemoryKiB. Signs, blanks and unit letters are refused, and kib keeps its old value on
// failure.
bool ParseKiB(std::string_view text, uint32_t& kib) {
  // Eight digits give at most 99999999, which fits 32 bits, so the sum below cannot wrap before it
  // is compared with the limit.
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
  // Three characters are the least that leaves a folder: "D=/" passes and "D=" does not. The check
  // also has to come before text[1] is read.
  if (text.size() < 3 || text[1] != '=') return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  // Upper case makes "d" and "D" one drive, which the duplicate check in SetDrive relies on. The
  // casts matter because a negative char is outside what the ctype functions accept.
  letter = char(std::toupper(static_cast<unsigned char>(text[0])));
  folder = std::string(text.substr(2));
  return true;
}

// An on/off value: none (the bare command-line form) or yes is on, no is off.
bool OnOff(const std::string& value, bool& on, std::string* why) {
  if (value.empty() || value == "yes") {
    on = true;
  } else if (value == "no") {
    on = false;
  } else {
    return Fail(why, "wants yes or no, not '" + value + "'");
  }
  return true;
}

// The field is a template argument, so each on/off option gets a plain function of its own that
// fits HostOption::Apply, with no capture needed.
template <bool HostOptions::*Field>
bool SetFlag(HostOptions& o, const std::string& value, std::string* why) {
  return OnOff(value, o.*Field, why);
}

bool SetMemory(HostOptions& o, const std::string& value, std::string* why) {
  if (ParseKiB(value, o.Machine.MemoryKiB)) return true;
  return Fail(why, "wants a size in KiB from 0 to " + std::to_string(MaxMemoryKiB) + ", not '" +
                       value + "'");
}

// With "drive = D=/a" in the settings file, --drive d=/b replaces /a; a second --drive D=/c on the
// same command line is refused.
bool SetDrive(HostOptions& o, const std::string& value, std::string* why) {
  char letter;
  std::string folder;
  if (!ParseDrive(value, letter, folder))
    return Fail(why, "wants L=DIR (a drive letter and a host folder), not '" + value + "'");
  // Two folders for one letter is a slip: which was meant cannot be known.
  if (o.DrivesNamed.find(letter) != std::string::npos)
    return Fail(why, "names drive " + std::string(1, letter) + " twice");
  // Recorded after the duplicate check, and apart from Machine.Drives, because a letter already in
  // Drives may come from the settings file and may then be replaced.
  o.DrivesNamed += letter;
  // What the settings file gave the letter gives way.
  auto& drives = o.Machine.Drives;
  // Erasing before adding keeps one entry per letter. The new entry goes to the end, so a replaced
  // drive also changes its place in the list.
  std::erase_if(drives, [letter](const auto& d) { return d.first == letter; });
  drives.emplace_back(letter, folder);
  return true;
}

// The words are matched exactly, in lower case, and a refused word leaves the earlier choice
// standing. SetScale and SetGraphics work the same way.
bool SetAspect(HostOptions& o, const std::string& value, std::string* why) {
  if (value == "4:3") {
    o.Aspect = FrameAspect::Crt43;
  } else if (value == "square") {
    o.Aspect = FrameAspect::Square;
  } else {
    return Fail(why, "wants 4:3 or square, not '" + value + "'");
  }
  return true;
}

bool SetScale(HostOptions& o, const std::string& value, std::string* why) {
  if (value == "sharp") {
    o.Scaling = FrameScaling::Sharp;
  } else if (value == "integer") {
    o.Scaling = FrameScaling::Integer;
  } else if (value == "stretch") {
    o.Scaling = FrameScaling::Stretch;
  } else {
    return Fail(why, "wants sharp, integer or stretch, not '" + value + "'");
  }
  return true;
}

bool SetGraphics(HostOptions& o, const std::string& value, std::string* why) {
  if (value == "auto") {
    o.TerminalGraphics = GraphicsChoice::Auto;
  } else if (value == "kitty") {
    o.TerminalGraphics = GraphicsChoice::Kitty;
  } else if (value == "sixel") {
    o.TerminalGraphics = GraphicsChoice::Sixel;
  } else if (value == "symbols") {
    o.TerminalGraphics = GraphicsChoice::Symbols;
  } else {
    return Fail(why, "wants auto, kitty, sixel or symbols, not '" + value + "'");
  }
  return true;
}

constexpr OptionPlace CommandLineOnly = OptionPlace::CommandLineOnly;

// An entry's position is part of its getopt code (LongOptionBase plus index) and sets its order in
// --help. An entry that leaves out Place may stand in the settings file, so one that picks what a
// run does has to say CommandLineOnly.
const HostOption OptionTable[] = {
    {"help", 'h', nullptr, "Options", "this text, then end", SetFlag<&HostOptions::Help>,
     CommandLineOnly},
    {"version", 'V', nullptr, "Options", "the version, then end", SetFlag<&HostOptions::Version>,
     CommandLineOnly},
    {"headless", 0, nullptr, "Options",
     "no window: the display exists only in memory and\n"
     "the keys come from --keys; when they run out the\n"
     "program gets a user break",
     SetFlag<&HostOptions::Headless>, CommandLineOnly},
    {"keys", 0, "SCRIPT", "Options",
     "keys typed before live input (all of it with\n"
     "--headless)",
     [](HostOptions& o, const std::string& value, std::string*) {
       // HasKeys is kept apart from the script so that --keys with an empty script still differs
       // from no --keys.
       o.KeyScript = value;
       o.HasKeys = true;
       return true;
     },
     CommandLineOnly},
    {"config", 0, "FILE", "Options", "the settings file to read instead of the usual one",
     [](HostOptions& o, const std::string& value, std::string* why) {
       // ReadHostSetup takes an empty ConfigFile to mean that no file was named, so an accepted
       // empty value would quietly read the usual file instead.
       if (value.empty()) return Fail(why, "wants a file");
       o.ConfigFile = value;
       return true;
     },
     CommandLineOnly},
    {"no-config", 0, nullptr, "Options", "read no settings file", SetFlag<&HostOptions::NoConfig>,
     CommandLineOnly},
    {"memory", 0, "KIB", "Machine", "memory given to the program at load (512)", SetMemory},
    {"no-interlace", 0, nullptr, "Machine", "the machine has no interlaced display",
     [](HostOptions& o, const std::string& value, std::string* why) {
       // The option is worded as a negative and the field as a positive, so the value is read into
       // a local and inverted: --no-interlace=no makes interlace available again. A refused value
       // returns before the machine is touched.
       bool none = false;
       if (!OnOff(value, none, why)) return false;
       o.Machine.InterlaceAvailable = !none;
       return true;
     }},
    {"gif89a", 0, nullptr, "Machine",
     "the reader also takes GIF89a files: extensions\n"
     "skipped, the first image shown (off: refused as\n"
     "not GIF87a, as the program always did)",
     [](HostOptions& o, const std::string& value, std::string* why) {
       return OnOff(value, o.Machine.Gif89aAccepted, why);
     }},
    {"drive", 0, "L=DIR", "Machine",
     "host folder DIR is DOS drive L (one for each\n"
     "letter; default C=/)",
     SetDrive},
    {"aspect", 0, "4:3|square", "Window", "shape of the shown screen (4:3)", SetAspect},
    {"scale", 0, "sharp|integer|stretch", "Window", "how the screen fills the window (sharp)",
     SetScale},
    {"fullscreen", 0, nullptr, "Window", "start in full screen", SetFlag<&HostOptions::Fullscreen>},
    {"terminal", 0, nullptr, "Terminal",
     "run in this terminal rather than a window (also\n"
     "without --terminal when no display can be opened\n"
     "and standard input and output are a terminal):\n"
     "text screens as text, pictures as sixel, kitty\n"
     "graphics or block symbols, fitted at 4:3; refused\n"
     "(exit 2) when standard input or output is not a\n"
     "terminal, and with --headless",
     SetFlag<&HostOptions::Terminal>, CommandLineOnly},
    {"terminal-graphics", 0, "auto|kitty|sixel|symbols", "Terminal",
     "how the terminal draws pictures; auto asks it\n"
     "(kitty graphics query, device attributes), then\n"
     "goes by TERM; symbols work everywhere (auto)",
     SetGraphics},
    {"view-width", 0, "W", "Window",
     "width of the 4:3 screenshot (Alt+S, <view:>,\n"
     "--render), 320 to 7680 and a multiple of 4;\n"
     "its height is 3/4 of it (1280: 1280 x 960)",
     [](HostOptions& o, const std::string& value, std::string* why) {
       uint32_t w = 0;
       // A multiple of 4 keeps the height, 3/4 of the width, a whole number: 320 gives 240 and
       // 7680 gives 5760. The range is tested after ParseKiB succeeds, since w stays 0 otherwise.
       if (!ParseKiB(value, w) || w < 320 || w > 7680 || w % 4 != 0)
         return Fail(why, "wants a width from 320 to 7680, a multiple of 4, not '" + value + "'");
       o.ViewWidth = int(w);
       return true;
     }},
    {"render", 0, "OUTDIR", "Batch",
     "render every FILE and the .gif files of every\n"
     "FOLDER given, each on a fresh machine, into\n"
     "OUTDIR: the exact display NAME.png, the 4:3\n"
     "picture NAME-4x3.png and a contact sheet\n"
     "index.html; then a summary (no window)",
     [](HostOptions& o, const std::string& value, std::string* why) {
       // An empty RenderDir is how ParseHostOptions knows that no batch was asked for, so the
       // option must not produce one.
       if (value.empty()) return Fail(why, "wants a folder");
       o.RenderDir = value;
       return true;
     },
     CommandLineOnly},
    {"answers", 0, "ANSWERS", "Batch",
     "y or n for each size question of a picture in\n"
     "turn, e.g. yyy or nnn (default: Enter, the\n"
     "program's own [Y])",
     [](HostOptions& o, const std::string& value, std::string* why) {
       // An empty value passes this test and means the same as no --answers.
       if (value.find_first_not_of("yYnN") != std::string::npos)
         return Fail(why, "wants y or n for each question, not '" + value + "'");
       o.Answers = value;
       return true;
     }},
    {"jobs", 'j', "N", "Batch", "pictures rendered at once (one per core)",
     [](HostOptions& o, const std::string& value, std::string* why) {
       uint32_t n = 0;
       // Zero is refused here because Jobs == 0 already stands for one per core.
       if (!ParseKiB(value, n) || n < 1 || n > 1024)
         return Fail(why, "wants a number from 1 to 1024, not '" + value + "'");
       o.Jobs = int(n);
       return true;
     }},
    {"no-recurse", 0, nullptr, "Batch",
     "a FOLDER's own .gif files only, not those of its\n"
     "subfolders",
     [](HostOptions& o, const std::string&, std::string*) {
       o.Recurse = false;
       return true;
     }},
    {"resume", 0, nullptr, "Batch",
     "go on with an interrupted --render: pictures its\n"
     "manifest says were rendered or refused, with\n"
     "their outputs there, are not rendered again",
     SetFlag<&HostOptions::Resume>},
    {"shard", 0, "K/N", "Batch",
     "render only the pictures whose path hashes to K\n"
     "of N (1 to N), the same split on every machine",
     [](HostOptions& o, const std::string& value, std::string* why) {
       const size_t slash = value.find('/');
       uint32_t k = 0, n = 0;
       // For "2/8" the slash is at 1, giving k = 2 and n = 8. A second slash, as in "2/8/1", fails
       // because ParseKiB takes digits only. Zero is refused for N because a ShardCount of 0 means
       // that the run is not split.
       if (slash == std::string::npos || !ParseKiB(value.substr(0, slash), k) ||
           !ParseKiB(value.substr(slash + 1), n) || n < 1 || n > 100000 || k < 1 || k > n)
         return Fail(why, "wants K/N with K from 1 to N, not '" + value + "'");
       o.ShardIndex = int(k);
       o.ShardCount = int(n);
       return true;
     }},
    {"render-index", 0, "OUTDIR", "Batch",
     "make the contact sheet of OUTDIR afresh from its\n"
     "manifests (shards' folders merged into one, or\n"
     "one folder they shared); nothing is rendered",
     [](HostOptions& o, const std::string& value, std::string* why) {
       if (value.empty()) return Fail(why, "wants a folder");
       o.RenderIndexDir = value;
       return true;
     }},
    {"capture-dir", 0, "DIR", "Window",
     "where Alt+S saves its screenshots (made when\n"
     "needed; default the desktop's pictures folder,\n"
     "~/Pictures, under pictora/)",
     [](HostOptions& o, const std::string& value, std::string* why) {
       if (value.empty()) return Fail(why, "wants a folder");
       o.CaptureDir = value;
       return true;
     }},
};

// One entry of --help: text beside left, its continuation lines ('\n') under its first.
// A left column too wide for the text's column stands on a line of its own.
void AppendEntry(std::string& out, std::string left, std::string_view text, size_t column) {
  // At least two blanks must separate the columns. With column 26, a left part of 24 characters
  // still shares the line, while one of 25 or more gets its own and the text starts on the next.
  if (left.size() + 1 >= column) {
    out += left + "\n";
    left.clear();
  }
  // The <= lets an empty text still print its left part. After the last piece, end is text.size(),
  // so start moves one past it and the loop ends.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    left.resize(column, ' ');
    out += left + std::string(text.substr(start, end - start)) + "\n";
    // Emptied after the first line, so the resize above fills the whole column with blanks for
    // each continuation line.
    left.clear();
    start = end + 1;
  }
}

// getopt_long gives back this plus an entry's index for its long form.
constexpr int LongOptionBase = 256;

// Entries without a short form hold 0 there and are skipped, so a letter of 0 matches none of
// them.
const HostOption* FindShort(char letter) {
  for (const HostOption& option : OptionTable)
    if (option.Short && option.Short == letter) return &option;
  return nullptr;
}

// Takes what getopt_long returns as well as what it leaves in optopt. Long forms start at 256,
// above any short letter, so --help (256, index 0) and -h (104) both reach the first entry. Zero
// and unknown letters give nullptr.
const HostOption* OptionOf(int code) {
  if (code >= LongOptionBase && code < LongOptionBase + int(std::size(OptionTable)))
    return &OptionTable[code - LongOptionBase];
  return code > 0 && code < 128 ? FindShort(char(code)) : nullptr;
}

std::string Spelled(const HostOption& option) { return std::string("--") + option.Name; }

// The option as written on the command line, up to any '='.
std::string Written(const char* arg) {
  // "--foo=1" becomes "--foo"; without an '=' the search gives npos and the whole word is kept.
  const std::string text = arg ? arg : "";
  return text.substr(0, text.find('='));
}

}  // namespace

std::span<const HostOption> HostOptionTable() { return OptionTable; }

// GNU getopt_long moves the paths in argv behind the options, so --render may follow the files it
// applies to. StartPath and RenderInputs must come in empty, since leftovers from an earlier parse
// would count as paths given now. On failure, options keeps whatever the earlier words had set.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string* error) {
  std::vector<option> longs;
  std::string shorts = ":";  // ':' back for a missing value, and no messages of getopt's own
  for (size_t i = 0; i < std::size(OptionTable); ++i) {
    const HostOption& o = OptionTable[i];
    // An on/off setting takes =no to undo the settings file's yes.
    const int takes = o.Value                            ? required_argument
                      : o.Place == OptionPlace::Anywhere ? optional_argument
                                                         : no_argument;
    // An optional value counts only when joined with '=': --gif89a=no turns the option off, while
    // in "--gif89a no" the second word is read as a path.
    longs.push_back({o.Name, takes, nullptr, LongOptionBase + int(i)});
    // A colon after the letter marks a short option that needs a value. With the present table the
    // string ends up as ":hVj:".
    if (o.Short) shorts += std::string(1, o.Short) + (o.Value ? ":" : "");
  }
  // getopt_long finds the end of the list by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt keeps its place in globals: 0 starts it afresh, so every call reads the whole
  // command line (the tests parse many).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == ':') {
      // optopt holds the short letter or the long form's code, so a bare -j is reported as --jobs.
      // The written word is the fallback when the code has no entry.
      const HostOption* o = OptionOf(optopt);
      return Fail(error, (o ? Spelled(*o) : Written(argv[optind - 1])) + " needs a value");
    }
    // Three cases share '?'. A value given to an option that takes none leaves that option's code
    // in optopt; an unknown short option leaves its letter; an unknown or ambiguous long name
    // leaves 0. The tests below have to run in that order.
    if (code == '?') {
      const HostOption* o = OptionOf(optopt);
      if (o) return Fail(error, Spelled(*o) + " takes no value");
      if (optopt) return Fail(error, std::string("unknown option '-") + char(optopt) + "'");
      const std::string written = Written(argv[optind - 1]);
      std::string candidates;
      // getopt_long does not say which names an abbreviation fits, so they are collected again:
      // "--term" finds --terminal and --terminal-graphics. The length test keeps a bare "--" from
      // matching the whole table. A comma in the result means at least two names.
      for (const HostOption& c : OptionTable)
        if (Spelled(c).starts_with(written) && written.size() > 2)
          candidates += (candidates.empty() ? "" : ", ") + Spelled(c);
      if (candidates.find(',') != std::string::npos)
        return Fail(error, "ambiguous option '" + written + "': " + candidates);
      return Fail(error, "unknown option '" + written + "'");
    }
    const HostOption* o = OptionOf(code);
    if (!o) return Fail(error, "unknown option");
    std::string why;
    // optarg is null when no value was given, and a std::string cannot be built from null. The
    // empty string passed instead is what OnOff reads as yes.
    if (!o->Apply(options, optarg ? optarg : "", &why)) return Fail(error, Spelled(*o) + " " + why);
  }
  for (int i = optind; i < argc; ++i) {
    // An empty path names nothing; it is refused rather than taken as the working folder.
    if (!*argv[i]) return Fail(error, "an empty FOLDER or FILE");
    // All options have been read by now, so this holds for every path, wherever --render stood.
    if (!options.RenderDir.empty()) {
      options.RenderInputs.push_back(argv[i]);
      continue;
    }
    if (!options.StartPath.empty())
      return Fail(error, "one FOLDER or FILE only, not also '" + std::string(argv[i]) + "'");
    options.StartPath = argv[i];
  }
  if (!options.RenderDir.empty() && options.RenderInputs.empty())
    return Fail(error, "--render wants at least one FILE or FOLDER to render");
  // Standard input can be read through just once, so a second "-" would have nothing left to
  // render.
  if (std::count(options.RenderInputs.begin(), options.RenderInputs.end(), "-") > 1)
    return Fail(error, "standard input (-) holds one picture, given once only");
  if (options.Terminal && options.Headless)
    return Fail(error, "--terminal and --headless each name the front-end: give one of them");
  return true;
}

// Lines take effect as they are read, so a refused line leaves the settings of the lines above it
// in options.
bool ParseHostSettings(std::string_view text, const std::string& file, HostOptions& options,
                       std::string* error) {
  // The '\r' lets a file with CRLF line ends read the same as one with plain newlines.
  constexpr std::string_view Blanks = " \t\r";
  const auto trimmed = [&](std::string_view part) {
    const size_t first = part.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return std::string_view();
    return part.substr(first, part.find_last_not_of(Blanks) - first + 1);
  };
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number in a message matches what
    // an editor shows.
    ++number;
    const std::string where = file + ":" + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so "drive = D=/srv/pics" gives the name "drive" and the value
    // "D=/srv/pics". A '#' further along the line belongs to the value.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return Fail(error, where + "wants 'option = value', not '" + std::string(line) + "'");
    const std::string name(trimmed(line.substr(0, equals)));
    const std::string value(trimmed(line.substr(equals + 1)));
    // The full long name is required here: abbreviations and short letters, which getopt_long
    // accepts on the command line, are unknown settings.
    const auto found = std::find_if(std::begin(OptionTable), std::end(OptionTable),
                                    [&](const HostOption& o) { return name == o.Name; });
    if (found == std::end(OptionTable))
      return Fail(error, where + "unknown setting '" + name + "'");
    if (found->Place == OptionPlace::CommandLineOnly)
      return Fail(error, where + "--" + name + " is for the command line only");
    // An on/off setting says which: a bare "gif89a =" is a slip, not a yes.
    if (!found->Value && value.empty()) return Fail(error, where + name + " wants yes or no");
    std::string why;
    if (!found->Apply(options, value, &why)) return Fail(error, where + name + " " + why);
  }
  return true;
}

// Builds the path without looking whether the file exists; LoadHostSettings settles that. An empty
// HOME counts as unset.
std::string DefaultSettingsFile() {
  // The desktop's rule: a relative XDG_CONFIG_HOME is no setting at all.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/pictora/pictora.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/pictora/pictora.conf";
  return "";
}

bool LoadHostSettings(const std::string& path, bool named, HostOptions& options,
                      std::string* error) {
  // Far beyond any settings file a person writes; anything bigger was named by mistake.
  constexpr off_t Largest = 64 * 1024;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the file type check
  // below gets its turn. O_NOCTTY keeps a terminal named by mistake from becoming the controlling
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // The exemption covers a file that does not exist. One that exists but may not be opened is an
    // error even at the usual place.
    if (errno == ENOENT && !named) return true;
    return Fail(error, path + ": " + std::strerror(errno));
  }
  struct stat st {};
  std::string text;
  std::string problem;
  // Asked of the open descriptor rather than the path, so the type and size belong to the very
  // file that is read.
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a settings file (not a regular file)";
  } else if (st.st_size > Largest) {
    problem = "not a settings file (more than 64 KiB)";
  } else {
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      // One read may return less than asked for, hence the loop, and a signal merely repeats the
      // call. The size from fstat bounds the total, so bytes appended meanwhile are left out.
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // Drops the zero bytes that the first resize put in; left there after a short read, they would
    // trip the check for '\0' below.
    text.resize(got);
    if (text.find('\0') != std::string::npos) problem = "not a settings file (not text)";
  }
  ::close(fd);
  if (!problem.empty()) return Fail(error, path + ": " + problem);
  return ParseHostSettings(text, path, options, error);
}

// Works on local copies and assigns options at the end, so the caller's value is unchanged on
// failure. A faulty command line is reported before any settings file is opened.
bool ReadHostSetup(int argc, char** argv, HostOptions& options, std::string* error) {
  // The command line alone first: it says whether and which settings file to read.
  HostOptions given;
  if (!ParseHostOptions(argc, argv, given, error)) return false;
  if (given.Help || given.Version) {
    options = given;
    return true;
  }
  if (given.NoConfig && !given.ConfigFile.empty())
    return Fail(error, "--config and --no-config contradict each other");
  // Starts from the defaults, not from given: the settings have to lie under the command line, and
  // the paths already collected in given would be counted twice.
  HostOptions setup;
  if (!given.NoConfig) {
    const bool named = !given.ConfigFile.empty();
    const std::string path = named ? given.ConfigFile : DefaultSettingsFile();
    if (!path.empty() && !LoadHostSettings(path, named, setup, error)) return false;
  }
  // Without this, a --drive for a letter that the settings file also names would be refused as
  // named twice.
  setup.DrivesNamed.clear();
  if (!ParseHostOptions(argc, argv, setup, error)) return false;
  options = setup;
  return true;
}

std::string HostUsageLine() { return "Usage: pictora [options] [FOLDER | FILE]"; }

std::string HostVersionText() { return std::string("pictora ") + PictoraVersion + "\n"; }

// The options part is generated from OptionTable, so a new entry appears by itself. The prose on
// settings, key scripts and the screenshot size is fixed text and has to be kept in step by hand.
std::string HostHelpText() {
  std::string help = HostUsageLine() + "\n\n" + HostVersionText() +
                     "Runs the PICTORA 2.1 viewer of GIF87a pictures on a stand-in Zenith Z-100,\n"
                     "in a window, in a terminal or headless. It starts in FOLDER, or in the\n"
                     "working directory. Given a FILE, it starts in the file's folder with that\n"
                     "picture highlighted and shows it: the host types the moves and Enter,\n"
                     "before any --keys. The host root / is DOS drive C unless --drive says\n"
                     "otherwise; a FOLDER (or a FILE's folder) outside every drive, or too deep\n"
                     "for DOS, is given a drive of its own, the first free letter from C on, so\n"
                     "F5 works inside it. A FILE of - is a GIF file on standard input\n"
                     "('curl -s URL | pictora -'), read whole (16 MiB at most) and shown as the\n"
                     "only file, STDIN.GIF, of a drive of its own; in the terminal the keys then\n"
                     "come from /dev/tty.\n";
  // Sections in the order the table first names them.
  std::vector<std::string> sections;
  // A section may be spread over the table: view-width comes after the Terminal entries but is
  // still listed under Window, because each heading gathers its entries from the whole table.
  for (const HostOption& o : OptionTable)
    if (std::find(sections.begin(), sections.end(), o.Section) == sections.end())
      sections.push_back(o.Section);
  for (const std::string& section : sections) {
    help += "\n" + section + ":\n";
    for (const HostOption& o : OptionTable) {
      if (section != o.Section) continue;
      // Six blanks are as wide as "  -h, ", so the long names line up with or without a short
      // form.
      std::string left = o.Short ? std::string("  -") + o.Short + ", " : std::string(6, ' ');
      left += Spelled(o);
      if (o.Value) left += std::string("=") + o.Value;
      AppendEntry(help, left, o.Help, HelpColumn);
    }
  }
  help +=
      "\n"
      "Settings file: $XDG_CONFIG_HOME/pictora/pictora.conf, else\n"
      "~/.config/pictora/pictora.conf (--config=FILE another, --no-config none), read\n"
      "before the command line: one 'option = value' a line with the long options'\n"
      "names; a line starting with # is a comment:\n"
      "  scale = integer               gif89a = yes\n"
      "  terminal-graphics = sixel     drive = D=/srv/pics\n"
      "The command line wins over it (--gif89a=no undoes gif89a = yes). What picks a\n"
      "run (help, version, headless, terminal, keys, render, config, no-config) is\n"
      "for the command line only; a line that cannot be used is refused naming the\n"
      "file and the line, with exit status 2. The program never writes the file.\n"
      "\n"
      "Key script: every character is its own key, except '<', which opens a token:\n"
      "  <Enter> <Esc> <BS> <Tab> <Space> <lt> (the character '<')\n"
      "  <Up> <Down> <Left> <Right> <Home> <Ins> <Del> <F0> ... <F12>\n"
      "  <0xNN> any raw key byte      <Ctrl-C> a user break\n"
      "  <shot:PATH> PNG of the display, exact  <view:PATH> 1280 x 960 PNG as seen\n"
      "  <text:PATH> the 25 text rows as UTF-8  (a PATH of - is the standard output)\n"
      "Captures are taken when the program next waits for a key.\n"
      "\n"
      "Exit status:\n";
  for (const ExitStatusEntry& e : ExitStatusTable)
    AppendEntry(help, std::string("  ") + e.Status, e.Meaning, ExitColumn);
  return help;
}
