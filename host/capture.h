// Captures of what the machine shows: PNG of the display, text of the 25 rows. Every
// capture is written by WriteFileSafely (host/safe_write.h): "-" is standard output, a
// device or FIFO is written in place, a file is replaced whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"  // DisplayRgb

// 640 x 225 (normal) or 640 x 450 (interlaced) PNG of plane memory, no cursor, with the
// pixel aspect in a pHYs chunk.
bool WriteDisplayPng(const std::string& path, std::string* error = nullptr);

// Any RGB picture (3 bytes per pixel) as PNG, e.g. a front-end's scaled frame.
bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// The same PNG in memory (the terminal sends it to terminals that take PNG pictures).
bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string& png);

// The 25 text rows of the even field from the hidden character lines: 80 cells each,
// UTF-8, one line per row ending in '\n', trailing spaces kept.
std::string CaptureText();
bool WriteTextCapture(const std::string& path, std::string* error = nullptr);

// Appends the UTF-8 of a code point.
void AppendUtf8(std::string& out, char32_t c);
