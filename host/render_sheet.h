// The batch renderer's contact sheet: the pages a person opens to look over a batch.
//
// index.html is a table of contents; the pictures are on pages sheet-1.html,
// sheet-2.html ... of at most SheetPageSize each, in output-name order, their thumbnails
// loaded as they scroll into view. The pages are made from the manifests alone, so the
// sheet of shards rendered apart is the sheet of one run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/render.h"
#include "host/render_index.h"

inline constexpr size_t SheetPageSize = 500;

// "rendered", "refused", "failed".
const char* RenderStatusWord(RenderStatus status);

// One page of pictures: number of pages (from 1). folders: every caption names the
// FOLDER its picture came from (several were given), not only the subfolders in it.
std::string SheetPageHtml(const std::vector<RenderResult>& results, size_t number, size_t pages,
                          bool folders);

// The sheet of a batch in one page, as SheetPageHtml makes it.
std::string ContactSheetHtml(const std::vector<RenderResult>& results);

// index.html and every page from the manifests named (files in the folder whose descriptor
// is folder, at path dir), made inside it only (host/output_folder.h); pages left from a
// larger sheet before are removed. pictures: how many the sheet holds. False with the
// reason when a manifest cannot be read or a page cannot be written.
// The index of the pictures is sorted in a scratch file (host/render_index.h): sizes are
// what the sheet holds in memory whatever the number of pictures.
using SheetIndexSizes = OutputIndexSizes;
bool WriteContactSheet(int folder, const std::string& dir,
                       const std::vector<std::string>& manifests, size_t* pictures,
                       std::string* error, const SheetIndexSizes& sizes = {});

// The manifests in dir, by name.
std::vector<std::string> ManifestsIn(const std::string& dir);
