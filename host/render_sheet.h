// The batch renderer's contact sheet: the pages a person opens to look over a batch.
#pragma once

#include <string>
#include <vector>

#include "host/render.h"

// "rendered", "refused", "failed".
const char* RenderStatusWord(RenderStatus status);

// The contact sheet of a batch.
std::string ContactSheetHtml(const std::vector<RenderResult>& results);
