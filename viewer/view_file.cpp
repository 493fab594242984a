// One view: the reader's steps, the size questions, the decoder and the raster in order,
// and every way out of the view (the messages, the bell, the key, the file closed and the
// blocks given back).
#include "console/console.h"
#include "platform/textio.h"
#include "viewer/gif_reader.h"
#include "viewer/lzw_decoder.h"
#include "viewer/raster.h"
#include "viewer/viewer.h"

namespace {

constexpr uint8_t YesAnswers[3] = {13, 'Y', 'y'};
constexpr uint16_t TallestNormal = 225;
constexpr uint16_t WidestNormal = 640;
constexpr uint16_t WidestDoubled = 320;
constexpr char Bell = 7;

bool IsYes(uint8_t key) {
  for (uint8_t yes : YesAnswers)
    if (key == yes) return true;
  return false;
}

// One question, one key, echoed; true for a yes.
bool Ask(const char* question, const char* prompt) {
  Write(question, prompt);
  const uint8_t answer = ReadKeyCode();
  EchoAnswer(answer);
  return IsYes(answer);
}

// The file is not one this viewer can show: message, one key, everything given back.
void RefuseFile() {
  EndHeaderLine();
  WriteLn("Not a GIF file, or header read error. Press any key ");
  ReadKeyCode();
  GiveBackView();
}

// The reading half up to the LZW parameters; false when the file was refused or could
// not be opened (already reported and given back).
bool ReadPicture() {
  const std::string name = Viewer.FileNameTable[Viewer.SelectedIndex].str();
  if (!OpenPicture(name)) {
    WriteLn("Error opening file ", name, ". Press any key ");
    ReadKeyCode();
    GiveBackView();
    return false;
  }
  if (!ReadSignature() || !ReadScreenDescriptor() || !SkipToImage() || !ReadImageDescriptor()) {
    RefuseFile();
    return false;
  }
  AskSizeQuestions();
  const uint8_t codeSize = NextByte();
  if (Reader.InputExhausted || !SetUpCodes(codeSize)) {
    RefuseFile();
    return false;
  }
  return true;
}

}  // namespace

void EchoAnswer(uint8_t key) {
  if (key >= 32 && key <= 126)
    WriteLn(char(key));
  else
    WriteLn();
}

void AskSizeQuestions() {
  // Asked for interlace only where the machine can; declined, the next question follows.
  bool interlace = false, halveHeight = false, halveWidth = false, doubleWidth = false;
  if (Reader.ImageHeight > TallestNormal && InterlaceCapable())
    interlace = Ask("Height of image is greater than 225 pixels.  Use interlace", " mode? [Y]  ");
  if (Reader.ImageHeight > TallestNormal && !interlace)
    halveHeight = Ask("Height of image is greater than 225 pixels.  ", "Smash image? [Y]  ");
  if (Reader.ImageWidth > WidestNormal)
    halveWidth = Ask("Width of image is greater than 640 pixels.  ", "Squeeze image? [Y]  ");
  else if (Reader.ImageWidth <= WidestDoubled)
    doubleWidth = true;
  ChoosePlacement(interlace, halveHeight, halveWidth, doubleWidth);
}

void ResetDecodeState() {
  RestartRaster();
  RestartCodes();
  RestartInput();
}

void ViewFile() {
  ResetDecodeState();
  EmptyCodeStore();
  ResetPlacement();
  ReserveViewBlocks();
  ClearScreen();
  if (!ReadPicture()) return;
  WriteLn("Unblocking");
  UnblockImageData();
  ReleaseInputBuffer();

  StartDrawing();
  const DecodeEnding ending =
      Viewer.DecodeWith ? Viewer.DecodeWith(Reader.Store) : DecodeImage(Reader.Store);
  // The picture stays until a key; Escape has cut it short and wants none.
  if (ending != DecodeEnding::Escape) {
    WriteLn(Bell);
    ReadKeyCode();
  }
  GiveBackView();
}
