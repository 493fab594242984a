#include "host/render_sheet.h"

#include <string>

#include "host/printable.h"

namespace {

// Control bytes and broken UTF-8 as the host prints them anywhere, then HTML's own.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : PrintableText(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Thousands apart by thin spaces, as a reader counts bytes.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += "&#8201;";
    out += digits[i];
  }
  return out;
}

}  // namespace

const char* RenderStatusWord(RenderStatus status) {
  switch (status) {
    case RenderStatus::Rendered: return "rendered";
    case RenderStatus::Refused: return "refused";
    case RenderStatus::Failed: return "failed";
  }
  return "";
}

std::string ContactSheetHtml(const std::vector<RenderResult>& results) {
  size_t counts[3] = {};
  for (const RenderResult& r : results) ++counts[int(r.Status)];
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>PICTORA contact sheet</title>\n<style>\n"
      "body { background: #202020; color: #e0e0e0; font-family: sans-serif; margin: 1em; }\n"
      "main { display: grid; grid-template-columns: repeat(auto-fill, minmax(330px, 1fr)); "
      "gap: 1em; }\n"
      "figure { margin: 0; padding: 5px; background: #303030; }\n"
      "figure img { width: 320px; height: 240px; display: block; image-rendering: auto; }\n"
      "figure.refused { outline: 2px solid #a08000; } figure.failed { outline: 2px solid #c00000; "
      "}\n"
      "figcaption { font-size: 0.85em; margin-top: 4px; overflow-wrap: anywhere; }\n"
      ".name { font-weight: bold; } .note { color: #ffd060; }\n"
      "a { color: #80c0ff; }\n</style>\n</head>\n<body>\n";
  html += "<h1>PICTORA contact sheet</h1>\n<p>" + std::to_string(results.size()) +
          " pictures: " + std::to_string(counts[0]) + " rendered, " + std::to_string(counts[1]) +
          " refused, " + std::to_string(counts[2]) +
          " failed. Each picture shown as the 4:3 screen; the link beside it is the exact "
          "display.</p>\n<main>\n";
  for (const RenderResult& r : results) {
    const std::string view = EscapeHtml(r.Output + "-4x3.png");
    const std::string exact = EscapeHtml(r.Output + ".png");
    html += std::string("<figure class=\"") + RenderStatusWord(r.Status) + "\">\n";
    if (r.Lines > 0)
      html += "<a href=\"" + view + "\"><img src=\"" + view + "\" alt=\"" + EscapeHtml(r.HostName) +
              "\" loading=\"lazy\"></a>\n";
    html += "<figcaption><span class=\"name\">" + EscapeHtml(r.HostName) + "</span><br>";
    if (r.Status == RenderStatus::Rendered || r.Width > 0 || r.Height > 0)
      html += std::to_string(r.Width) + " x " + std::to_string(r.Height) + ", ";
    if (r.Colors > 0)
      html += std::to_string(r.Colors) + " colours (" + std::to_string(r.ShownColors) +
              " on the display), ";
    html += Grouped(r.FileBytes) + " bytes<br>" + RenderStatusWord(r.Status);
    if (!r.Message.empty()) html += ": " + EscapeHtml(r.Message);
    if (r.Lines > 0)
      html += " &middot; <a href=\"" + exact + "\">exact display</a> (640 x " +
              std::to_string(r.Lines) + ")";
    for (const std::string& note : r.Notes)
      html += "<br><span class=\"note\">" + EscapeHtml(note) + "</span>";
    html += "</figcaption>\n</figure>\n";
  }
  html += "</main>\n</body>\n</html>\n";
  return html;
}
