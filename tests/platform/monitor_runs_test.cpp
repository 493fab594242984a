// The monitor's quick ways against its plain one: a string drawn in runs of printable
// characters (the fields read once, a cell as whole plane lines) and rows it knows blank
// left uncleared must leave every byte of the machine as each byte sent alone leaves it,
// with nothing known of the planes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/font/glyph_font.h"
#include "platform/memory.h"
#include "platform/monitor.h"
#include "platform/video.h"
#include "support/machine_fixture.h"

namespace {

const std::string Esc = "\x1b";

std::string At(int row, int col) { return Esc + "Y" + char(32 + row) + char(32 + col); }

// Every glyph the monitor draws in every colour pair, glyph mask and background mode, over
// a cell holding a different pattern in each plane: each plane byte is worked out pixel by
// pixel from the font.
TEST(MonitorCells, EveryGlyphColourPairMaskAndBackgroundMode) {
  StartMachine();
  const uint16_t masks[] = {0x0000, 0xFFFF, 0x00FF, 0xFF00, 0xA55A, 0x3C81};
  const uint8_t patterns[3] = {0x5A, 0xC3, 0x96};
  const int row = 7, col = 33;
  const uint32_t cell = TextLineOffset(row, 0, col);
  int failures = 0;
  for (uint16_t mask : masks)
    for (int noBackground = 0; noBackground < 2; ++noBackground)
      for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg)
          for (int ch = 32; ch <= 126 && failures < 5; ++ch) {
            PokeWord(MonitorDataSegment(), MonGlyphMask, mask);
            SetMonitorField(MonNoBackground, uint8_t(noBackground));
            SetMonitorField(MonAttribute, 0x21);
            for (int plane = 0; plane < 3; ++plane)
              for (int k = 0; k < GlyphHeight; ++k)
                Video.Planes[EvenField][plane][cell + k * LineBytes] = patterns[plane];
            MonitorPutText(Esc + "m" + char('0' + fg) + char('0' + bg) + At(row, col) + char(ch));
            for (int plane = 0; plane < 3; ++plane) {
              const bool inFg = (fg >> plane) & 1, inBg = (bg >> plane) & 1;
              for (int k = 0; k < GlyphHeight; ++k) {
                const uint8_t lineMask = k % 2 ? uint8_t(mask >> 8) : uint8_t(mask);
                uint8_t want = 0;
                for (int b = 0; b < 8; ++b) {
                  const bool on = ((GlyphFont[ch * GlyphHeight + k] ^ lineMask) >> (7 - b)) & 1;
                  if (on ? inFg : inBg) want |= uint8_t(0x80 >> b);
                }
                if (inFg == inBg && noBackground) want = patterns[plane];
                const uint8_t got = Video.Planes[EvenField][plane][cell + k * LineBytes];
                if (got != want && failures++ < 5)
                  ADD_FAILURE() << "char " << ch << " colours " << fg << bg << " mask " << mask
                                << " no background " << noBackground << " plane " << plane
                                << " line " << k << ": " << int(got) << ", want " << int(want);
              }
            }
            EXPECT_EQ(HiddenRowText(row)[col], char(ch));
            ASSERT_EQ(HiddenAttribute(row, col), 0x21 | ((mask >> 8) & 0x80)) << mask;
          }
}

// Everything a run of bytes can change.
struct Machine {
  std::unique_ptr<uint8_t[]> Planes, Ram;
  uint64_t Generation;
  uint8_t EscapeState, EscapeBytes[2], SavedColumn, SavedRow, ModeQuery;
  bool StatusLine, CursorVisible, BlockCursor;
  uint32_t Bells;
  std::string Recorded;
};

Machine Snapshot() {
  Machine m;
  m.Planes = std::make_unique<uint8_t[]>(sizeof Video.Planes);
  std::memcpy(m.Planes.get(), Video.Planes, sizeof Video.Planes);
  m.Ram = std::make_unique<uint8_t[]>(AddressSpaceBytes);
  std::memcpy(m.Ram.get(), Memory.Ram, AddressSpaceBytes);
  m.Generation = Video.Generation;
  m.EscapeState = Monitor.EscapeState;
  std::memcpy(m.EscapeBytes, Monitor.EscapeBytes, 2);
  m.SavedColumn = Monitor.SavedColumn;
  m.SavedRow = Monitor.SavedRow;
  m.ModeQuery = Monitor.ModeQuery;
  m.StatusLine = Monitor.StatusLineEnabled;
  m.CursorVisible = Monitor.CursorVisible;
  m.BlockCursor = Monitor.BlockCursor;
  m.Bells = Monitor.BellCount;
  m.Recorded = Monitor.Recorded;
  return m;
}

void ExpectSame(const Machine& a, const Machine& b, const std::string& name) {
  for (size_t i = 0; i < sizeof Video.Planes; ++i)
    if (a.Planes[i] != b.Planes[i]) {
      const size_t offset = i % PlaneBytes, plane = i / PlaneBytes % 3;
      ADD_FAILURE() << name << ": field " << i / PlaneBytes / 3 << " plane " << plane << " row "
                    << offset / RowBytes << " line " << offset % RowBytes / LineBytes << " byte "
                    << offset % LineBytes << ": " << int(a.Planes[i]) << ", plain "
                    << int(b.Planes[i]);
      break;
    }
  EXPECT_EQ(std::memcmp(a.Ram.get(), b.Ram.get(), AddressSpaceBytes), 0) << name;
  EXPECT_EQ(a.Generation, b.Generation) << name;
  EXPECT_EQ(a.EscapeState, b.EscapeState) << name;
  EXPECT_EQ(std::memcmp(a.EscapeBytes, b.EscapeBytes, 2), 0) << name;
  EXPECT_EQ(a.SavedColumn, b.SavedColumn) << name;
  EXPECT_EQ(a.SavedRow, b.SavedRow) << name;
  EXPECT_EQ(a.ModeQuery, b.ModeQuery) << name;
  EXPECT_EQ(a.StatusLine, b.StatusLine) << name;
  EXPECT_EQ(a.CursorVisible, b.CursorVisible) << name;
  EXPECT_EQ(a.BlockCursor, b.BlockCursor) << name;
  EXPECT_EQ(a.Bells, b.Bells) << name;
  EXPECT_EQ(a.Recorded, b.Recorded) << name;
}

// A step of a case: a string for the monitor, or something else touching the machine.
struct Step {
  std::string Text;
  std::function<void()> Other = nullptr;
  bool ByteByByte = false;  // through MonitorPutChar, as the console sends its sequences
};

Step Other(std::function<void()> f) { return Step{"", std::move(f)}; }
Step Bytes(std::string text) { return Step{std::move(text), nullptr, true}; }

// Another writer of the planes, as the raster writes them: straight in, then the generation.
void RasterWrite(int row, int line, int byte, uint8_t value) {
  Video.Planes[Video.ActiveField][PlaneRed][TextLineOffset(row, line, byte)] = value;
  ++Video.Generation;
}

std::string Letters(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += char(33 + i * 7 % 94);
  return text;
}

// The machine after each step.
std::vector<Machine> Play(const std::vector<Step>& steps, bool plain) {
  StartMachine();
  Monitor.RecordOutput = true;
  std::vector<Machine> after;
  for (const Step& step : steps) {
    if (step.Other) {
      step.Other();
    } else if (plain) {
      for (char ch : step.Text) {
        Monitor.BlankRows[EvenField] = Monitor.BlankRows[OddField] = 0;  // nothing known
        MonitorPutChar(uint8_t(ch));
      }
    } else if (step.ByteByByte) {
      for (char ch : step.Text) MonitorPutChar(uint8_t(ch));
    } else {
      MonitorPutText(step.Text);
    }
    after.push_back(Snapshot());
  }
  return after;
}

TEST(MonitorRuns, LeaveTheMachineAsEachByteAloneWithNothingKnown) {
  const std::string clear = At(24, 0) + Esc + "K" + At(0, 0) + Esc + "E";
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"lines that wrap", {{Esc + "m61" + At(0, 0) + Letters(250)}}},
      {"text that scrolls at row 24", {{At(20, 70) + Letters(400) + "\r\nend\n\n"}}},
      {"the 25th line wraps onto itself",
       {{Esc + "x1" + At(24, 75) + "ABCDEFGHIJ" + At(3, 3) + "xy"}}},
      {"a column past the end left by the program",
       {{"ab"}, Other([] { SetMonitorField(MonCursorColumn, 200); }), {"QR"}}},
      {"colours, mask and no background between runs",
       {{"ab" + Esc + "m34cd" + Esc + "q" + "ef"},
        Other([] { PokeWord(MonitorDataSegment(), MonGlyphMask, 0x80F0); }),
        {"gh"},
        Other([] { SetMonitorField(MonNoBackground, 1); }),
        {Esc + "m52ij\bk"}}},
      {"a sequence split over strings",
       {{"xy\x1b"}, {"Y"}, {"%("}, {"text" + Esc}, {"m"}, {"4"}, {"1more" + Esc + "x"}, {"5z"}}},
      {"clears with other writers between",
       {{clear + "Colors: 256\r\nWidth: 1\r\n"},
        {clear + "next"},
        Other([] { PokeByte(BlueSegment, TextLineOffset(10, 4, 9), 0x81); }),
        {clear},
        Other([] { RasterWrite(12, 8, 79, 0x7E); }),
        {clear + Esc + "m72" + clear},
        Other([] { RasterWrite(0, 0, 0, 0x01); }),
        {At(0, 0) + Esc + "K" + At(3, 0) + "abc" + At(3, 5) + Esc + "K" + clear}}},
      {"the console's clears, byte by byte",
       {Bytes(clear + "Colors: 2"), Bytes(clear), Other([] { RasterWrite(9, 0, 40, 0x42); }),
        Bytes(clear), Other([] { PokeByte(GreenSegment, TextLineOffset(11, 9, 3), 'Z'); }),
        Bytes(clear)}},
      {"the rows known blank move with a scroll",
       {{clear + Esc + "m71" + At(5, 0) + Esc + "K" + Esc + "m70" + At(2, 0) + Esc + "M" + Esc +
         "m71" + Esc + "E"},
        {clear + At(2, 0) + "two" + At(9, 4) + "nine" + At(23, 0) + "last"},
        {At(1, 0) + Esc + "M" + At(5, 0) + Esc + "M"},
        {At(23, 10) + "\n\n" + clear},
        Other([] { RasterWrite(6, 2, 3, 0x10); }),
        {clear}}},
      {"a bell whose host writes the planes",
       {Other([] { Host.Bell = [] { RasterWrite(4, 1, 1, 0xFF); }; }),
        {clear + "ring\a" + clear + "\a" + At(4, 0) + Esc + "K"}}},
      {"the odd field",
       {{clear + "even"},
        Other([] { PortOut(FieldPagePort, 0x7D); }),
        {clear + "odd"},
        Other([] { PortOut(FieldPagePort, 0); }),
        {clear}}},
      {"the data area moved in RAM",
       {Other([] {
          for (uint16_t i = 0; i < 768; ++i) PokeByte(0x2000, i, MonitorField(i));
          PokeWord(0, MonitorDataPointer, 0x2000);
        }),
        {clear + "moved" + clear}}},
      {"the data area over the pointer",
       {Other([] {
          for (uint16_t i = 0; i < 768; ++i) PokeByte(0x0010, i, MonitorField(i));
          PokeWord(0, MonitorDataPointer, 0x0010);
        }),
        {"low" + clear + "down"}}},
      {"the data area in the blue plane",
       {Other([] {
          for (uint16_t i = 0; i < 768; ++i) PokeByte(0xC000, i, MonitorField(i));
          PokeWord(0, MonitorDataPointer, 0xC000);
        }),
        {"in the planes" + clear + "again" + Esc + "m25" + clear},
        {Esc + "m01" + clear + At(7, 9) + Esc + "m31" + Esc + "E"}}},
      {"a colour field over the pointer",
       {Other([] {
          for (uint16_t i = 0; i < 768; ++i) PokeByte(0x0015, i, MonitorField(i));
          PokeWord(0, MonitorDataPointer, 0x0015);
        }),
        {"a" + Esc + "m34" + "b" + clear + "c"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Machine> runs = Play(c.steps, false), plain = Play(c.steps, true);
    for (size_t i = 0; i < runs.size(); ++i)
      ExpectSame(runs[i], plain[i], std::string(c.name) + ", step " + std::to_string(i + 1));
  }
  Host = HostLink{};
}

// Wherever the program points the data area, its fields are used there: in a plane, or
// over the pointer itself, which then moves the area for every later use.
TEST(MonitorRuns, DataAreaIsUsedWhereverItLies) {
  StartMachine();
  for (uint16_t i = 0; i < 768; ++i) PokeByte(0xC000, i, MonitorField(i));
  PokeWord(0, MonitorDataPointer, 0xC000);
  MonitorPutText(Esc + "m25" + At(3, 4) + "A");
  EXPECT_EQ(PeekByte(0xC000, MonForeground), 2);
  EXPECT_EQ(PeekByte(0xC000, MonCursorColumn), 5);
  EXPECT_EQ(PixelColor(4 * 8, 3 * 9), 5);  // the top line of "A" is background
  EXPECT_EQ(HiddenRowText(3)[4], 'A');

  StartMachine();
  // MonClearPlanes of an area at 0015:0000 is the pointer's low byte.
  for (uint16_t i = 0; i < 768; ++i) PokeByte(0x0015, i, MonitorField(i));
  PokeWord(0, MonitorDataPointer, 0x0015);
  MonitorPutText(Esc + "m34");
  // Fg 3 on bg 4 clears no plane: the empty selector, 0x70, becomes the pointer's low byte.
  EXPECT_EQ(MonitorDataSegment(), 0x0070);
  EXPECT_EQ(PeekWord(0x0070, MonClearPlanes + 1), BlueSegment);
  EXPECT_EQ(PeekByte(0x0070, MonGlyphPlanes), 0x70 & ~0x40 & ~0x10);  // blue and red
  EXPECT_EQ(PeekByte(0x0015, MonForeground), 3);  // written before the pointer moved
}

}  // namespace
